#include "cli/trace_text.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format_lite.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <limits>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/gofmt.h"
#include "robot-libs/utils/digest.h"

namespace cli {

namespace {

namespace pb = google::protobuf;
namespace trace = robotlibs::trace;
using pb::FieldDescriptor;
using pb::internal::WireFormatLite;

// Texts longer than this are shown by their size: the trace shows a few
// kilobytes, and a document is only searched for secrets whole.
constexpr size_t kLongText = 64 * 1024;
constexpr int kMaxDepth = 64;
// A document's nodes visited at most while redacting (YAML aliases can
// make a small text a huge tree).
constexpr int kMaxNodes = 20000;

std::string Sized(size_t n) { return "[" + std::to_string(n) + " bytes]"; }

// --- documents inside texts ---

// Nesting of brackets, counted roughly (brackets inside strings count too):
// deep documents are not parsed at all.
bool ShallowEnough(std::string_view s) {
  int depth = 0;
  for (char c : s) {
    if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// Whether a text assigns a secret somewhere:
// "DB_PASSWORD=x", "token: x", but not "/auth.TokenService/Refresh".
bool AssignsSecret(std::string_view s) {
  if (!trace::MentionsSecret(s)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=' && s[i] != ':') continue;
    // The name before the sign, past spaces and quotes.
    size_t end = i;
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '"' || s[end - 1] == '\'')) --end;
    size_t start = end;
    while (start > 0) {
      auto c = static_cast<unsigned char>(s[start - 1]);
      if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') break;
      --start;
    }
    if (start < end && trace::SecretName(s.substr(start, end - start))) return true;
  }
  return false;
}

struct Redactor {
  bool changed = false;
  int nodes = 0;

  // A text inside a document: an embedded file or document that assigns a
  // secret goes whole, a URL loses its password.
  static std::string Scalar(const std::string& s) {
    return AssignsSecret(s) ? std::string(trace::kRedacted) : base::RedactedUrl(s);
  }

  bool Json(nlohmann::json& j, int depth) {
    if (++nodes > kMaxNodes || depth > kMaxDepth) return false;
    if (j.is_object()) {
      for (auto& [k, v] : j.items()) {
        if (AssignsSecret(k)) return false;  // a key that is itself a secret
        if (trace::SecretName(k)) {
          v = trace::kRedacted;
          changed = true;
        } else if (!Json(v, depth + 1)) {
          return false;
        }
      }
    } else if (j.is_array()) {
      for (auto& v : j) {
        if (!Json(v, depth + 1)) return false;
      }
    } else if (j.is_string()) {
      std::string shown = Scalar(j.get_ref<const std::string&>());
      if (shown != j.get_ref<const std::string&>()) {
        j = shown;
        changed = true;
      }
    }
    return true;
  }

  bool Yaml(YAML::Node n, int depth) {
    if (++nodes > kMaxNodes || depth > kMaxDepth) return false;
    if (n.IsMap()) {
      for (auto it = n.begin(); it != n.end(); ++it) {
        if (it->first.IsScalar() ? AssignsSecret(it->first.Scalar()) : !Yaml(it->first, depth + 1)) {
          return false;
        }
        if (it->first.IsScalar() && trace::SecretName(it->first.Scalar())) {
          it->second = trace::kRedacted;
          changed = true;
        } else if (!Yaml(it->second, depth + 1)) {
          return false;
        }
      }
    } else if (n.IsSequence()) {
      for (auto it = n.begin(); it != n.end(); ++it) {
        if (!Yaml(*it, depth + 1)) return false;
      }
    } else if (n.IsScalar()) {
      std::string shown = Scalar(n.Scalar());
      if (shown != n.Scalar()) {
        n = shown;
        changed = true;
      }
    }
    return true;
  }
};

enum class Doc { kNone, kShown, kTooComplex };

// A JSON or YAML document (an object, array, map or sequence) with the values
// of its secret-looking keys redacted into *shown.
Doc Document(std::string_view s, std::string* shown) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || !ShallowEnough(s)) return Doc::kNone;
  // What is shown as it was written must not assign a secret either (in a
  // comment, say): otherwise the document is shown as parsed.
  bool as_written = !AssignsSecret(s);
  if (s[first] == '{' || s[first] == '[') {
    auto j = nlohmann::json::parse(s, nullptr, false);
    if (!j.is_discarded() && j.is_structured()) {
      Redactor r;
      if (!r.Json(j, 0)) return Doc::kTooComplex;
      *shown = r.changed || !as_written
                   ? j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                   : std::string(s);
      return Doc::kShown;
    }
  }
  if (s.find('\n') == std::string_view::npos && s.find(": ") == std::string_view::npos) {
    return Doc::kNone;
  }
  try {
    // One document: yaml-cpp's reader of several can loop for ever on
    // broken text, so a second one makes the text too complex to show.
    if (s.find("\n---") != std::string_view::npos || s.find("\n...") != std::string_view::npos) {
      return Doc::kTooComplex;
    }
    YAML::Node doc = YAML::Load(std::string(s));
    if (!doc.IsMap() && !doc.IsSequence()) return Doc::kNone;
    Redactor r;
    if (!r.Yaml(doc, 0)) return Doc::kTooComplex;
    if (!r.changed && as_written) {
      *shown = std::string(s);
      return Doc::kShown;
    }
    YAML::Emitter e;
    e.SetMapFormat(YAML::Flow);
    e.SetSeqFormat(YAML::Flow);
    e << doc;
    if (!e.good()) return Doc::kTooComplex;
    *shown = e.c_str();
    return Doc::kShown;
  } catch (const std::exception&) {
    return Doc::kNone;
  }
}

// --- the wire ---

struct Context {
  bool secret = false;    // inside a wrapper under a secret-looking name
  int redact_number = 0;  // a field to redact (a map value under a secret key)
};

class WireText {
 public:
  explicit WireText(size_t max) : max_(max) {}

  bool full() const { return out_.size() >= max_; }
  std::string& out() { return out_; }

  // The fields of a message of type d up to in's limit. False when the bytes
  // do not decode.
  bool Fields(pb::io::CodedInputStream& in, const pb::Descriptor* d, Context ctx, int depth,
              bool top) {
    bool first = true;
    while (!full()) {
      uint32_t tag = in.ReadTag();
      // The end of the bytes inside a message's length is no end.
      if (tag == 0) return in.ConsumedEntireMessage() && in.BytesUntilLimit() <= 0;
      int number = static_cast<int>(WireFormatLite::GetTagFieldNumber(tag));
      auto wt = WireFormatLite::GetTagWireType(tag);
      if (number == 0 || wt == WireFormatLite::WIRETYPE_END_GROUP || static_cast<int>(wt) > 5) {
        return false;
      }
      if (!top || !first) out_ += ' ';
      first = false;
      const FieldDescriptor* f = d->FindFieldByNumber(number);
      bool ok;
      if (!f || f->type() == FieldDescriptor::TYPE_GROUP ||
          (wt != WireFormatLite::WireTypeForFieldType(
                           static_cast<WireFormatLite::FieldType>(f->type())) &&
                 !(f->is_packable() && wt == WireFormatLite::WIRETYPE_LENGTH_DELIMITED))) {
        ok = Unknown(in, tag, number);
      } else if (f->type() == FieldDescriptor::TYPE_STRING ||
                 f->type() == FieldDescriptor::TYPE_BYTES) {
        ok = Text(in, f, ctx.secret || number == ctx.redact_number || trace::SecretName(f->name()));
      } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
        ok = Message(in, f, ctx, depth);
      } else if (wt == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
        ok = Packed(in, f);
      } else {
        out_ += f->name() + ": ";
        ok = Scalar(in, f);
      }
      if (!ok) return false;
    }
    return true;
  }

 private:
  bool Unknown(pb::io::CodedInputStream& in, uint32_t tag, int number) {
    size_t size = 0;
    if (WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t len;
      if (!in.ReadVarint32(&len) || !in.Skip(static_cast<int>(len))) return false;
      size = len;
    } else {
      int before = in.CurrentPosition();
      if (!WireFormatLite::SkipField(&in, tag)) return false;
      size = static_cast<size_t>(in.CurrentPosition() - before);
    }
    out_ += std::to_string(number) + ": " + Sized(size);
    return true;
  }

  bool Text(pb::io::CodedInputStream& in, const FieldDescriptor* f, bool secret) {
    uint32_t len;
    if (!in.ReadVarint32(&len)) return false;
    out_ += f->name() + ": ";
    if (secret || len > kLongText) {
      if (!in.Skip(static_cast<int>(len))) return false;
      out_ += secret ? std::string("\"") + trace::kRedacted + "\"" : Sized(len);
      return true;
    }
    std::string s;
    if (!in.ReadString(&s, static_cast<int>(len))) return false;
    out_ += TraceString(s, max_ - std::min(max_, out_.size()));
    return true;
  }

  bool Message(pb::io::CodedInputStream& in, const FieldDescriptor* f, Context ctx, int depth) {
    uint32_t len;
    if (!in.ReadVarint32(&len)) return false;
    out_ += f->name() + " {";
    if (depth >= kMaxDepth) {
      if (!in.Skip(static_cast<int>(len))) return false;
      out_ += " " + Sized(len) + " }";
      return true;
    }
    // A message under a secret name keeps its fields' own names ("s3Token"
    // holds an endpoint too), but a wrapper's value is the secret itself.
    bool wrapper = f->message_type()->file()->package() == "google.protobuf";
    Context inner{ctx.secret || (wrapper && trace::SecretName(f->name())), 0};
    if (f->is_map() && len <= kLongText) {
      // The key decides whether the value is shown: read the entry first.
      std::string entry;
      if (!in.ReadString(&entry, static_cast<int>(len))) return false;
      const FieldDescriptor* key = f->message_type()->map_key();
      if (key->type() == FieldDescriptor::TYPE_STRING && trace::SecretName(MapKey(entry))) {
        inner.redact_number = 2;
      }
      pb::io::CodedInputStream sub(reinterpret_cast<const uint8_t*>(entry.data()),
                                   static_cast<int>(entry.size()));
      if (!Fields(sub, f->message_type(), inner, depth + 1, false)) return false;
    } else {
      auto limit = in.PushLimit(static_cast<int>(len));
      if (!Fields(in, f->message_type(), inner, depth + 1, false)) return false;
      if (full()) return true;
      in.PopLimit(limit);
    }
    if (!full()) out_ += " }";
    return true;
  }

  static std::string MapKey(const std::string& entry) {
    pb::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(entry.data()),
                                static_cast<int>(entry.size()));
    while (uint32_t tag = in.ReadTag()) {
      if (tag == WireFormatLite::MakeTag(1, WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
        std::string key;
        uint32_t len;
        if (in.ReadVarint32(&len) && in.ReadString(&key, static_cast<int>(len))) return key;
        return "";
      }
      if (!WireFormatLite::SkipField(&in, tag)) break;
    }
    return "";
  }

  bool Packed(pb::io::CodedInputStream& in, const FieldDescriptor* f) {
    uint32_t len;
    if (!in.ReadVarint32(&len)) return false;
    auto limit = in.PushLimit(static_cast<int>(len));
    bool first = true;
    while (in.BytesUntilLimit() > 0 && !full()) {
      if (!first) out_ += ' ';
      first = false;
      out_ += f->name() + ": ";
      if (!Scalar(in, f)) return false;
    }
    if (!full()) in.PopLimit(limit);
    return true;
  }

  template <typename T>
  void Number(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }

  bool Scalar(pb::io::CodedInputStream& in, const FieldDescriptor* f) {
    uint64_t v = 0;
    uint32_t v32 = 0;
    switch (f->type()) {
      case FieldDescriptor::TYPE_FIXED32:
      case FieldDescriptor::TYPE_SFIXED32:
      case FieldDescriptor::TYPE_FLOAT:
        if (!in.ReadLittleEndian32(&v32)) return false;
        break;
      case FieldDescriptor::TYPE_FIXED64:
      case FieldDescriptor::TYPE_SFIXED64:
      case FieldDescriptor::TYPE_DOUBLE:
        if (!in.ReadLittleEndian64(&v)) return false;
        break;
      default:
        if (!in.ReadVarint64(&v)) return false;
    }
    switch (f->type()) {
      case FieldDescriptor::TYPE_INT32: Number(static_cast<int32_t>(v)); break;
      case FieldDescriptor::TYPE_INT64: Number(static_cast<int64_t>(v)); break;
      case FieldDescriptor::TYPE_UINT32: Number(static_cast<uint32_t>(v)); break;
      case FieldDescriptor::TYPE_UINT64: Number(v); break;
      case FieldDescriptor::TYPE_SINT32:
        Number(WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(v)));
        break;
      case FieldDescriptor::TYPE_SINT64: Number(WireFormatLite::ZigZagDecode64(v)); break;
      case FieldDescriptor::TYPE_BOOL: out_ += v ? "true" : "false"; break;
      case FieldDescriptor::TYPE_ENUM: {
        auto n = static_cast<int32_t>(v);
        if (const auto* e = f->enum_type()->FindValueByNumber(n)) {
          out_ += e->name();
        } else {
          Number(n);
        }
        break;
      }
      case FieldDescriptor::TYPE_FIXED32: Number(v32); break;
      case FieldDescriptor::TYPE_SFIXED32: Number(static_cast<int32_t>(v32)); break;
      case FieldDescriptor::TYPE_FLOAT: {
        float x;
        std::memcpy(&x, &v32, sizeof x);
        Number(x);
        break;
      }
      case FieldDescriptor::TYPE_FIXED64: Number(v); break;
      case FieldDescriptor::TYPE_SFIXED64: Number(static_cast<int64_t>(v)); break;
      case FieldDescriptor::TYPE_DOUBLE: {
        double x;
        std::memcpy(&x, &v, sizeof x);
        Number(x);
        break;
      }
      default: return false;
    }
    return true;
  }

  size_t max_;
  std::string out_;
};

}  // namespace

std::string TraceString(std::string_view value, size_t max) {
  if (value.size() > kLongText) return Sized(value.size());
  std::string shown;
  switch (Document(value, &shown)) {
    case Doc::kShown: return trace::Quoted(shown, max);
    case Doc::kTooComplex: break;
    case Doc::kNone:
      if (!AssignsSecret(value)) return trace::Quoted(base::RedactedUrl(value), max);
  }
  auto sum = robotlibs::util::Sha256(value);
  return std::string("[") + trace::kRedacted + ": " + std::to_string(value.size()) +
         " bytes, sha256 " + robotlibs::util::Hex(sum.data(), 6) + "]";
}

std::string TraceWire(const pb::Descriptor* d, pb::io::ZeroCopyInputStream* in, size_t max) {
  pb::io::CodedInputStream coded(in);
  // The stream's own bound stays the default; a message of any size is
  // read only as far as the text goes.
  coded.SetTotalBytesLimit(std::numeric_limits<int>::max());
  WireText t(max);
  bool ok = t.Fields(coded, d, Context{}, 0, true);
  std::string& out = t.out();
  if (t.full()) {
    out.resize(trace::CutPoint(out, max));
    out += "... (cut)";
  } else if (!ok) {
    out += out.empty() ? "[undecodable]" : " [undecodable]";
  }
  return "{" + out + "}";
}

std::string TraceWire(const pb::Descriptor* d, std::string_view bytes, size_t max) {
  pb::io::ArrayInputStream in(bytes.data(), static_cast<int>(bytes.size()));
  return TraceWire(d, &in, max);
}

std::string TraceText(const pb::Message& m, size_t max) {
  return TraceWire(m.GetDescriptor(), m.SerializeAsString(), max);
}

}  // namespace cli
