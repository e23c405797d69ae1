/*
 * Pins the exact text Writer produces, byte for byte. Two helpers run one string or one double
 * through a fresh Writer, and tables of cases feed them. The later tests chain calls on a single
 * Writer to check its separators, then hand it whole nlohmann trees. Values that have no JSON form
 * must raise base::Error.
 */
#include "base/gojson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base::gojson {
namespace {

std::string JsonText(std::string_view s) { return Writer().String(s).Text(); }
std::string JsonNumber(double v) { return Writer().Float(v).Text(); }

TEST(JsonWriter, StringsAsGoEscapesThem) {
  // Inputs are std::string so that the control-character row can hold a zero byte; its explicit
  // length of 4 keeps the text from ending there. In that row 0x7f comes out unchanged, while the
  // bytes below 0x20 are escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"back\\slash", R"("back\\slash")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"é机\U0001F600", "\"é机\U0001F600\""},
      // Invalid UTF-8: each byte that starts no character is one U+FFFD.
      {"\xff", R"("\ufffd")"},
      {"\xe6\x9c", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate
      {"", R"("")"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(JsonText(in), want) << in;
}

// Go's JSON number: an exponent only below 1e-6 or from 1e21 on, and then
// without the exponent's leading zero.
TEST(JsonWriter, FloatsInGoJsonForm) {
  // Rows sit on both sides of each switch: 1e-6 stays plain but 1e-7 takes an exponent, and
  // 9.999999999999999e20 stays plain but 1e21 does not.
  const std::pair<double, std::string> cases[] = {
      {-10.0, "-10"},
      {0.05, "0.05"},
      {1.5, "1.5"},
      {0, "0"},
      {-0.0, "-0"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-9, "-2.5e-9"},
      {1e-100, "1e-100"},
      {5e-324, "5e-324"},
      {9.999999999999999e20, "999999999999999900000"},
      {1e21, "1e+21"},
      {2e21, "2e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      // The shortest digits, then zeros, as Go writes large numbers.
      {123456789012345678901.0, "123456789012345680000"},
      {std::ldexp(1.0, 62), "4611686018427388000"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(JsonNumber(v), want) << want;
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, std::string> refused[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {inf, "json: unsupported value: +Inf"},
      {-inf, "json: unsupported value: -Inf"},
  };
  for (const auto& [v, want] : refused) {
    // Caught by hand because the message is compared too. ADD_FAILURE is reached only if nothing
    // was thrown, and the loop then still tries the remaining values.
    try {
      JsonNumber(v);
      ADD_FAILURE() << want;
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), want);
    }
  }
}

TEST(JsonWriter, CommasBetweenValuesAtEveryLevel) {
  Writer w;
  w.BeginObject();
  // An empty container still counts as a member, so the key after it needs a comma.
  w.Key("a").BeginArray().EndArray();
  w.Key("b").BeginObject().EndObject();
  w.Key("c").BeginArray();
  w.Int(-1).Uint(18446744073709551615u).Bool(true).Bool(false).Null();
  w.BeginObject().Key("d").String("e").Key("f").Float(0.5).EndObject();
  w.BeginArray().BeginArray().EndArray().EndArray();
  w.EndArray();
  w.Key("<").Int(0);
  w.EndObject();
  EXPECT_EQ(
      w.Text(),
      R"({"a":[],"b":{},"c":[-1,18446744073709551615,true,false,null,{"d":"e","f":0.5},[[]]],)"
      R"("\u003c":0})");
}

// A parsed tree: a map's members in byte order, a record's as they came.
TEST(JsonWriter, TreesInTheirOwnMemberOrder) {
  auto sorted = nlohmann::json::parse(R"({"b":1,"a":[1.5,"x",null,{"z":true,"y":-2}],"c":{}})");
  EXPECT_EQ(Writer().Value(sorted).Text(),
            R"({"a":[1.5,"x",null,{"y":-2,"z":true}],"b":1,"c":{}})");
  // The integer is 2^64-1, beyond the signed range, and must keep all its digits.
  auto ordered = nlohmann::ordered_json::parse(R"({"b":1,"a":1e-7,"c":18446744073709551615})");
  EXPECT_EQ(Writer().Value(ordered).Text(), R"({"b":1,"a":1e-7,"c":18446744073709551615})");
  EXPECT_EQ(Writer().Value(nlohmann::json()).Text(), "null");
  EXPECT_THROW(Writer().Value(nlohmann::json::binary({1, 2})), base::Error);
}

}  // namespace
}  // namespace base::gojson
