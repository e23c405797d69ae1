/*
 * Checks the JSON to YAML conversion by comparing whole output texts and exact error messages.
 * Tables of input and expected result cover layout, key order, number form and the choice of
 * quoting, then the input that is refused. Larger inputs are generated in code to reach the
 * nesting limit and to load the key sort. A last test passes documents through both conversions
 * and expects the starting text back.
 */
#include "cli/config_manage/convert.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/gojson.h"

namespace cli::config_manage {
namespace {

TEST(JsonToYaml, BlockStyleWithFourSpacesAndShortNumbers) {
  struct Case {
    const char* name;
    std::string json, yaml;
  };
  // In the expected texts, keys follow the natural order, not the input: "B" comes before "a" by
  // code point, "x9" before "x010" because 010 counts as 10, and the empty key before all others.
  // Inside a list, mapping entries align two columns after the dash.
  const Case cases[] = {
      {"null", "null", "null\n"},
      {"empty object", "{}", "{}\n"},
      {"numbers", R"({"a":1000000,"b":42,"c":0.25,"d":1.5e-05,"e":123456,"f":3.0,"g":-0.0001,"h":1e21})",
       "a: 1e+06\nb: 42\nc: 0.25\nd: 1.5e-05\ne: 123456\nf: 3\ng: -0.0001\nh: 1e+21\n"},
      {"natural key order", R"({"key10":1,"key2":2,"key1":3,"a":4,"B":5})",
       "B: 5\na: 4\nkey1: 3\nkey2: 2\nkey10: 1\n"},
      {"digit runs of any length", R"({"a10000000000000000000":1,"a20":2,"a3":3,"a99999999999999999999":4,"a100000000000000000000":5})",
       "a3: 3\na20: 2\na10000000000000000000: 1\na99999999999999999999: 4\na100000000000000000000: 5\n"},
      {"leading zeros", R"({"x010":1,"x9":2,"x0":3,"x00":4,"v1.010":5,"v1.9":6})",
       "v1.9: 6\nv1.010: 5\nx0: 3\nx00: 4\nx9: 2\nx010: 1\n"},
      {"nesting", R"({"a":{"b":{"c":true}},"l":[1,"x",null],"e":{},"s":[]})",
       "a:\n    b:\n        c: true\ne: {}\nl:\n    - 1\n    - x\n    - null\ns: []\n"},
      {"mappings and lists in lists", R"({"l":[{"name":"a","v":{"x":1}},[1,2],{"m":[3]}]})",
       "l:\n    - name: a\n      v:\n        x: 1\n    - - 1\n      - 2\n    - m:\n        - 3\n"},
      {"top-level list", R"([1,{"a":2}])", "- 1\n- a: 2\n"},
      {"strings that would read back otherwise", R"({"a":"yes","b":"1","c":"null","d":"","e":"true","f":"1.5","g":"~","h":"0x10"})",
       "a: \"yes\"\nb: \"1\"\nc: \"null\"\nd: \"\"\ne: \"true\"\nf: \"1.5\"\ng: \"~\"\nh: \"0x10\"\n"},
      {"strings with indicators", R"({"a":" lead","b":"x: y","c":"#hash","d":"a #b","e":"it's","f":"- x","g":"trail ","h":"plain text","i":"a:b"})",
       "a: ' lead'\nb: 'x: y'\nc: '#hash'\nd: 'a #b'\ne: it's\nf: '- x'\ng: 'trail '\nh: plain text\ni: a:b\n"},
      {"control characters", R"({"t":"a\tb","q":"say \"hi\"\u0001"})",
       "q: \"say \\\"hi\\\"\\x01\"\nt: \"a\\tb\"\n"},
      {"multi-line strings", R"({"a":"one\ntwo","b":"one\n","c":"x\n\ny\n\n"})",
       "a: |-\n    one\n    two\nb: |\n    one\nc: |+\n    x\n\n    y\n\n"},
      {"unicode", R"({"名字":"机器人","z":"é"})", "z: é\n名字: 机器人\n"},
      {"quoted keys", R"({"1":"a","":"b","x y":"c"})", "\"\": b\n\"1\": a\nx y: c\n"},
  };
  for (const auto& c : cases) {
    // The row's name is printed on a mismatch, as the texts alone would not show which case
    // failed.
    EXPECT_EQ(jsonToYamlBytes(c.json), c.yaml) << c.name;
  }
}

TEST(JsonToYaml, RefusesWhatIsNotJson) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"{x}", "invalid character 'x' at offset 1"},
  };
  for (const auto& [in, err] : cases) {
    try {
      jsonToYamlBytes(in);
      // Reached only when nothing was thrown; without it, input that is wrongly accepted would
      // pass the test unnoticed.
      ADD_FAILURE() << in << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), err) << in;
    }
  }
}

std::string Nested(int depth, const std::string& inner = "1") {
  // Nested(2) gives "[[1]]".
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

// A stored value is whatever the service answers: nesting and numbers that a
// tree cannot hold end in the decoder's error, never a crash or an escape.
TEST(JsonToYaml, RefusesWhatATreeCannotHold) {
  // The rows sit on both sides of the limit's edge: one array too many, and exactly kMaxDepth
  // arrays inside an object, which itself takes up a level. The two numbers are too large for a
  // double.
  const std::pair<std::string, std::string> cases[] = {
      {Nested(100000), "exceeded max depth"},
      {Nested(base::gojson::kMaxDepth + 1), "exceeded max depth"},
      {"{\"a\":" + Nested(base::gojson::kMaxDepth) + "}", "exceeded max depth"},
      {"{\"a\":1e400}", "json: cannot unmarshal number 1e400 into Go value of type float64"},
      {"[-1E+999]", "json: cannot unmarshal number -1E+999 into Go value of type float64"},
  };
  for (const auto& [in, err] : cases) {
    try {
      jsonToYamlBytes(in);
      // Only the first 40 characters are shown, since the nested inputs can be 200,001 bytes long.
      ADD_FAILURE() << in.substr(0, 40) << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), err) << in.substr(0, 40);
    }
  }
  // As deep as the decoder allows still converts.
  std::string dashes;
  // A list that is the first item of a list starts on the same line, so each level adds one "- ":
  // two levels print as "- - 1".
  for (int i = 0; i < base::gojson::kMaxDepth; ++i) dashes += "- ";
  EXPECT_EQ(jsonToYamlBytes(Nested(base::gojson::kMaxDepth)), dashes + "1\n");
}

// Many keys sort in n log n: 50,000 of them print in a moment (pairwise
// insertion would take minutes here), in order.
TEST(JsonToYaml, ManyKeysInOrder) {
  std::string json = "{";
  // Counts down, so the input is in reverse of the expected order. Only the first key, k50000,
  // goes without a leading comma.
  for (int i = 50000; i > 0; --i) json += (i == 50000 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
  json += "}";
  std::string yaml = jsonToYamlBytes(json);
  std::string want;
  for (int i = 1; i <= 50000; ++i) want += "k" + std::to_string(i) + ": 0\n";
  // Compares with == so that a failure prints 100 characters and not two texts of 50,000 lines.
  EXPECT_TRUE(yaml == want) << yaml.substr(0, 100);
}

// What one conversion writes, the other reads back unchanged.
TEST(Conversions, RoundTrip) {
  // The result is compared with the input itself, so these must already be in the form
  // yamlToJsonBytes writes: compact, keys in byte order ("k10" before "k2"), and numbers such as
  // -1e-7 in its spelling.
  const std::string docs[] = {
      R"({"a":{"b":[1,2.5,"x: y","yes",""],"c":null},"d":"line\nnext","k10":1,"k2":"#","u":"机器人"})",
      R"({"deep":[[{"a":[{"b":"c"}]}]],"n":-1e-7,"s":" x "})",
  };
  for (const auto& d : docs) {
    EXPECT_EQ(yamlToJsonBytes(jsonToYamlBytes(d)), d) << jsonToYamlBytes(d);
  }
}

}  // namespace
}  // namespace cli::config_manage
