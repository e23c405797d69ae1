#include "base/gojson.h"

#include <cmath>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/strconv.h"

namespace base::gojson {

namespace {

// Walks a document without building it, stopping at the first thing a tree
// must not hold.
class Bounds : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::optional<base::Error> refusal;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_object() override { return Leave(); }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string& token,
                   const nlohmann::detail::exception& ex) override {
    // 406: a number the double range cannot hold.
    if (ex.id == 406) {
      refusal = base::Error("json: cannot unmarshal number " + token +
                          " into Go value of type float64");
    }
    return false;
  }

 private:
  bool Enter() {
    if (++depth_ <= kMaxDepth) return true;
    refusal = base::Error("exceeded max depth");
    return false;
  }
  bool Leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

std::optional<base::Error> Refusal(std::string_view text) {
  Bounds b;
  nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json,
                            false);
  return b.refusal;
}

Json Parse(const std::string& text, std::string_view where) {
  if (auto e = Refusal(text)) throw *e;
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    if (e.byte == 0 || e.byte > text.size() ||
        text.find_first_not_of(" \t\r\n") == std::string::npos) {
      throw base::Error("unexpected end of JSON input");
    }
    size_t len = 0;
    char32_t c = DecodeRune(text, e.byte - 1, len);
    std::string place = where.empty() ? "" : std::string(where) + " ";
    throw base::Error("invalid character " + QuoteRune(c) + " " + place + "at offset " +
                    std::to_string(e.byte - 1));
  }
}

const char* Kind(const Json& v) {
  if (v.is_string()) return "string";
  if (v.is_number()) return "number";
  if (v.is_boolean()) return "bool";
  if (v.is_array()) return "array";
  if (v.is_object()) return "object";
  return "null";
}

const Json* Member(const Json& obj, std::string_view name) {
  const Json* exact = nullptr;
  const Json* folded = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.key() == name) {
      exact = &it.value();
    } else if (EqualFoldAscii(it.key(), name)) {
      folded = &it.value();
    }
  }
  return exact ? exact : folded;
}

void StringField(const Json& obj, std::string_view name, const std::string& field,
                 std::string& dst) {
  const Json* v = Member(obj, name);
  if (!v || v->is_null()) return;
  if (!v->is_string()) {
    throw base::Error("json: cannot unmarshal " + std::string(Kind(*v)) + " into " + field +
                    " of type string");
  }
  dst = v->get<std::string>();
}

namespace {

void AppendString(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789abcdef";
  auto hex4 = [&](unsigned v) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
  };
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\f': out += "\\f"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
      }
      if (b < 0x20 || b == '<' || b == '>' || b == '&') {
        hex4(b);
      } else {
        out += static_cast<char>(b);
      }
      continue;
    }
    size_t len = 0;
    char32_t r = DecodeRune(s, i, len);
    if (r == 0xFFFD && len == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      hex4(r);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

}  // namespace

void Writer::Next() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
}

Writer& Writer::Open(char bracket) {
  Next();
  out_ += bracket;
  filled_.push_back(false);
  return *this;
}

Writer& Writer::Close(char bracket) {
  out_ += bracket;
  filled_.pop_back();
  return *this;
}

Writer& Writer::BeginObject() { return Open('{'); }
Writer& Writer::EndObject() { return Close('}'); }
Writer& Writer::BeginArray() { return Open('['); }
Writer& Writer::EndArray() { return Close(']'); }

Writer& Writer::Key(std::string_view name) {
  Next();
  AppendString(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::String(std::string_view s) {
  Next();
  AppendString(out_, s);
  return *this;
}

Writer& Writer::Float(double v) {
  if (std::isnan(v) || std::isinf(v)) {
    throw Error("json: unsupported value: " + FormatFloat(v, 64));
  }
  Next();
  double abs = std::fabs(v);
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  std::string text = FormatFloat(v, exponent ? 'e' : 'f', 64);
  // Go's JSON drops the exponent's leading zero: 1e-07 is written 1e-7.
  size_t n = text.size();
  if (exponent && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    text.erase(n - 2, 1);
  }
  out_ += text;
  return *this;
}

Writer& Writer::Int(int64_t v) {
  Next();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::Uint(uint64_t v) {
  Next();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::Bool(bool v) {
  Next();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  Next();
  out_ += "null";
  return *this;
}

}  // namespace base::gojson
