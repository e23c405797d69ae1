#include "base/strconv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace base {
namespace {

TEST(ParseInt, AcceptsGoSyntaxAndReportsGoErrors) {
  struct Case {
    const char* in;
    int bits;
    std::optional<int64_t> want;
    const char* err;
  };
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
    auto got = ParseFloat(c.in, 32, err);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.in;
    if (got) {
      EXPECT_FLOAT_EQ(static_cast<float>(*got), static_cast<float>(*c.want)) << c.in;
    }
    EXPECT_EQ(err, c.err) << c.in;
  }
  std::string err;
  EXPECT_TRUE(std::isinf(*ParseFloat("-Inf", 32, err)));
}

TEST(ParseBool, GoSpellings) {
  std::string err;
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
    if (got) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

TEST(FormatFloat, ShortestGoForm) {
  EXPECT_EQ(FormatFloat(1e6, 64), "1e+06");
  EXPECT_EQ(FormatFloat(1.5e-5, 64), "1.5e-05");
  EXPECT_EQ(FormatFloat(0.25, 64), "0.25");
  EXPECT_EQ(FormatFloat(123456, 64), "123456");
  EXPECT_EQ(FormatFloat(0, 64), "0");
  EXPECT_EQ(FormatFloat(0.1, 32), "0.1");
  EXPECT_EQ(FormatFloat(-2.5, 64), "-2.5");
}

}  // namespace
}  // namespace base
