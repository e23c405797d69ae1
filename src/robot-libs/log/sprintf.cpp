/*
 * Turns a printf-style format and a list of Arg values into text. FormatArgs copies literal text,
 * parses each directive into a Spec and hands it with the next Arg to FormatOne, which picks a
 * formatter by the argument's kind. The formatters append to the caller's string and leave the
 * width to Pad or PadSpaces, apart from zeros that must follow a sign. Faults become marks in the
 * output, not errors. FormatValue takes the same path with a bare %v, and JoinArgs and the fault
 * marks are built on it.
 */
#include "robot-libs/log/sprintf.h"

#include <cmath>
#include <cstdio>

#include "base/strconv.h"

namespace robotlibs::log {

namespace {

using detail::Spec;

// Go's strconv.IsPrint, close enough for the runes that reach %#U: controls,
// spaces other than ' ', format characters and non-characters are not.
bool IsPrint(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0) || r == 0xAD) return false;
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
  if ((r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF) return false;
  if ((r >= 0xD800 && r <= 0xDFFF) || (r >= 0xE000 && r <= 0xF8FF)) return false;
  // The mask catches the last two code points of each plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((r & 0xFFFE) == 0xFFFE || r >= 0xF0000) return false;
  return true;
}

// Pads to the width: spaces, or zeros on the left when the 0 flag is set.
void Pad(std::string& out, const Spec& s, std::string_view text) {
  // Width counts runes, not bytes: "日本" is six bytes but two runes, so %5s adds three spaces.
  size_t runes = base::RuneCount(text);
  // An unset width is -1; testing for > 0 first keeps it from becoming a huge size_t in the cast.
  size_t fill = s.width > 0 && static_cast<size_t>(s.width) > runes ? s.width - runes : 0;
  if (s.minus) {
    out += text;
    out.append(fill, ' ');
  } else {
    out.append(fill, s.zero ? '0' : ' ');
    out += text;
  }
}

// For text that zeros would spoil or that already has them. The Spec is taken by value, so
// clearing the flag does not reach the caller.
void PadSpaces(std::string& out, Spec s, std::string_view text) {
  s.zero = false;
  Pad(out, s, text);
}

// Builds the number from right to left: digits, precision zeros, base prefix, then sign. Magnitude
// and sign come apart so that the lowest int64_t, whose magnitude does not fit in int64_t, still
// prints.
void FormatInteger(std::string& out, Spec s, uint64_t magnitude, bool negative) {
  int base = 10;
  const char* digits = "0123456789abcdefx";
  switch (s.verb) {
    case 'b':
      base = 2;
      break;
    case 'o':
    case 'O':
      base = 8;
      break;
    case 'x':
      base = 16;
      break;
    case 'X':
      base = 16;
      digits = "0123456789ABCDEFX";
      break;
    default:
      break;
  }
  std::string num;
  // Zero yields no digits here; the default precision of 1 supplies its "0" below.
  for (uint64_t v = magnitude; v != 0; v /= base) num.insert(num.begin(), digits[v % base]);
  int prec = s.prec;
  if (prec < 0) {
    prec = 1;
    // Zero padding counts as precision, leaving room for the sign.
    if (s.zero && s.width > 0 && !s.minus) {
      // %05d of -42: precision 5 drops to 4, the digits become "0042", and the sign makes "-0042".
      // A base prefix is not counted, so %#06x of 255 is "0x0000ff".
      prec = s.width;
      if (negative || s.plus || s.space) --prec;
    }
  }
  if (num.size() < static_cast<size_t>(prec)) num.insert(0, prec - num.size(), '0');
  if (s.sharp) {
    if (base == 2) num.insert(0, "0b");
    // The octal mark is a single leading zero, skipped if precision has already put one there.
    if (base == 8 && num[0] != '0') num.insert(0, "0");
    if (base == 16) num.insert(0, s.verb == 'X' ? "0X" : "0x");
  }
  if (s.verb == 'O') num.insert(0, "0o");
  if (negative) {
    num.insert(0, "-");
  } else if (s.plus) {
    num.insert(0, "+");
  } else if (s.space) {
    num.insert(0, " ");
  }
  PadSpaces(out, s, num);
}

// Values beyond Unicode and surrogates, which have no valid UTF-8 form, become U+FFFD.
std::string RuneText(uint64_t v) {
  std::string r;
  base::AppendRune(r,
                 v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? 0xFFFD : static_cast<char32_t>(v));
  return r;
}

void FormatUnicode(std::string& out, const Spec& s, uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "U+%04llX", static_cast<unsigned long long>(v));
  std::string text = buf;
  // The range check must come before the cast, which would drop the upper 32 bits and could turn a
  // huge value into a printable rune.
  if (s.sharp && v <= 0x10FFFF && IsPrint(static_cast<char32_t>(v))) {
    text += " '";
    base::AppendRune(text, static_cast<char32_t>(v));
    text += '\'';
  }
  PadSpaces(out, s, text);
}

void FormatIntegerArg(std::string& out, const Spec& s, const Arg& a) {
  bool negative = a.kind == Arg::Kind::Int && a.i < 0;
  // Runes see the two's complement bits, so a negative number is no rune.
  uint64_t bits = a.kind == Arg::Kind::Uint ? a.u : static_cast<uint64_t>(a.i);
  switch (s.verb) {
    case 'c':
      Pad(out, s, RuneText(bits));
      return;
    case 'q': {
      bool valid = bits <= 0x10FFFF && !(bits >= 0xD800 && bits <= 0xDFFF);
      Pad(out, s, base::QuoteRune(valid ? static_cast<char32_t>(bits) : 0xFFFD));
      return;
    }
    case 'U':
      FormatUnicode(out, s, bits);
      return;
    default:
      // Unsigned negation gives the magnitude without signed overflow: for the lowest int64_t, 0 -
      // 2^63 wraps to 2^63.
      FormatInteger(out, s, negative ? 0 - bits : bits, negative);
      return;
  }
}

// Finite numbers first get an explicit sign, so the later steps can rely on num[0] being the sign
// and num[1] the first digit or letter. A plus nobody asked for is dropped at the end.
void FormatFloat(std::string& out, const Spec& s, const Arg& a) {
  std::string num;
  if (std::isinf(a.f)) {
    num = a.f > 0 ? "+Inf" : "-Inf";
  } else if (std::isnan(a.f)) {
    num = "+NaN";
  } else if ((s.verb == 'v' || s.verb == 'g' || s.verb == 'G') && s.prec < 0) {
    // f32 matters because the value was widened: 0.1f printed as a double would show
    // 0.10000000149011612.
    num = base::FormatFloat(a.f, s.verb == 'G' ? 'G' : 'g', a.f32 ? 32 : 64);
  } else {
    char fmt[8] = {'%', '.', '*', s.verb == 'F' ? 'f' : s.verb, 0};
    int prec = s.prec < 0 ? 6 : s.prec;
    // The first call only measures. The buffer then needs one more byte for the terminator, which
    // the last resize cuts off.
    int n = std::snprintf(nullptr, 0, fmt, prec, a.f);
    num.resize(static_cast<size_t>(n) + 1);
    std::snprintf(num.data(), num.size(), fmt, prec, a.f);
    num.resize(static_cast<size_t>(n));
  }
  if (num[0] != '-' && num[0] != '+') num.insert(0, "+");
  if (s.space && num[0] == '+' && !s.plus) num[0] = ' ';
  if (num[1] == 'I' || num[1] == 'N') {
    // Infinity keeps its plus even without the flag, while NaN shows a sign only on request. Both
    // are padded with spaces even under the 0 flag.
    if (num[1] == 'N' && !s.space && !s.plus) num.erase(0, 1);
    PadSpaces(out, s, num);
    return;
  }
  if (s.plus || num[0] != '+') {
    // The sign goes before zero padding.
    if (s.zero && s.width > 0 && static_cast<size_t>(s.width) > num.size()) {
      // %08.3f of -3.14159: "-3.142" has six characters, so two zeros go after the sign, giving
      // "-003.142".
      out += num[0];
      out.append(s.width - num.size(), '0');
      out.append(num, 1);
      return;
    }
    Pad(out, s, num);
    return;
  }
  Pad(out, s, std::string_view(num).substr(1));
}

// Precision cuts the text before it is quoted or turned into hex, so the quotes and escapes do not
// count against it.
void FormatString(std::string& out, const Spec& s, std::string_view text) {
  if (s.prec >= 0) {
    size_t i = 0;
    for (int n = 0; n < s.prec && i < text.size(); ++n) {
      size_t len;
      base::DecodeRune(text, i, len);
      // Stepping by the decoded length keeps the cut on a rune boundary: %.2s of "日本語" keeps six
      // bytes.
      i += len;
    }
    text = text.substr(0, i);
  }
  switch (s.verb) {
    case 'q':
      Pad(out, s, base::Quote(text));
      return;
    case 'x':
    case 'X': {
      const char* hex = s.verb == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
      std::string h;
      // The bytes are read as unsigned so that those from 0x80 up do not give a negative index.
      for (unsigned char c : text) {
        h += hex[c >> 4];
        h += hex[c & 0xF];
      }
      Pad(out, s, h);
      return;
    }
    default:
      Pad(out, s, text);
      return;
  }
}

void FormatPointer(std::string& out, const Spec& s, const void* p) {
  // Only %v shows a null pointer as "<nil>"; %p goes on and prints "0x0".
  if (s.verb == 'v' && p == nullptr) {
    PadSpaces(out, s, "<nil>");
    return;
  }
  Spec hex = s;
  hex.verb = 'x';
  hex.sharp = true;
  FormatInteger(out, hex, reinterpret_cast<uintptr_t>(p), false);
}

// Reads just the Arg field that belongs to its kind. It does not check the verb: a bool, for one,
// prints the same under whatever verb is given, so FormatArgs tests VerbFits first.
void FormatOne(std::string& out, const Spec& s, const Arg& a) {
  switch (a.kind) {
    case Arg::Kind::Bool:
      Pad(out, s, a.b ? "true" : "false");
      return;
    case Arg::Kind::Int:
    case Arg::Kind::Uint:
      FormatIntegerArg(out, s, a);
      return;
    case Arg::Kind::Float:
      FormatFloat(out, s, a);
      return;
    case Arg::Kind::String:
      FormatString(out, s, a.s);
      return;
    case Arg::Kind::Pointer:
      FormatPointer(out, s, a.p);
      return;
  }
}

void AppendTyped(std::string& out, const Arg& a) {
  out += a.type;
  out += '=';
  out += FormatValue(a);
}

}  // namespace

std::string FormatValue(const Arg& arg) {
  std::string out;
  Spec s;
  // The verb has to be set: with the default 0, a null pointer would miss "<nil>" and a float
  // would miss its shortest form.
  s.verb = 'v';
  FormatOne(out, s, arg);
  return out;
}

// next counts the arguments used. "%%" and a missing argument leave it alone, but a verb that does
// not fit still uses up its argument, so later verbs stay in step.
std::string FormatArgs(std::string_view f, std::span<const Arg> args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < f.size();) {
    size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) pct = f.size();
    out.append(f, i, pct - i);
    i = pct;
    if (i >= f.size()) break;
    Spec s;
    i = detail::ParseSpec(f, i + 1, s);
    // Ends the scan but not the function, so unused arguments are still reported after the mark.
    if (s.verb == 0) {
      out += "%!(NOVERB)";
      break;
    }
    if (s.verb == '%') {
      out += '%';
      continue;
    }
    std::string verb(1, s.verb);
    // ParseSpec takes a single byte as the verb. For a multi-byte rune, i - 1 is its first byte;
    // the whole rune goes into the mark and i skips the rest, so no stray bytes are copied as
    // text.
    if (static_cast<unsigned char>(s.verb) >= 0x80) {
      size_t len;
      base::DecodeRune(f, i - 1, len);
      verb = std::string(f.substr(i - 1, len));
      i += len - 1;
    }
    if (next >= args.size()) {
      out += "%!" + verb + "(MISSING)";
      continue;
    }
    const Arg& a = args[next++];
    if (!detail::VerbFits(s.verb, a.kind) || verb.size() > 1) {
      out += "%!" + verb + "(";
      AppendTyped(out, a);
      out += ')';
      continue;
    }
    FormatOne(out, s, a);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      AppendTyped(out, args[k]);
    }
    out += ')';
  }
  return out;
}

std::string JoinArgs(std::span<const Arg> args) {
  std::string out;
  for (size_t k = 0; k < args.size(); ++k) {
    if (k > 0) out += ' ';
    out += FormatValue(args[k]);
  }
  return out;
}

}  // namespace robotlibs::log
