// Printf-style formatting with the verbs of Go programs (%v %s %d %q %x %f
// %t %c %U %p and their flags, width and precision), since the log lines and
// error texts of this tool follow that form. A format string given as a
// literal is checked at compile time against the argument types: a missing or
// extra argument, or a verb that does not fit its argument (%d of a string),
// does not compile. FormatArgs takes a format known only at run time and marks
// such faults in the text the way Go does ("%!d(string=x)", "%!s(MISSING)").
#pragma once

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <ranges>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/gofmt.h"

namespace robotlibs::log {

// One value handed to the formatter, reduced to the kind that decides which
// verbs apply to it.
struct Arg {
  enum class Kind : uint8_t { Bool, Int, Uint, Float, String, Pointer };

  Kind kind = Kind::String;
  const char* type = "string";  // Go's name of the type, for fault marks
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  bool f32 = false;  // a float: shortest form of 32 bits
  const void* p = nullptr;
  std::string s;
};

namespace detail {

template <class T>
concept Stringer = requires(const T& v) {
  { v.String() } -> std::convertible_to<std::string>;
};

template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};

template <class T>
concept TextLike = std::is_convertible_v<const T&, std::string_view>;

}  // namespace detail

// The kind a C++ type formats as. char counts as a one-character string,
// enums as their number; types with String(), exceptions, durations, ranges
// and streamable types format as the text of their default form.
template <class T>
constexpr Arg::Kind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return Arg::Kind::Bool;
  } else if constexpr (std::is_same_v<U, char>) {
    return Arg::Kind::String;
  } else if constexpr (std::is_enum_v<U>) {
    return std::is_signed_v<std::underlying_type_t<U>> ? Arg::Kind::Int : Arg::Kind::Uint;
  } else if constexpr (std::is_integral_v<U>) {
    return std::is_signed_v<U> ? Arg::Kind::Int : Arg::Kind::Uint;
  } else if constexpr (std::is_floating_point_v<U>) {
    return Arg::Kind::Float;
  } else if constexpr (detail::TextLike<std::decay_t<U>> || detail::TextLike<U>) {
    return Arg::Kind::String;
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    return Arg::Kind::Pointer;
  } else {
    return Arg::Kind::String;
  }
}

template <class T>
Arg MakeArg(const T& v);

// The default (%v) text of one value.
std::string FormatValue(const Arg& arg);

namespace detail {

template <class T>
constexpr const char* IntTypeName() {
  if constexpr (std::is_signed_v<T>) {
    switch (sizeof(T)) {
      case 1:
        return "int8";
      case 2:
        return "int16";
      case 4:
        return "int";
      default:
        return "int64";
    }
  } else {
    switch (sizeof(T)) {
      case 1:
        return "uint8";
      case 2:
        return "uint16";
      case 4:
        return "uint";
      default:
        return "uint64";
    }
  }
}

// The default (%v) text of a value that formats as text.
template <class U>
std::string DefaultText(const U& v) {
  if constexpr (Stringer<U>) {
    return std::string(v.String());
  } else if constexpr (std::is_base_of_v<std::exception, U>) {
    return v.what();
  } else if constexpr (IsDuration<U>::value) {
    return base::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(v));
  } else if constexpr (std::ranges::input_range<U>) {
    std::string out = "[";
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ' ';
      first = false;
      out += FormatValue(MakeArg(e));
    }
    return out + "]";
  } else if constexpr (Streamable<U>) {
    std::ostringstream os;
    os << v;
    return os.str();
  } else {
    static_assert(Streamable<U>, "type cannot be formatted: give it String() or operator<<");
    return {};
  }
}

}  // namespace detail

template <class T>
Arg MakeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  Arg a;
  a.kind = KindOf<U>();
  if constexpr (std::is_same_v<U, bool>) {
    a.type = "bool";
    a.b = v;
  } else if constexpr (std::is_same_v<U, char>) {
    a.s = std::string(1, v);
  } else if constexpr (std::is_enum_v<U>) {
    using I = std::underlying_type_t<U>;
    a.type = detail::IntTypeName<I>();
    if constexpr (std::is_signed_v<I>) {
      a.i = static_cast<int64_t>(v);
    } else {
      a.u = static_cast<uint64_t>(v);
    }
  } else if constexpr (std::is_integral_v<U>) {
    a.type = detail::IntTypeName<U>();
    if constexpr (std::is_signed_v<U>) {
      a.i = v;
    } else {
      a.u = v;
    }
  } else if constexpr (std::is_floating_point_v<U>) {
    a.f32 = std::is_same_v<U, float>;
    a.type = a.f32 ? "float32" : "float64";
    a.f = static_cast<double>(v);
  } else if constexpr (std::is_same_v<std::decay_t<U>, const char*> ||
                       std::is_same_v<std::decay_t<U>, char*>) {
    const char* c = v;
    if (c) a.s = c;
  } else if constexpr (detail::TextLike<U>) {
    a.s = std::string(std::string_view(v));
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    a.type = "pointer";
    a.p = v;
  } else {
    a.s = detail::DefaultText(v);
  }
  return a;
}

// Formats with a format string known only at run time.
std::string FormatArgs(std::string_view format, std::span<const Arg> args);

// The default texts of the values joined by single spaces (Go's Sprintln
// without its newline).
std::string JoinArgs(std::span<const Arg> args);

namespace detail {

// Called only during constant evaluation of a bad format: the compiler then
// reports the call, whose name says what is wrong.
void format_string_has_more_verbs_than_arguments();
void format_string_has_more_arguments_than_verbs();
void format_verb_does_not_fit_its_argument();
void format_verb_unknown_or_incomplete();

struct Spec {
  bool minus = false, plus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int prec = -1;
  char verb = 0;  // 0: the format ended before a verb
};

// Reads flags, width, precision and verb after a '%' at f[i]; returns the
// index after the verb.
constexpr size_t ParseSpec(std::string_view f, size_t i, Spec& s) {
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (c == '-') {
      s.minus = true, s.zero = false;
    } else if (c == '+') {
      s.plus = true;
    } else if (c == '#') {
      s.sharp = true;
    } else if (c == ' ') {
      s.space = true;
    } else if (c == '0') {
      s.zero = !s.minus;
    } else {
      break;
    }
  }
  if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    s.width = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') s.width = s.width * 10 + (f[i++] - '0');
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    s.prec = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') s.prec = s.prec * 10 + (f[i++] - '0');
  }
  if (i < f.size()) s.verb = f[i++];
  return i;
}

constexpr bool VerbFits(char verb, Arg::Kind kind) {
  std::string_view verbs;
  switch (kind) {
    case Arg::Kind::Bool:
      verbs = "vt";
      break;
    case Arg::Kind::Int:
    case Arg::Kind::Uint:
      verbs = "vdboOxXcqU";
      break;
    case Arg::Kind::Float:
      verbs = "veEfFgG";
      break;
    case Arg::Kind::String:
      verbs = "vsqxX";
      break;
    case Arg::Kind::Pointer:
      verbs = "vp";
      break;
  }
  return verbs.find(verb) != std::string_view::npos;
}

template <Arg::Kind... Kinds>
consteval void CheckFormat(std::string_view f) {
  constexpr std::array<Arg::Kind, sizeof...(Kinds)> kinds{Kinds...};
  size_t n = 0;
  for (size_t i = 0; i < f.size();) {
    if (f[i++] != '%') continue;
    Spec s;
    i = ParseSpec(f, i, s);
    if (s.verb == 0) format_verb_unknown_or_incomplete();
    if (s.verb == '%') continue;
    if (std::string_view("vtdboOxXcqUeEfFgGsp").find(s.verb) == std::string_view::npos) {
      format_verb_unknown_or_incomplete();
    }
    if (n >= kinds.size()) format_string_has_more_verbs_than_arguments();
    if (!VerbFits(s.verb, kinds[n])) format_verb_does_not_fit_its_argument();
    ++n;
  }
  if (n != kinds.size()) format_string_has_more_arguments_than_verbs();
}

}  // namespace detail

// A format string checked against the argument types at compile time.
template <class... Args>
struct FormatString {
  std::string_view text;

  consteval FormatString(const char* s) : text(s) {  // NOLINT: implicit on purpose
    detail::CheckFormat<KindOf<Args>()...>(text);
  }
};

template <class... Args>
std::string Sprintf(FormatString<std::type_identity_t<Args>...> format, const Args&... args) {
  const std::array<Arg, sizeof...(Args)> list{MakeArg(args)...};
  return FormatArgs(format.text, list);
}

}  // namespace robotlibs::log
