// JSON to block-style YAML with four-space indentation, for display.
#include "cli/config_manage/convert.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/gojson.h"
#include "base/strconv.h"
#include "cli/config_manage/yaml_scalar.h"

namespace cli::config_manage {

namespace {

using Json = nlohmann::json;

// Code points from 0x80 up all count as letters, so "é" sorts after "z" by code point. ASCII
// punctuation is neither letter nor digit.
bool IsLetterRune(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r >= 0x80;
}
bool IsDigitRune(char32_t r) { return r >= '0' && r <= '9'; }

std::u32string Runes(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    out += base::DecodeRune(s, i, len);
    // DecodeRune reports through len how many bytes the rune took, so i moves from one rune to the
    // next.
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
  // Tells whether the last rune the two keys share was a digit, which decides the letter case
  // below.
  bool digits = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      digits = IsDigitRune(a[i]);
      continue;
    }
    bool al = IsLetterRune(a[i]), bl = IsLetterRune(b[i]);
    if (al && bl) return a[i] < b[i];
    // Just one side is a letter here. After a shared digit the letter goes first, so "a1b" sorts
    // before "a12" because its number has ended. Otherwise the letter goes last, so "1" sorts
    // before "x".
    if (al || bl) return digits ? al : bl;
    bool continues = false;
    // Leading zeros matter only if a run starts with one here. The walk back looks for a nonzero
    // digit in the shared part: for "x100" and "x12" it finds the 1, so "00" keeps its zeros and
    // outranks "2". For "v1.010" and "v1.9" it stops at the dot, so "010" counts as "10", which
    // still exceeds "9".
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
    // With leading zeros gone, the longer run is the larger number, and runs of equal length
    // compare digit by digit. Nothing is converted to an integer, so no length can overflow.
    if (an != bn) return an.size() != bn.size() ? an.size() < bn.size() : an < bn;
    // Equal values with different zero padding: the shorter run goes first, so "x1" comes before
    // "x01".
    if (ai != bi) return ai < bi;
    // Reached when neither rune is a letter or a digit: both runs are empty, and the code points
    // decide.
    return a[i] < b[i];
  }
  // One key is a prefix of the other, or they are equal; the shorter goes first, as "x0" before
  // "x00".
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
      // Both bounds are clamped to the size, so a last run that is short or has no partner is
      // merged or simply copied. Five elements take three passes, with widths 1, 2 and 4.
      size_t mid = std::min(lo + width, v.size()), hi = std::min(lo + 2 * width, v.size());
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = less(v[j], v[i]) ? std::move(v[j++]) : std::move(v[i++]);
      while (i < mid) tmp[k++] = std::move(v[i++]);
      while (j < hi) tmp[k++] = std::move(v[j++]);
    }
    // The merged runs become the input of the next pass. This also leaves the final result in v,
    // whatever the number of passes.
    v.swap(tmp);
  }
}

// Would the plain text read back as something other than a string?
bool ResolvesToNonString(const std::string& s) {
  // "<<" is quoted because a plain one used as a key is read as a merge key by yamlToJsonBytes.
  if (IsNullWord(s) || BoolWord(s) || s == "<<") return true;
  // BoolWord treats these words as text, but they are quoted too, for readers that take them as
  // booleans.
  static const char* const old_bools[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON",
                                          "n", "N", "no", "No", "NO", "off", "Off", "OFF"};
  for (const char* w : old_bools) {
    if (s == w) return true;
  }
  if (Number(s)) return true;
  // Digit groups joined by colons, such as "12:30", which some YAML readers take as a base-60
  // number.
  static const std::regex base60(R"(^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$)");
  // This pattern alone also matches words made of hex letters, hence the two extra conditions
  // below: "face" has no digit and "a1" starts with a letter, so both stay plain, while "1a" is
  // quoted.
  static const std::regex loose_number(R"(^[-+]?(0[box])?[0-9a-fA-F_.]+([eE][-+]?[0-9]+)?$)");
  static const std::regex date(R"(^[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?$)");
  // Err on the side of quoting anything that looks numeric or like a date.
  return std::regex_match(s, base60) ||
         (std::regex_match(s, loose_number) && s.find_first_of("0123456789") != std::string::npos &&
          (s[0] == '-' || s[0] == '+' || s[0] == '.' || IsDigitRune(s[0]))) ||
         std::regex_match(s, date);
}

bool Printable(char32_t c) {
  // Tab is left out, so a string holding one ends up double-quoted; surrogates and the byte order
  // mark are left out as well.
  return c == 0x0A || (c >= 0x20 && c <= 0x7E) || c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool Blank(const std::u32string& r, size_t i) {
  // The end of the text counts as blank, so a colon or dash in last position is treated like one
  // followed by a space.
  return i >= r.size() || r[i] == ' ' || r[i] == '\t' || r[i] == '\n' || r[i] == '\r';
}

// The flags start out true and Analyze only clears them. Double quotes need no flag, being the
// fallback that can write any string.
struct Analysis {
  bool plain = true;   // may be written plain in block context
  bool single = true;  // may be single-quoted
  bool block = true;   // may be written as a literal block
};

Analysis Analyze(const std::string& s) {
  Analysis a;
  std::u32string r = Runes(s);
  // Returning here also keeps r[0], front() and back() below from touching an empty string.
  if (r.empty()) return {false, true, false};
  auto starts = [&](const char* w) { return s.rfind(w, 0) == 0; };
  if (starts("---") || starts("...")) a.plain = false;
  static const std::u32string leading = U"#,[]{}&*!|>'\"%@`";
  if (leading.find(r[0]) != std::u32string::npos) a.plain = false;
  // These three indicate structure only before a blank: "- x" needs quotes, "-x" does not.
  if ((r[0] == '?' || r[0] == ':' || r[0] == '-') && Blank(r, 1)) a.plain = false;
  for (size_t i = 0; i < r.size(); ++i) {
    char32_t c = r[i];
    if (i > 0 && c == ':' && Blank(r, i + 1)) a.plain = false;
    if (i > 0 && c == '#' && (r[i - 1] == ' ' || r[i - 1] == '\t')) a.plain = false;
    if (!Printable(c) || c == 0xFEFF) a.plain = a.single = a.block = false;
    // A space before a line break rules out all three styles, which leaves double quotes, where
    // the break is written as an escape.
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
    // Printable accepts line breaks such as 0x0A and 0x85, so brk has to exclude them; written raw
    // they would split the quoted text.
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
  // This check has to precede the plain one: "yes" and "1" contain no special characters, so
  // Analyze would let them through unquoted.
  if (ResolvesToNonString(s)) return DoubleQuoted(s);
  Analysis a = Analyze(s);
  // Keeps the result on one line, since only double quotes can write a line break as an escape.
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
  // The indicator follows the count of trailing line breaks: none gives "|-", one gives "|", more
  // give "|+". So "one\ntwo" is stripped and "x\n\ny\n\n" keeps both final breaks.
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
    // Indentation is written just before the first character of a line, so empty lines carry no
    // trailing spaces.
    if (line_start) out += Spaces(indent);
    line_start = false;
    out += c;
  }
  // Text without a final break still has to end its line, or the next key would be glued to it.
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
      // Integers pass through double as well, which is why 1000000 prints as 1e+06 and 3.0 as 3.
      std::string t = base::FormatFloat(v.get<double>(), 64);
      if (t == "+Inf") t = ".inf";
      if (t == "-Inf") t = "-.inf";
      if (t == "NaN") t = ".nan";
      return t + "\n";
    }
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      // A literal block is always read as a string, so the check for look-alike numbers and words
      // is not needed on this path.
      if (s.find('\n') != std::string::npos && Analyze(s).block) return Literal(s, indent);
      return InlineString(s) + "\n";
    }
    case Json::value_t::array:
      // Callers send collections with content to Block, so arrays and objects arriving here are
      // empty.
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

// Declared ahead because Value and Block call each other for nested collections.
void Block(std::string& out, const Json& v, int indent, bool inline_first);

void Value(std::string& out, const Json& v, int child_indent, bool after_dash) {
  if (IsBlock(v)) {
    if (after_dash) {
      out += ' ';
      // The collection starts on the dash's own line, so Block must not indent its first entry.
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
    // The decoded runes serve the sort only; the original bytes are kept for output and for
    // looking the value up.
    for (const auto& [k, _] : v.items()) keys.emplace_back(Runes(k), k);
    MergeSort(keys, [](const auto& x, const auto& y) { return KeyLess(x.first, y.first); });
    for (const auto& [_, k] : keys) {
      if (!(first && inline_first)) out += Spaces(indent);
      first = false;
      out += InlineString(k) + ":";
      // Children go to the next multiple of four: a mapping at column 0 puts them at 4, and one at
      // column 6, inside a list, puts them at 8.
      Value(out, v.at(k), Aligned(indent), false);
    }
  } else {
    for (const auto& item : v) {
      if (!(first && inline_first)) out += Spaces(indent);
      first = false;
      out += '-';
      // Two columns is the width of "- ", so later entries of a nested collection line up under
      // its first.
      Value(out, item, indent + 2, true);
    }
  }
}

}  // namespace

std::string jsonToYamlBytes(std::string_view json) {
  // Runs before the parser, so text it refuses never gets as far as building a tree.
  if (auto e = base::gojson::Refusal(json)) throw *e;
  Json tree;
  try {
    tree = Json::parse(json.begin(), json.end());
  } catch (const Json::parse_error& e) {
    // The parser counts bytes from 1, so a position past the size means the input ran out. Blank
    // input is reported the same way, which also guarantees that json[at] below exists.
    if (e.byte > json.size() || json.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      throw base::Error("unexpected end of JSON input");
    }
    // Turns the position into a zero-based offset: for "{x}" the parser reports 2 and the message
    // says 1.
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
