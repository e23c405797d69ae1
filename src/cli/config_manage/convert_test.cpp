/*
 * Pins down the YAML-to-JSON and JSON-to-YAML conversions by comparing their output with exact
 * expected text, mostly from tables of cases run in a loop. Refusals are checked by calling the
 * converter inside a try block: a normal return records a failure and the loop moves on, while a
 * caught base::Error has its message compared. Size and depth limits are tested from both sides,
 * with input just past a bound and input that still fits. The tests share no state, so they can
 * run in any order, and the last one feeds one conversion's output into the other.
 */
#include "cli/config_manage/convert.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/gojson.h"

namespace cli::config_manage {
namespace {

TEST(YamlToJson, KeepsTypesSortsKeysAndEscapesLikeGo) {
  struct Case {
    const char* name;
    std::string yaml, json;
  };
  // Plain scalars get their type from their text, quoted or !!str ones stay strings.
  // 12345678901234567890 is above the int64 maximum, so the signed parse fails and the unsigned
  // one keeps all its digits; 1e3 matches only the float syntax and prints as 1000. In the merge
  // case, d already has its own y, so only x is copied from the alias and y stays 3.
  const Case cases[] = {
      {"empty document", "", "null"},
      {"comments only", "# nothing here\n  # still nothing\n", "null"},
      {"tilde top level", "~\n", "null"},
      {"keys in byte order", "b: 1\na: 2\nB: 3\n_: 4\n", R"({"B":3,"_":4,"a":2,"b":1})"},
      {"scalar types", "i: 42\nneg: -7\nf: 1.5\nexp: 1e3\nt: true\nF: False\nn: null\ne:\ns: hi\n",
       R"({"F":false,"e":null,"exp":1000,"f":1.5,"i":42,"n":null,"neg":-7,"s":"hi","t":true})"},
      {"hex, octal, underscores", "h: 0x1F\no: 0o17\nu: 1_000\n", R"({"h":31,"o":15,"u":1000})"},
      {"quoted stays text", "a: \"1\"\nb: 'true'\nc: \"null\"\nd: !!str 12\n",
       R"({"a":"1","b":"true","c":"null","d":"12"})"},
      {"old booleans are text", "y: yes\nn: no\no: on\n", R"({"n":"no","o":"on","y":"yes"})"},
      {"big and small numbers", "big: 12345678901234567890\nhuge: 1e300\nsmall: 0.0000001\nmax: 9223372036854775807\n",
       R"({"big":12345678901234567890,"huge":1e+300,"max":9223372036854775807,"small":1e-7})"},
      {"whole float prints without point", "f: 2.0\nz: -0.0\n", R"({"f":2,"z":-0})"},
      {"html characters", "a: <b>&c</b>\n", R"({"a":"\u003cb\u003e\u0026c\u003c/b\u003e"})"},
      {"control characters and quotes", "a: \"tab\\there \\\"q\\\" \\\\ \\x01\"\n",
       R"({"a":"tab\there \"q\" \\ \u0001"})"},
      {"unicode kept", "名字: 机器人\nemoji: \"\\U0001F600\"\nls: \"\\u2028\"\n",
       "{\"emoji\":\"\xF0\x9F\x98\x80\",\"ls\":\"\\u2028\",\"名字\":\"机器人\"}"},
      {"nesting", "a:\n  b:\n    - 1\n    - {c: d}\n    - [x, y]\n  e: {}\n  f: []\n",
       R"({"a":{"b":[1,{"c":"d"},["x","y"]],"e":{},"f":[]}})"},
      {"literal and folded blocks", "l: |\n  one\n  two\nf: >-\n  a\n  b\n",
       R"({"f":"a b","l":"one\ntwo\n"})"},
      {"special strings", "a: \"\"\nb: \" lead\"\nc: \"x: y\"\nd: \"#hash\"\ne: 'it''s'\n",
       R"({"a":"","b":" lead","c":"x: y","d":"#hash","e":"it's"})"},
      {"anchors and aliases", "base: &b {x: 1, y: [1, 2]}\ncopy: *b\n",
       R"({"base":{"x":1,"y":[1,2]},"copy":{"x":1,"y":[1,2]}})"},
      {"merge key", "base: &b {x: 1, y: 2}\nd:\n  <<: *b\n  y: 3\n",
       R"({"base":{"x":1,"y":2},"d":{"x":1,"y":3}})"},
      {"numeric keys become text", "1: one\ntrue: yes\n", R"({"1":"one","true":"yes"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(yamlToJsonBytes(c.yaml), c.json) << c.name;
  }
}

TEST(YamlToJson, RefusesWhatIsNotAMappingOrNotJson) {
  struct Case {
    const char* name;
    std::string yaml, err;
  };
  const Case cases[] = {
      {"sequence", "- a\n- b\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map[string]interface {}"},
      {"plain scalar", "hello\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into map[string]interface {}"},
      {"number", "42\n",
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!int `42` into map[string]interface {}"},
      {"duplicate key", "a: 1\nb: 2\na: 3\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 1"},
      {"infinity", "a: .inf\n", "json: unsupported value: +Inf"},
      {"bad tagged int", "a: !!int abc\n",
       "yaml: unmarshal errors:\n  line 1: cannot decode \"abc\" as !!int"},
  };
  for (const auto& c : cases) {
    try {
      yamlToJsonBytes(c.yaml);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.err) << c.name;
    }
  }
  // Malformed YAML: the parser's own words, with the line.
  try {
    // The flow sequence is never closed, so YAML::Load itself throws and the conversion rewraps
    // that exception as a base::Error.
    yamlToJsonBytes("a: [1, 2\nb: c\n");
    ADD_FAILURE() << "malformed: no error";
  } catch (const base::Error& e) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The rest of the message is yaml-cpp's wording and is left unchecked.
    EXPECT_EQ(std::string(e.message()).rfind("yaml: line ", 0), 0u) << e.message();
  }
}

// Aliases that refer to their own enclosing node, or multiply a string
// level upon level, are refused while reading, before memory grows.
TEST(YamlToJson, BoundsAliasExpansionInDepthAndBytes) {
  // Each level is a list of ten aliases to the level before, so level n expands to 10^n copies of
  // the 20,000-byte string. Levels 1 to 3 add 22.2 million bytes; level 4 alone would add 200
  // million, and reading stops partway through it at 64 MiB plus the input size. Only a few
  // thousand nodes exist by then, so it is the byte bound that trips, not the node bound.
  std::string laughs = "s: &s \"" + std::string(20000, 'x') + "\"\n";
  std::string prev = "s";
  for (int level = 1; level <= 6; ++level) {
    std::string name = "l" + std::to_string(level);
    laughs += name + ": &" + name + " [";
    for (int i = 0; i < 10; ++i) laughs += (i ? ", *" : "*") + prev;
    laughs += "]\n";
    prev = name;
  }
  // In the first two cases the alias leads back into its own parent, so each step reads one level
  // deeper until depth 1001 is refused. That happens long before the node limit of a million.
  const std::pair<std::string, std::string> cases[] = {
      {"a: &x [*x]\n", "yaml: exceeded max depth of 1000"},
      {"a: &x\n  b: *x\n", "yaml: exceeded max depth of 1000"},
      {laughs, "yaml: document contains excessive aliasing"},
  };
  for (const auto& [yaml, err] : cases) {
    try {
      yamlToJsonBytes(yaml);
      ADD_FAILURE() << yaml.substr(0, 40) << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), err) << yaml.substr(0, 40);
    }
  }
  // Three levels of the same stay well within the bound and convert.
  std::string small = laughs.substr(0, laughs.find("l4:"));
  // 1110 is 10 + 100 + 1000, the copies held in the three lists; the original string and the
  // quotes make the output strictly larger.
  EXPECT_GT(yamlToJsonBytes(small).size(), 1110u * 20000u);
}

// What is sent must be what the user wrote: text that is not UTF-8 is
// refused, in the YAML reader's words, not sent with replacement characters.
TEST(YamlToJson, RefusesTextThatIsNotUtf8) {
  // The bytes are checked before the YAML parser sees them. Among the cases, C0 80 is an overlong
  // form of NUL and ED A0 80 encodes the surrogate U+D800.
  const std::pair<std::string, std::string> cases[] = {
      {"a: \xff\n", "yaml: invalid leading UTF-8 octet"},
      {"a: x\xc3", "yaml: incomplete UTF-8 octet sequence"},
      {"a: \xc3(\n", "yaml: invalid trailing UTF-8 octet"},
      {"a: \xc0\x80\n", "yaml: invalid length of a UTF-8 sequence"},
      {"a: \xed\xa0\x80\n", "yaml: invalid Unicode character"},
      {"\xfe: b\n", "yaml: invalid leading UTF-8 octet"},
  };
  for (const auto& [yaml, err] : cases) {
    try {
      yamlToJsonBytes(yaml);
      ADD_FAILURE() << base::Quote(yaml) << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), err) << base::Quote(yaml);
    }
  }
}

TEST(JsonToYaml, BlockStyleWithFourSpacesAndShortNumbers) {
  struct Case {
    const char* name;
    std::string json, yaml;
  };
  // Digit runs compare by length once leading zeros are dropped, then as text, so no run can
  // overflow an integer: x010 counts as 10 and follows x9. Nested mappings align to the next
  // multiple of four: keys inside a list item sit at column 6, and their children at 4 * ((6 + 4)
  // / 4) = 8. The block indicator follows the trailing line breaks: none gives "|-", one "|", more
  // "|+".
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
    EXPECT_EQ(jsonToYamlBytes(c.json), c.yaml) << c.name;
  }
}

TEST(JsonToYaml, RefusesWhatIsNotJson) {
  // The parser counts bytes from one while the message counts from zero: in {x} the x is byte 2,
  // hence offset 1. An error position past the last byte is reported as an unexpected end.
  const std::pair<std::string, std::string> cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"{x}", "invalid character 'x' at offset 1"},
  };
  for (const auto& [in, err] : cases) {
    try {
      jsonToYamlBytes(in);
      ADD_FAILURE() << in << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), err) << in;
    }
  }
}

// Wraps inner in depth arrays: Nested(2) gives [[1]].
std::string Nested(int depth, const std::string& inner = "1") {
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

// A stored value is whatever the service answers: nesting and numbers that a
// tree cannot hold end in the decoder's error, never a crash or an escape.
TEST(JsonToYaml, RefusesWhatATreeCannotHold) {
  // The object around Nested(kMaxDepth) counts as a level too, which puts that case one past the
  // limit. Numbers beyond a double must be refused before Json::parse, which reports them as
  // out_of_range, a type the parse_error handler does not catch.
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
      ADD_FAILURE() << in.substr(0, 40) << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), err) << in.substr(0, 40);
    }
  }
  // As deep as the decoder allows still converts.
  std::string dashes;
  // A list that is the first item of another list starts on its parent's line, so each level adds
  // one "- " and the whole document is a single line.
  for (int i = 0; i < base::gojson::kMaxDepth; ++i) dashes += "- ";
  EXPECT_EQ(jsonToYamlBytes(Nested(base::gojson::kMaxDepth)), dashes + "1\n");
}

// Many keys sort in n log n: 50,000 of them print in a moment (pairwise
// insertion would take minutes here), in order.
TEST(JsonToYaml, ManyKeysInOrder) {
  std::string json = "{";
  // Only the first key, 50000, goes without a leading comma. The parsed object holds its keys
  // bytewise, k10 ahead of k2, so the expected order has to come from the natural sort.
  for (int i = 50000; i > 0; --i) json += (i == 50000 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
  json += "}";
  std::string yaml = jsonToYamlBytes(json);
  std::string want;
  for (int i = 1; i <= 50000; ++i) want += "k" + std::to_string(i) + ": 0\n";
  // Comparing inside EXPECT_TRUE keeps a failure report to the first 100 characters instead of
  // both full texts.
  EXPECT_TRUE(yaml == want) << yaml.substr(0, 100);
}

// What one conversion writes, the other reads back unchanged.
TEST(Conversions, RoundTrip) {
  // Each document must already be in the form yamlToJsonBytes writes, compact and with keys in
  // byte order (k10 before k2), because the result is compared with the input text itself.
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
