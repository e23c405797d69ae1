/*
 * Checks the formatter by comparing finished strings with the expected ones. Most tests call
 * Sprintf, whose formats are also checked while this compiles; the fault marks are reached through
 * FormatArgs with hand-built Arg lists. The cases sit in tables that ExpectAll walks.
 */
#include "robot-libs/log/sprintf.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "base/error.h"

namespace robotlibs::log {
namespace {

// Has String() and no conversion to text or stream operator, so it can only be formatted through
// the String() branch of DefaultText.
struct Named {
  std::string String() const { return "named"; }
};

struct Case {
  std::string got;
  std::string want;
};

// EXPECT_EQ does not stop at a mismatch, so one run shows each failing case. The number printed is
// the zero-based position in the table.
void ExpectAll(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
  }
}

// The two limits cover the ends of the 64-bit range: the lowest int64_t has no positive
// counterpart, and the highest uint64_t must not pass through a signed type. uint8_t has to print
// as a number, since only plain char counts as text.
TEST(Sprintf, Integers) {
  ExpectAll({
      {Sprintf("%d", 42), "42"},
      {Sprintf("%v", -7), "-7"},
      {Sprintf("%5d|%-5d|", 42, 42), "   42|42   |"},
      {Sprintf("%05d", -42), "-0042"},
      {Sprintf("%+d % d", 5, 5), "+5  5"},
      {Sprintf("%.3d", 7), "007"},
      {Sprintf("%x %X %#x", 255, 255, 255), "ff FF 0xff"},
      {Sprintf("%x", -255), "-ff"},
      {Sprintf("%o %#o %O %b", 8, 8, 8, 5), "10 010 0o10 101"},
      {Sprintf("%d", std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {Sprintf("%d", std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {Sprintf("%v", uint8_t{200}), "200"},
  });
}

// Adding 0 to 'x' promotes it to int. A plain char would be a String argument, and %q would then
// put it in double quotes. U+000A is not printable, so %#U leaves out the quoted rune.
TEST(Sprintf, Runes) {
  ExpectAll({
      {Sprintf("%c", 0x4E2D), "中"},
      {Sprintf("%q", 'x' + 0), "'x'"},
      {Sprintf("%U", 0x67), "U+0067"},
      {Sprintf("%#U", 0x67), "U+0067 'g'"},
      {Sprintf("%#U", 0x0A), "U+000A"},
      {Sprintf("%#U", 0xC3), "U+00C3 'Ã'"},
      {Sprintf("%#U", 0x1F600), "U+1F600 '😀'"},
  });
}

// The %v cases sit on both sides of the switch to exponent form: 123456 and 0.0001 stay plain, 1e6
// and 0.00001 do not. Negative zero must keep its sign.
TEST(Sprintf, Floats) {
  ExpectAll({
      {Sprintf("%v", 1.5), "1.5"},
      {Sprintf("%v", 1.0), "1"},
      {Sprintf("%v", 123456.0), "123456"},
      {Sprintf("%v", 1e6), "1e+06"},
      {Sprintf("%v", 123456789.0), "1.23456789e+08"},
      {Sprintf("%v", 0.0001), "0.0001"},
      {Sprintf("%v", 0.00001), "1e-05"},
      {Sprintf("%v", 0.1f), "0.1"},
      {Sprintf("%v", -0.0), "-0"},
      {Sprintf("%g", 1e8), "1e+08"},
      {Sprintf("%.2f", 3.14159), "3.14"},
      {Sprintf("%f", 1.0), "1.000000"},
      {Sprintf("%e", 1234.5678), "1.234568e+03"},
      {Sprintf("%6.2f|%-6.1f|", 3.14159, 2.0), "  3.14|2.0   |"},
      {Sprintf("%08.3f", -3.14159), "-003.142"},
      {Sprintf("%+.1f", 2.0), "+2.0"},
      {Sprintf("%v %v", std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity()),
       "+Inf -Inf"},
      {Sprintf("%v", std::nan("")), "NaN"},
  });
}

TEST(Sprintf, TextsAndValues) {
  // The two null pointers differ: MakeArg turns a null char pointer into empty text, while a null
  // int pointer stays a Pointer and prints "<nil>".
  const char* none = nullptr;
  int* nothing = nullptr;
  ExpectAll({
      {Sprintf("%s", "abc"), "abc"},
      {Sprintf("%v", std::string("str")), "str"},
      {Sprintf("%s", std::string_view("view")), "view"},
      {Sprintf("%s", 'c'), "c"},
      {Sprintf("[%s]", none), "[]"},
      {Sprintf("%q", "a\"b\n"), "\"a\\\"b\\n\""},
      {Sprintf("%5s|%-5s|", "ab", "ab"), "   ab|ab   |"},
      {Sprintf("%5s|", "日本"), "   日本|"},
      {Sprintf("%.2s", "日本語"), "日本"},
      {Sprintf("%x", "hi"), "6869"},
      {Sprintf("%v %t", true, false), "true false"},
      {Sprintf("%v", base::Error("boom")), "boom"},
      {Sprintf("%v", std::chrono::milliseconds(1500)), "1.5s"},
      {Sprintf("%v", std::vector<int>{1, 2, 3}), "[1 2 3]"},
      {Sprintf("%s", Named{}), "named"},
      {Sprintf("%v", nothing), "<nil>"},
      {Sprintf("100%% %s", "done"), "100% done"},
      {Sprintf("no verbs"), "no verbs"},
  });
}

// Formats known only at run time mark their faults in the text.
TEST(FormatArgs, MarksFaultsLikeGo) {
  // Sprintf would refuse these formats at compile time, so the arguments are wrapped by hand. One
  // list is too short for "%s %s", the other too long for "%s".
  const std::vector<Arg> one{MakeArg("hi")};
  const std::vector<Arg> two{MakeArg("a"), MakeArg(1)};
  ExpectAll({
      {FormatArgs("%d", one), "%!d(string=hi)"},
      {FormatArgs("%s %s", one), "hi %!s(MISSING)"},
      {FormatArgs("%s", two), "a%!(EXTRA int=1)"},
      {FormatArgs("50%", {}), "50%!(NOVERB)"},
      {FormatArgs("%z", std::vector<Arg>{MakeArg(5)}), "%!z(int=5)"},
      {FormatArgs("%s", std::vector<Arg>{MakeArg(true)}), "%!s(bool=true)"},
  });
}

TEST(JoinArgs, SpacesBetweenEveryValue) {
  // Two of the neighbouring pairs mix a string and a number and one is all numbers; each gets a
  // space, whereas Go's Sprint adds one only between two non-strings.
  const std::vector<Arg> args{MakeArg("a"), MakeArg(1), MakeArg(2.5), MakeArg("b")};
  EXPECT_EQ(JoinArgs(args), "a 1 2.5 b");
  EXPECT_EQ(JoinArgs({}), "");
}

}  // namespace
}  // namespace robotlibs::log
