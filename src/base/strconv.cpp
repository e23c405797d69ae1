/*
 * Turns text into integers, floats, booleans and CSV fields, and floats back into their shortest
 * text. The parsers share one contract: a value comes back and err stays untouched, or nullopt
 * comes back and err holds the whole message. Number syntax is checked here by hand, and strtof or
 * strtod only sees a literal that has already passed. In the other direction Shortest extracts
 * digits and a decimal point position, and FormatFloat only arranges them.
 */
#include "base/strconv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/gofmt.h"

namespace base {

namespace {

// Callers pass the text as they received it, sign and prefix included, so the message quotes what
// the user typed.
std::string NumError(const char* fn, std::string_view s, const char* what) {
  return std::string("strconv.") + fn + ": parsing " + Quote(s) + ": " + what;
}

// The 99 for a non-digit is above every base in use, so callers need just one comparison with the
// base to reject both foreign characters and digits that are too large.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Go only accepts underscores between digits, and only with a base prefix.
bool UnderscoreOK(std::string_view s) {
  // Holds the class of the previous character. An underscore is accepted only right after a digit,
  // and whatever follows it must be a digit as well, so "0x1__F" and "0x1F_" both fail.
  char saw = '^';  // ^ start, 0 digit, _ underscore, ! other
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 folds an ASCII capital to lower case, so 0X and 0x take the same path.
    char b = static_cast<char>(s[1] | 0x20);
    if (b == 'x' || b == 'o' || b == 'b') {
      hex = b == 'x';
      i = 2;
      // The prefix counts as a digit, which is what lets "0x_1F" through.
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && DigitValue(c) < 16)) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

// The base comes from the prefix alone: 0x, 0o, 0b, or a bare leading 0 for octal. The magnitude
// is gathered unsigned and the sign applied last. bits must lie between 1 and 64, because the
// range limit is made by shifting by bits - 1.
std::optional<int64_t> ParseInt(std::string_view s0, int bits, std::string& err) {
  std::string_view s = s0;
  if (s.empty()) {
    err = NumError("ParseInt", s0, "invalid syntax");
    return std::nullopt;
  }
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  if (!s.empty() && s[0] == '0') {
    if (s.size() >= 3 && (s[1] | 0x20) == 'x') {
      base = 16, s.remove_prefix(2), prefixed = true;
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'o') {
      base = 8, s.remove_prefix(2), prefixed = true;
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'b') {
      base = 2, s.remove_prefix(2), prefixed = true;
    } else {
      // A leading zero without a letter means octal, so "017" is 15 and "08" is a syntax error.
      // "0x" with nothing after it also lands here and then fails on the x.
      base = 8, s.remove_prefix(1), prefixed = true;
      // The text was just "0", perhaps signed; without this return it would be taken for a missing
      // number below.
      if (s.empty()) return 0;
    }
  }
  if (s.empty()) {
    err = NumError("ParseInt", s0, "invalid syntax");
    return std::nullopt;
  }
  // The limit is the magnitude of the smallest value. For 32 bits it is 2147483648, allowed with a
  // minus sign but one too many without.
  uint64_t cutoff = (bits == 64) ? (uint64_t{1} << 63) : (uint64_t{1} << (bits - 1));
  uint64_t n = 0;
  bool underscores = false;
  bool overflow = false;
  for (char c : s) {
    if (c == '_' && prefixed) {
      underscores = true;
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) {
      err = NumError("ParseInt", s0, "invalid syntax");
      return std::nullopt;
    }
    // Scanning goes on after an overflow so that a bad character further along is still reported
    // as a syntax error rather than a range error.
    if (overflow) continue;
    // Tests n * base + d against the 64-bit maximum before computing it, since unsigned arithmetic
    // would wrap silently.
    if (n > (std::numeric_limits<uint64_t>::max() - d) / base) {
      overflow = true;
      continue;
    }
    n = n * base + d;
  }
  // The loop merely skipped the underscores; their placement is judged on the full text, because
  // the prefix matters to the rule.
  if (underscores && !UnderscoreOK(s0)) {
    err = NumError("ParseInt", s0, "invalid syntax");
    return std::nullopt;
  }
  if (overflow || (!neg && n >= cutoff) || (neg && n > cutoff)) {
    err = NumError("ParseInt", s0, "value out of range");
    return std::nullopt;
  }
  // Negating while still unsigned keeps the smallest value valid: 2^63 has no positive int64_t
  // counterpart to negate.
  return neg ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

namespace {

// Checks Go's float literal syntax (decimal or hex mantissa, optional
// exponent, underscores only with a base prefix) and returns the text with
// underscores removed for strtod.
std::optional<std::string> FloatLiteral(std::string_view s) {
  std::string out;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
  bool hex = false;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] | 0x20) == 'x') {
    hex = true;
    out += "0x";
    i += 2;
  }
  bool digits = false, dot = false, underscores = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (dot) return std::nullopt;
      dot = true;
      out += c;
      continue;
    }
    // In a hex mantissa e is a digit, so only p can start the exponent there.
    if ((c >= '0' && c <= '9') || (hex && DigitValue(c) < 16)) {
      digits = true;
      out += c;
      continue;
    }
    break;
  }
  // Rejects an empty text, a lone sign and a lone dot, while ".5" and "5." pass.
  if (!digits) return std::nullopt;
  if (i < s.size()) {
    char e = static_cast<char>(s[i] | 0x20);
    if ((!hex && e != 'e') || (hex && e != 'p')) return std::nullopt;
    out += s[i++];
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    bool exp_digits = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '_') {
        underscores = true;
        continue;
      }
      if (c < '0' || c > '9') return std::nullopt;
      exp_digits = true;
      out += c;
    }
    if (!exp_digits) return std::nullopt;
  } else if (hex) {
    return std::nullopt;  // a hex mantissa needs a 'p' exponent
  }
  // Decimal literals may not contain underscores at all, and hex ones must also pass the placement
  // check on the original text.
  if (underscores && (!hex || !UnderscoreOK(s))) return std::nullopt;
  return out;
}

}  // namespace

std::optional<double> ParseFloat(std::string_view s, int bits, std::string& err) {
  std::string_view t = s;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    t.remove_prefix(1);
  }
  // Compared without the sign, so "-Inf" works. NaN is compared with the sign still on, so "+nan"
  // falls through to the literal check and is refused.
  if (EqualFoldAscii(t, "inf") || EqualFoldAscii(t, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (EqualFoldAscii(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  auto lit = FloatLiteral(s);
  if (!lit) {
    err = NumError("ParseFloat", s, "invalid syntax");
    return std::nullopt;
  }
  errno = 0;
  double v;
  // strtof rounds straight to float; going through double first could round twice and give a
  // different last bit.
  if (bits == 32) {
    v = std::strtof(lit->c_str(), nullptr);
  } else {
    v = std::strtod(lit->c_str(), nullptr);
  }
  // Spelled-out infinities have already returned, so an infinite result here means the literal was
  // too large, such as 1e40 for 32 bits.
  if (std::isinf(v)) {
    err = NumError("ParseFloat", s, "value out of range");
    return std::nullopt;
  }
  return v;
}

std::optional<bool> ParseBool(std::string_view s, std::string& err) {
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
    return false;
  }
  err = NumError("ParseBool", s, "invalid syntax");
  return std::nullopt;
}

std::optional<std::vector<std::string>> ReadCSVRecord(std::string_view s, std::string& err) {
  // Lines: skip empty ones like encoding/csv does.
  size_t pos = 0;
  // Blank lines are skipped but still counted, so error positions refer to lines of the input.
  int line = 1;
  while (pos < s.size()) {
    size_t end = s.find('\n', pos);
    std::string_view l = s.substr(pos, end == std::string_view::npos ? s.npos : end - pos);
    if (!l.empty() && l != "\r") break;
    pos = end == std::string_view::npos ? s.size() : end + 1;
    ++line;
  }
  if (pos >= s.size()) {
    err = "EOF";
    return std::nullopt;
  }
  auto fail = [&](int l, size_t col, const char* what) {
    err = "parse error on line " + std::to_string(l) + ", column " + std::to_string(col) + ": " +
          what;
    return std::nullopt;
  };
  std::vector<std::string> fields;
  // Columns are byte offsets from line_start plus one. A quoted field may span lines, hence
  // start_line is kept apart from line for the error message.
  size_t line_start = pos;
  int start_line = line;
  while (true) {
    std::string field;
    if (pos < s.size() && s[pos] == '"') {
      ++pos;
      while (true) {
        if (pos >= s.size()) {
          // Unterminated quoted field.
          if (line != start_line) {
            err = "record on line " + std::to_string(start_line) + "; parse error on line " +
                  std::to_string(line) + ", column " + std::to_string(pos - line_start + 1) +
                  ": extraneous or missing \" in quoted-field";
            return std::nullopt;
          }
          return fail(line, pos - line_start + 1, "extraneous or missing \" in quoted-field");
        }
        char c = s[pos];
        if (c == '"') {
          // A doubled quote stands for one quote inside the field; a single one closes it.
          if (pos + 1 < s.size() && s[pos + 1] == '"') {
            field += '"';
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        // The newline stays in the field, but line and column counting restart after it.
        if (c == '\n') {
          ++line;
          line_start = pos + 1;
        }
        field += c;
        ++pos;
      }
      if (pos < s.size() && s[pos] == ',') {
        ++pos;
        fields.push_back(std::move(field));
        continue;
      }
      // After a closing quote only a comma, the end of the input or a line end may follow;
      // "\"a\"b" fails at column 4.
      if (pos >= s.size() || s[pos] == '\n' ||
          (s[pos] == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n')) {
        fields.push_back(std::move(field));
        break;
      }
      return fail(line, pos - line_start + 1, "extraneous or missing \" in quoted-field");
    }
    while (pos < s.size() && s[pos] != ',' && s[pos] != '\n') {
      if (s[pos] == '"') return fail(line, pos - line_start + 1, "bare \" in non-quoted-field");
      field += s[pos++];
    }
    // Going round again after a comma, even at the end of the input, is what gives "a," its empty
    // second field.
    if (pos < s.size() && s[pos] == ',') {
      ++pos;
      fields.push_back(std::move(field));
      continue;
    }
    // Drops the carriage return of a CRLF line end, which the scan above took as part of the
    // field.
    if (!field.empty() && field.back() == '\r') field.pop_back();
    fields.push_back(std::move(field));
    break;
  }
  return fields;
}

// Needs a finite v, since the text must contain an exponent to split at. For -1.25e-07 the digits
// are "125" and point is -6, because 0.125 × 10^-6 is the same number.
ShortestDecimal Shortest(double v, int bits) {
  // to_chars gives the shortest round trip, and of several the nearest.
  char buf[64];
  auto res = bits == 32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v),
                                        std::chars_format::scientific)
                        : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));  // "-1.25e-07"
  ShortestDecimal d;
  if (!sci.empty() && sci[0] == '-') {
    d.negative = true;
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a plus is stepped over together with the e.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  d.point = exp + 1;
  return d;
}

// Infinities and NaN leave first because Shortest can't take them. 'g' and 'G' are resolved to one
// of the two layouts before anything is written, and any other letter besides 'e' and 'E' gets the
// plain layout.
std::string FormatFloat(double v, char fmt, int bits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  ShortestDecimal d = Shortest(v, bits);
  // point counts from in front of the first digit, the printed exponent from behind it, hence the
  // difference of one.
  const int exp = d.point - 1;
  // Read before the next line replaces fmt, otherwise 'G' would lose its capital E.
  bool upper = fmt == 'E' || fmt == 'G';
  if (fmt == 'g' || fmt == 'G') fmt = exp < -4 || exp >= 6 ? 'e' : 'f';
  std::string out = d.negative ? "-" : "";
  if (fmt == 'e' || fmt == 'E') {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += upper ? 'E' : 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    // Pads to two exponent digits: 1e-7 gives "1e-07", while 1e100 keeps its three.
    if (a < 10) out += '0';
    out += std::to_string(a);
  } else if (d.point <= 0) {
    out += "0.";
    // For 0.05 the digits are "5" and point is -1, so one zero goes in between.
    out.append(static_cast<size_t>(-d.point), '0');
    out += d.digits;
  } else if (static_cast<size_t>(d.point) >= d.digits.size()) {
    out += d.digits;
    // For 1e20 the digit "1" with point 21 is followed by 20 zeros.
    out.append(static_cast<size_t>(d.point) - d.digits.size(), '0');
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.point));
  }
  return out;
}

}  // namespace base
