#include "cli/config_manage/convert.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/gojson.h"
#include "base/strconv.h"

namespace cli::config_manage {

namespace {

using Json = nlohmann::json;

constexpr const char* kYamlTagPrefix = "tag:yaml.org,2002:";
// Alias expansion can blow a small document up enormously (and an alias of
// its own enclosing node, without end): past this many nodes, or this many
// bytes of text beyond the document's own size, it is refused while being
// read, before the tree grows further. Nesting has the bound of JSON text,
// so that whatever is sent can be shown again.
constexpr size_t kMaxNodes = 1'000'000;
constexpr size_t kMaxExpansion = 64u << 20;
constexpr int kMaxDepth = base::gojson::kMaxDepth;

// ---------------------------------------------------------------------------
// YAML scalars to typed values (the core schema, plus the forms Go's YAML
// decoder also accepts: 0x/0o/0b prefixes and underscores in numbers).

const std::regex& FloatSyntax() {
  static const std::regex re(R"(^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$)");
  return re;
}

bool IsNullWord(const std::string& s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> BoolWord(const std::string& s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

std::optional<double> SpecialFloat(const std::string& s) {
  static const char* const inf[] = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"};
  static const char* const ninf[] = {"-.inf", "-.Inf", "-.INF"};
  static const char* const nan[] = {".nan", ".NaN", ".NAN"};
  for (const char* w : inf) {
    if (s == w) return HUGE_VAL;
  }
  for (const char* w : ninf) {
    if (s == w) return -HUGE_VAL;
  }
  for (const char* w : nan) {
    if (s == w) return std::nan("");
  }
  return std::nullopt;
}

// A number in plain form, or nothing when the text is not one.
std::optional<Json> Number(const std::string& text) {
  std::string plain;
  for (char c : text) {
    if (c != '_') plain += c;
  }
  if (plain.empty()) return std::nullopt;
  std::string err;
  if (auto i = base::ParseInt(plain, 64, err)) return Json(*i);
  // Beyond int64: unsigned, then floating point.
  if (plain.find_first_not_of("0123456789+") == std::string::npos && plain[0] != '+') {
    errno = 0;
    char* end = nullptr;
    unsigned long long u = std::strtoull(plain.c_str(), &end, 10);
    if (errno == 0 && *end == '\0') return Json(static_cast<uint64_t>(u));
  }
  if (std::regex_match(plain, FloatSyntax())) return Json(std::strtod(plain.c_str(), nullptr));
  if (auto f = SpecialFloat(text)) return Json(*f);
  return std::nullopt;
}

std::string TagName(const std::string& tag) {
  if (tag.rfind(kYamlTagPrefix, 0) == 0) return "!!" + tag.substr(std::strlen(kYamlTagPrefix));
  return tag;
}

std::string LineOf(const YAML::Node& n) { return std::to_string(n.Mark().line + 1); }

base::Error UnmarshalError(const std::string& line, const std::string& what) {
  return base::Error("yaml: unmarshal errors:\n  line " + line + ": " + what);
}

Json Scalar(const YAML::Node& n) {
  const std::string& s = n.Scalar();
  const std::string tag = n.Tag();
  if (tag == "!" || tag == std::string(kYamlTagPrefix) + "str") return s;
  if (tag == std::string(kYamlTagPrefix) + "null") return nullptr;
  if (tag == std::string(kYamlTagPrefix) + "bool") {
    if (auto b = BoolWord(s)) return *b;
  } else if (tag == std::string(kYamlTagPrefix) + "int" ||
             tag == std::string(kYamlTagPrefix) + "float") {
    if (auto num = Number(s)) {
      if (tag.ends_with("float") && !num->is_number_float()) return num->get<double>();
      return *num;
    }
  } else {
    // Untagged, or a tag of no meaning here: resolve the plain text.
    if (tag == "?" && IsNullWord(s)) return nullptr;
    if (auto b = BoolWord(s)) return *b;
    if (auto num = Number(s)) return *num;
    return s;
  }
  throw UnmarshalError(LineOf(n), "cannot decode " + base::Quote(s) + " as " + TagName(tag));
}

// The tag a scalar resolves to, for messages.
std::string ResolvedTag(const YAML::Node& n) {
  Json v = Scalar(n);
  if (v.is_null()) return "!!null";
  if (v.is_boolean()) return "!!bool";
  if (v.is_number_float()) return "!!float";
  if (v.is_number()) return "!!int";
  return "!!str";
}

class YamlReader {
 public:
  explicit YamlReader(size_t input_size) : max_bytes_(input_size + kMaxExpansion) {}

  Json Read(const YAML::Node& n, int depth) {
    if (++nodes_ > kMaxNodes) throw Excessive();
    if (depth > kMaxDepth) throw base::Error("yaml: exceeded max depth of " + std::to_string(kMaxDepth));
    switch (n.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return nullptr;
      case YAML::NodeType::Scalar:
        Count(n.Scalar().size());
        return Scalar(n);
      case YAML::NodeType::Sequence: {
        Json arr = Json::array();
        for (const auto& item : n) arr.push_back(Read(item, depth + 1));
        return arr;
      }
      case YAML::NodeType::Map:
        return ReadMap(n, depth);
    }
    return nullptr;
  }

 private:
  Json ReadMap(const YAML::Node& n, int depth) {
    Json obj = Json::object();
    std::map<std::string, std::string> lines;  // key -> line it was defined on
    std::vector<Json> merges;
    for (const auto& kv : n) {
      const YAML::Node& k = kv.first;
      if (!k.IsScalar() && !k.IsNull()) {
        throw UnmarshalError(LineOf(k), "invalid map key: a mapping key must be a scalar");
      }
      std::string key = k.IsNull() ? "null" : k.Scalar();
      Count(key.size());
      if (k.IsScalar() && k.Tag() == "?" && key == "<<") {
        // Merge key: entries of the aliased mapping(s) the mapping lacks.
        Json m = Read(kv.second, depth + 1);
        if (m.is_object()) {
          merges.push_back(m);
        } else if (m.is_array()) {
          for (auto it = m.rbegin(); it != m.rend(); ++it) {
            if (!it->is_object()) {
              throw UnmarshalError(LineOf(kv.second), "map merge requires map or sequence of maps as the value");
            }
            merges.push_back(*it);
          }
        } else {
          throw UnmarshalError(LineOf(kv.second), "map merge requires map or sequence of maps as the value");
        }
        continue;
      }
      if (auto it = lines.find(key); it != lines.end()) {
        throw UnmarshalError(LineOf(k), "mapping key " + base::Quote(key) + " already defined at line " + it->second);
      }
      lines[key] = LineOf(k);
      obj[key] = Read(kv.second, depth + 1);
    }
    // Later merged mappings give way to earlier ones, and all to own keys.
    for (auto it = merges.rbegin(); it != merges.rend(); ++it) {
      for (const auto& [k, v] : it->items()) {
        if (!lines.count(k)) obj[k] = v;
      }
    }
    return obj;
  }

  static base::Error Excessive() { return base::Error("yaml: document contains excessive aliasing"); }

  void Count(size_t n) {
    bytes_ += n;
    if (bytes_ > max_bytes_) throw Excessive();
  }

  size_t nodes_ = 0;
  size_t bytes_ = 0;
  size_t max_bytes_;
};

// ---------------------------------------------------------------------------
// Block-style YAML with four-space indentation.

bool IsLetterRune(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r >= 0x80;
}
bool IsDigitRune(char32_t r) { return r >= '0' && r <= '9'; }

std::u32string Runes(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    out += base::DecodeRune(s, i, len);
    i += len;
  }
  return out;
}

// A run of digits as a number of any length, for comparing: without its
// leading zeros, or, when it continues a number already under way (the same
// in both keys), with them, since there they count.
std::u32string_view RunValue(const std::u32string& s, size_t from, size_t to, bool continues) {
  if (!continues) {
    while (from < to && s[from] == '0') ++from;
  }
  return std::u32string_view(s).substr(from, to - from);
}

// Natural key order: letters by code point, runs of digits by value.
bool KeyLess(const std::u32string& a, const std::u32string& b) {
  bool digits = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      digits = IsDigitRune(a[i]);
      continue;
    }
    bool al = IsLetterRune(a[i]), bl = IsLetterRune(b[i]);
    if (al && bl) return a[i] < b[i];
    if (al || bl) return digits ? al : bl;
    bool continues = false;
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j-- > 0 && IsDigitRune(a[j]);) {
        if (a[j] != '0') {
          continues = true;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    while (ai < a.size() && IsDigitRune(a[ai])) ++ai;
    while (bi < b.size() && IsDigitRune(b[bi])) ++bi;
    std::u32string_view an = RunValue(a, i, ai, continues), bn = RunValue(b, i, bi, continues);
    if (an != bn) return an.size() != bn.size() ? an.size() < bn.size() : an < bn;
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

// Sorts by a comparison that need not be a strict weak ordering (the natural
// key order is not one for every set of keys): a merge sort, which only
// ever compares elements in range, in n log n.
template <typename T, typename Less>
void MergeSort(std::vector<T>& v, Less less) {
  std::vector<T> tmp(v.size());
  for (size_t width = 1; width < v.size(); width *= 2) {
    for (size_t lo = 0; lo < v.size(); lo += 2 * width) {
      size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? std::move(v[j++]) : std::move(v[i++]);
      while (i < mid) tmp[k++] = std::move(v[i++]);
      while (j < hi) tmp[k++] = std::move(v[j++]);
    }
    v.swap(tmp);
  }
}

// Would the plain text read back as something other than a string?
bool ResolvesToNonString(const std::string& s) {
  if (IsNullWord(s) || BoolWord(s) || s == "<<") return true;
  static const char* const old_bools[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON",
                                          "n", "N", "no", "No", "NO", "off", "Off", "OFF"};
  for (const char* w : old_bools) {
    if (s == w) return true;
  }
  if (Number(s)) return true;
  static const std::regex base60(R"(^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$)");
  static const std::regex loose_number(R"(^[-+]?(0[box])?[0-9a-fA-F_.]+([eE][-+]?[0-9]+)?$)");
  static const std::regex date(R"(^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?$)");
  // Err on the side of quoting anything that looks numeric or like a date.
  return std::regex_match(s, base60) ||
         (std::regex_match(s, loose_number) && s.find_first_of("0123456789") != std::string::npos &&
          (s[0] == '-' || s[0] == '+' || s[0] == '.' || IsDigitRune(s[0]))) ||
         std::regex_match(s, date);
}

bool Printable(char32_t c) {
  return c == 0x0A || (c >= 0x20 && c <= 0x7E) || c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool Blank(const std::u32string& r, size_t i) {
  return i >= r.size() || r[i] == ' ' || r[i] == '\t' || r[i] == '\n' || r[i] == '\r';
}

struct Analysis {
  bool plain = true;   // may be written plain in block context
  bool single = true;  // may be single-quoted
  bool block = true;   // may be written as a literal block
};

Analysis Analyze(const std::string& s) {
  Analysis a;
  std::u32string r = Runes(s);
  if (r.empty()) return {false, true, false};
  auto starts = [&](const char* w) { return s.rfind(w, 0) == 0; };
  if (starts("---") || starts("...")) a.plain = false;
  static const std::u32string leading = U"#,[]{}&*!|>'\"%@`";
  if (leading.find(r[0]) != std::u32string::npos) a.plain = false;
  if ((r[0] == '?' || r[0] == ':' || r[0] == '-') && Blank(r, 1)) a.plain = false;
  for (size_t i = 0; i < r.size(); ++i) {
    char32_t c = r[i];
    if (i > 0 && c == ':' && Blank(r, i + 1)) a.plain = false;
    if (i > 0 && c == '#' && (r[i - 1] == ' ' || r[i - 1] == '\t')) a.plain = false;
    if (!Printable(c) || c == 0xFEFF) a.plain = a.single = a.block = false;
    if (c == ' ' && i + 1 < r.size() && r[i + 1] == '\n') a.single = a.block = a.plain = false;
    if (c == '\n') {
      a.plain = false;
      if (i + 1 < r.size() && r[i + 1] == ' ') a.single = false;
    }
  }
  if (r.front() == ' ' || r.back() == ' ') a.plain = false;
  if (r.back() == ' ') a.block = false;
  // Leading white space would need an indentation hint; quote instead.
  if (r.front() == ' ' || r.front() == '\n') a.block = false;
  return a;
}

std::string DoubleQuoted(const std::string& s) {
  std::string out = "\"";
  static const char* hex = "0123456789ABCDEF";
  auto hexn = [&](char32_t v, int n) {
    std::string h;
    for (int i = n - 1; i >= 0; --i) h += hex[(v >> (4 * i)) & 0xF];
    return h;
  };
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t c = base::DecodeRune(s, i, len);
    bool brk = c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (Printable(c) && c != 0xFEFF && !brk && c != '"' && c != '\\') {
      out.append(s, i, len);
    } else {
      switch (c) {
        case 0: out += "\\0"; break;
        case 7: out += "\\a"; break;
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 0xA: out += "\\n"; break;
        case 0xB: out += "\\v"; break;
        case 0xC: out += "\\f"; break;
        case 0xD: out += "\\r"; break;
        case 0x1B: out += "\\e"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x85: out += "\\N"; break;
        case 0x2028: out += "\\L"; break;
        case 0x2029: out += "\\P"; break;
        default:
          if (c <= 0xFF) {
            out += "\\x" + hexn(c, 2);
          } else if (c <= 0xFFFF) {
            out += "\\u" + hexn(c, 4);
          } else {
            out += "\\U" + hexn(c, 8);
          }
      }
    }
    i += len;
  }
  return out + "\"";
}

std::string SingleQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A string on one line (keys, and values without line breaks).
std::string InlineString(const std::string& s) {
  if (ResolvesToNonString(s)) return DoubleQuoted(s);
  Analysis a = Analyze(s);
  if (s.find('\n') != std::string::npos) return DoubleQuoted(s);
  if (a.plain) return s;
  if (a.single) return SingleQuoted(s);
  return DoubleQuoted(s);
}

std::string Spaces(int n) { return std::string(static_cast<size_t>(std::max(n, 0)), ' '); }

// A literal block: "|", its chomping indicator, then the lines indented.
std::string Literal(const std::string& s, int indent) {
  size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  std::string out = "|";
  if (trailing == 0) out += "-";
  if (trailing > 1) out += "+";
  out += "\n";
  bool line_start = true;
  for (char c : s) {
    if (c == '\n') {
      out += '\n';
      line_start = true;
      continue;
    }
    if (line_start) out += Spaces(indent);
    line_start = false;
    out += c;
  }
  if (trailing == 0) out += '\n';
  return out;
}

// A scalar or empty collection, with its line break; indent is where the
// lines of a literal block go.
std::string ScalarText(const Json& v, int indent) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null\n";
    case Json::value_t::boolean:
      return v.get<bool>() ? "true\n" : "false\n";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      std::string t = base::FormatFloat(v.get<double>(), 64);
      if (t == "+Inf") t = ".inf";
      if (t == "-Inf") t = "-.inf";
      if (t == "NaN") t = ".nan";
      return t + "\n";
    }
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      if (s.find('\n') != std::string::npos && Analyze(s).block) return Literal(s, indent);
      return InlineString(s) + "\n";
    }
    case Json::value_t::array:
      return "[]\n";
    case Json::value_t::object:
      return "{}\n";
    default:
      return "null\n";
  }
}

bool IsBlock(const Json& v) { return (v.is_object() || v.is_array()) && !v.empty(); }

// The column of what a mapping value or nested collection aligns to.
int Aligned(int indent) { return 4 * ((indent + 4) / 4); }

void Block(std::string& out, const Json& v, int indent, bool inline_first);

void Value(std::string& out, const Json& v, int child_indent, bool after_dash) {
  if (IsBlock(v)) {
    if (after_dash) {
      out += ' ';
      Block(out, v, child_indent, true);
    } else {
      out += '\n';
      Block(out, v, child_indent, false);
    }
  } else {
    out += ' ';
    out += ScalarText(v, child_indent);
  }
}

void Block(std::string& out, const Json& v, int indent, bool inline_first) {
  bool first = true;
  if (v.is_object()) {
    std::vector<std::pair<std::u32string, std::string>> keys;
    for (const auto& [k, _] : v.items()) keys.emplace_back(Runes(k), k);
    MergeSort(keys, [](const auto& x, const auto& y) { return KeyLess(x.first, y.first); });
    for (const auto& [_, k] : keys) {
      if (!(first && inline_first)) out += Spaces(indent);
      first = false;
      out += InlineString(k) + ":";
      Value(out, v.at(k), Aligned(indent), false);
    }
  } else {
    for (const auto& item : v) {
      if (!(first && inline_first)) out += Spaces(indent);
      first = false;
      out += '-';
      Value(out, item, indent + 2, true);
    }
  }
}

}  // namespace

std::string yamlToJsonBytes(std::string_view yaml) {
  // What is sent must be the user's text: no byte silently replaced.
  if (auto problem = base::Utf8Problem(yaml)) throw base::Error("yaml: " + *problem);
  YAML::Node root;
  try {
    root = YAML::Load(std::string(yaml));
  } catch (const YAML::Exception& e) {
    throw base::Error("yaml: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
  if (!root.IsNull() && root.IsDefined() && !root.IsMap()) {
    std::string what = root.IsSequence() ? "!!seq" : ResolvedTag(root) + " `" + root.Scalar() + "`";
    throw UnmarshalError(LineOf(root), "cannot unmarshal " + what + " into map[string]interface {}");
  }
  Json tree;
  try {
    tree = YamlReader(yaml.size()).Read(root, 0);
  } catch (const YAML::Exception& e) {
    throw base::Error("yaml: line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
  }
  // std::map orders keys bytewise, as Go sorts a map's keys.
  return base::gojson::Writer().Value(tree).Text();
}

std::string jsonToYamlBytes(std::string_view json) {
  if (auto e = base::gojson::Refusal(json)) throw *e;
  Json tree;
  try {
    tree = Json::parse(json.begin(), json.end());
  } catch (const Json::parse_error& e) {
    if (e.byte > json.size() || json.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      throw base::Error("unexpected end of JSON input");
    }
    size_t at = e.byte > 0 ? e.byte - 1 : 0;
    throw base::Error("invalid character " + base::QuoteRune(static_cast<unsigned char>(json[at])) +
                    " at offset " + std::to_string(at));
  }
  std::string out;
  if (IsBlock(tree)) {
    Block(out, tree, 0, false);
  } else {
    out = ScalarText(tree, 4);
  }
  return out;
}

}  // namespace cli::config_manage
