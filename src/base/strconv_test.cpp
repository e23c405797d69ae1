/*
 * Checks the parsers and float formatting against literal expected values and error texts. Most
 * tests walk a table whose rows give an input and either a value or a message, with an empty
 * message standing for success. The formatting tests cover the two-argument shorthand first, then
 * the layouts by letter and width, and last the digits underneath them by reading them back with
 * strtod.
 */
#include "base/strconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace base {
namespace {

TEST(ParseInt, AcceptsGoSyntaxAndReportsGoErrors) {
  struct Case {
    const char* in;
    int bits;
    std::optional<int64_t> want;
    const char* err;
  };
  // The rows around 2147483648 probe both ends of the 32-bit range, and 99999999999 appears twice
  // to show that bits alone decides. "0x_1F" is 1 * 16 + 15 = 31, while "1_000" fails because it
  // has no base prefix.
  const Case cases[] = {
      {"42", 32, 42, ""},
      {"-7", 32, -7, ""},
      {"+7", 32, 7, ""},
      {"0x1F", 32, 31, ""},
      {"0o17", 32, 15, ""},
      {"017", 32, 15, ""},
      {"0b101", 32, 5, ""},
      {"1_000", 32, std::nullopt, "strconv.ParseInt: parsing \"1_000\": invalid syntax"},
      {"0x_1F", 32, 31, ""},
      {"2147483647", 32, 2147483647, ""},
      {"-2147483648", 32, -2147483648LL, ""},
      {"2147483648", 32, std::nullopt, "strconv.ParseInt: parsing \"2147483648\": value out of range"},
      {"99999999999", 32, std::nullopt,
       "strconv.ParseInt: parsing \"99999999999\": value out of range"},
      {"99999999999", 64, 99999999999LL, ""},
      {"x", 32, std::nullopt, "strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"", 32, std::nullopt, "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"1.5", 64, std::nullopt, "strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {" 1", 64, std::nullopt, "strconv.ParseInt: parsing \" 1\": invalid syntax"},
  };
  for (const auto& c : cases) {
    // A new string for each row, because success leaves err alone and an older message would
    // otherwise still be there.
    std::string err;
    auto got = ParseInt(c.in, c.bits, err);
    EXPECT_EQ(got, c.want) << c.in;
    EXPECT_EQ(err, c.err) << c.in;
  }
}

TEST(ParseFloat, AcceptsGoSyntaxAndReportsGoErrors) {
  struct Case {
    const char* in;
    std::optional<double> want;
    const char* err;
  };
  const Case cases[] = {
      {"1.5", 1.5, ""},
      {"-0.25", -0.25, ""},
      {"1e3", 1000, ""},
      {".5", 0.5, ""},
      {"5.", 5, ""},
      {"0x1p-2", 0.25, ""},
      {"abc", std::nullopt, "strconv.ParseFloat: parsing \"abc\": invalid syntax"},
      {"1e", std::nullopt, "strconv.ParseFloat: parsing \"1e\": invalid syntax"},
      {"1e40", std::nullopt, "strconv.ParseFloat: parsing \"1e40\": value out of range"},
      {"", std::nullopt, "strconv.ParseFloat: parsing \"\": invalid syntax"},
  };
  for (const auto& c : cases) {
    std::string err;
    // All rows run at 32 bits, which is why 1e40 is out of range here though a double could hold
    // it.
    auto got = ParseFloat(c.in, 32, err);
    // ASSERT stops the test on a mismatch, so the value comparison below can rely on both sides
    // being present.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      // The result is a double holding a float's value, so the expected number is narrowed before
      // the two are compared.
      EXPECT_FLOAT_EQ(static_cast<float>(*got), static_cast<float>(*c.want)) << c.in;
    }
    EXPECT_EQ(err, c.err) << c.in;
  }
  std::string err;
  EXPECT_TRUE(std::isinf(*ParseFloat("-Inf", 32, err)));
}

TEST(ParseBool, GoSpellings) {
  std::string err;
  // The comparison is with the optional itself, so a refused spelling fails even in the loop that
  // expects false.
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_EQ(ParseBool(t, err), true);
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) {
    EXPECT_EQ(ParseBool(f, err), false);
  }
  EXPECT_EQ(ParseBool("yes", err), std::nullopt);
  EXPECT_EQ(err, "strconv.ParseBool: parsing \"yes\": invalid syntax");
}

TEST(ReadCSVRecord, QuotesKeepCommasInside) {
  struct Case {
    const char* in;
    std::vector<std::string> want;
    const char* err;
  };
  // Error columns count bytes from 1: the unterminated "\"ab" is three bytes long and fails at
  // column 4, just past its end. The last row shows that reading stops after the first record.
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}, ""},
      {"a", {"a"}, ""},
      {"\"a,b\",c", {"a,b", "c"}, ""},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}, ""},
      {"a,,b", {"a", "", "b"}, ""},
      {"a,", {"a", ""}, ""},
      {" a , b", {" a ", " b"}, ""},
      {"a\"b", {}, "parse error on line 1, column 2: bare \" in non-quoted-field"},
      {"\"ab", {}, "parse error on line 1, column 4: extraneous or missing \" in quoted-field"},
      {"\"a\"b", {}, "parse error on line 1, column 4: extraneous or missing \" in quoted-field"},
      {"a\nb", {"a"}, ""},
  };
  for (const auto& c : cases) {
    std::string err;
    auto got = ReadCSVRecord(c.in, err);
    EXPECT_EQ(err, c.err) << c.in;
    // Failing rows have nothing more to compare. A row that should succeed but doesn't is already
    // caught by the err check above.
    if (got) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

// These calls give no format letter, so they use the overload that fills in 'g'.
TEST(FormatFloat, ShortestGoForm) {
  EXPECT_EQ(FormatFloat(1e6, 64), "1e+06");
  EXPECT_EQ(FormatFloat(1.5e-5, 64), "1.5e-05");
  EXPECT_EQ(FormatFloat(0.25, 64), "0.25");
  EXPECT_EQ(FormatFloat(123456, 64), "123456");
  EXPECT_EQ(FormatFloat(0, 64), "0");
  EXPECT_EQ(FormatFloat(0.1, 32), "0.1");
  EXPECT_EQ(FormatFloat(-2.5, 64), "-2.5");
}

// Every layout of the one shortest-digits routine: Go's 'g' (%v), 'e', 'f'
// and their capitals, for float64 and float32.
TEST(FormatFloat, EveryFormFromTheShortestDigits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    char fmt;
    int bits;
    // The 'g' rows straddle both limits: 999999 has exponent 5 and stays plain, 1e6 has 6 and
    // doesn't; 0.0001 has -4 and stays plain, 0.00001 has -5 and doesn't. The 0.3f row asks for 64
    // bits on purpose: a widened float needs many more digits to read back as that same double.
    const char* want;
  } cases[] = {
      {1e6, 'g', 64, "1e+06"},
      {999999, 'g', 64, "999999"},
      {123456789, 'g', 64, "1.23456789e+08"},
      {0.0001, 'g', 64, "0.0001"},
      {0.00001, 'g', 64, "1e-05"},
      {100, 'g', 64, "100"},
      {-0.0, 'g', 64, "-0"},
      {0.1 + 0.2, 'g', 64, "0.30000000000000004"},
      {1e21, 'g', 64, "1e+21"},
      {1e100, 'g', 64, "1e+100"},
      {5e-324, 'g', 64, "5e-324"},
      {1.7976931348623157e308, 'g', 64, "1.7976931348623157e+308"},
      // A power of two, whose lower neighbour is nearer: 16 digits suffice.
      {std::ldexp(1.0, -1017), 'g', 64, "7.120236347223045e-307"},
      {std::nan(""), 'g', 64, "NaN"},
      {inf, 'g', 64, "+Inf"},
      {-inf, 'g', 64, "-Inf"},
      {1e-7, 'G', 64, "1E-07"},
      {1.5, 'G', 64, "1.5"},
      // float32: the shortest digits of the narrowed value.
      {0.1f, 'g', 32, "0.1"},
      {16777216.0f, 'g', 32, "1.6777216e+07"},
      {3.4028235e38f, 'g', 32, "3.4028235e+38"},
      {std::ldexp(1.0f, -96), 'g', 32, "1.2621775e-29"},
      {0.3f, 'g', 64, "0.30000001192092896"},
      // 'e': two exponent digits at least.
      {1e-7, 'e', 64, "1e-07"},
      {2e21, 'e', 64, "2e+21"},
      {1.5, 'e', 64, "1.5e+00"},
      {0, 'e', 64, "0e+00"},
      {1.5e-300, 'e', 64, "1.5e-300"},
      {-1.25e10, 'E', 64, "-1.25E+10"},
      // 'f': the shortest digits, then zeros; never an exponent.
      {1e20, 'f', 64, "100000000000000000000"},
      {123456789012345678901.0, 'f', 64, "123456789012345680000"},
      {std::ldexp(1.0, 62), 'f', 64, "4611686018427388000"},
      {0.05, 'f', 64, "0.05"},
      {1e-7, 'f', 64, "0.0000001"},
      {-10, 'f', 64, "-10"},
      {0, 'f', 64, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.v, c.fmt, c.bits), c.want) << c.fmt << c.bits << " " << c.want;
  }
}

TEST(FormatFloat, ShortestDecimalReadsBack) {
  // Covers the smallest subnormal and the largest finite double besides everyday values. Zero is
  // kept out because its only digit is 0, which the trailing-zero check would reject.
  const double values[] = {0.1, 1e23, 5e-324, 1.7976931348623157e308, 123.456, 1 << 30};
  for (double v : values) {
    ShortestDecimal d = Shortest(v, 64);
    // Rebuilds the number from its definition: 123.456 has the digits "123456" and point 3, which
    // gives "0.123456e3".
    std::string text = (d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.point);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_NE(d.digits.back(), '0') << text;
  }
  // The sign of negative zero lives only in the flag, as the digits are the same for both zeros.
  ShortestDecimal zero = Shortest(-0.0, 64);
  EXPECT_TRUE(zero.negative);
  EXPECT_EQ(zero.digits, "0");
  // At 32 bits one digit is enough. At 64 bits the widened value would need the digits of
  // 0.10000000149011612.
  ShortestDecimal f = Shortest(0.1f, 32);
  EXPECT_EQ(f.digits, "1");
  EXPECT_EQ(f.point, 0);
}

}  // namespace
}  // namespace base
