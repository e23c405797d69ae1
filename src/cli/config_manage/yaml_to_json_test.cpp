/*
 * Checks the YAML to JSON conversion by comparing exact JSON texts and exact error messages.
 * Tables cover how scalars are typed, how keys are sorted and how characters are escaped, then
 * documents that are refused for their shape, their values or their bytes. One test builds nested
 * aliases to go past the expansion limit, and also converts a smaller version that stays under it.
 */
#include "cli/config_manage/convert.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/gofmt.h"

namespace cli::config_manage {
namespace {

TEST(YamlToJson, KeepsTypesSortsKeysAndEscapesLikeGo) {
  struct Case {
    const char* name;
    std::string yaml, json;
  };
  // Some rows sit on type boundaries: 12345678901234567890 exceeds int64 but fits uint64, so it
  // keeps all its digits, while 1e3 is a float that prints as 1000. Quotes or a !!str tag keep a
  // number as text. In the merge row the mapping's own y: 3 wins over the merged y: 2.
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
  // Errors come from different stages. A wrong top-level type is found before the tree is read, a
  // duplicate key or bad tag while reading it, and infinity only when the JSON is written, hence
  // its "json:" prefix. For the duplicate, the message gives the line of the repeat first and then
  // that of the first definition.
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
      // Marks a document that converted without an error as a failure.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.err) << c.name;
    }
  }
  // Malformed YAML: the parser's own words, with the line.
  try {
    yamlToJsonBytes("a: [1, 2\nb: c\n");
    ADD_FAILURE() << "malformed: no error";
  } catch (const base::Error& e) {
    // Only the prefix is compared, because the rest of the message is yaml-cpp's own wording.
    EXPECT_EQ(std::string(e.message()).rfind("yaml: line ", 0), 0u) << e.message();
  }
}

// Aliases that refer to their own enclosing node, or multiply a string
// level upon level, are refused while reading, before memory grows.
TEST(YamlToJson, BoundsAliasExpansionInDepthAndBytes) {
  // The 20,000-byte string is what makes the byte limit the one that trips; the node count stays
  // far below its own.
  std::string laughs = "s: &s \"" + std::string(20000, 'x') + "\"\n";
  std::string prev = "s";
  for (int level = 1; level <= 6; ++level) {
    std::string name = "l" + std::to_string(level);
    laughs += name + ": &" + name + " [";
    // Each level lists the one before it ten times, so l1 expands to 200,000 bytes, l2 to 2
    // million, l3 to 20 million and l4 to 200 million. The allowance is 64 MiB beyond the
    // document's size, so reading stops partway through l4.
    for (int i = 0; i < 10; ++i) laughs += (i ? ", *" : "*") + prev;
    laughs += "]\n";
    prev = name;
  }
  // In the first two rows a node contains itself. Each round adds one level but few nodes, so the
  // depth limit is met long before the node limit.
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
  // Levels one to three hold 10 + 100 + 1000 = 1110 copies of the string. The original s and the
  // punctuation come on top, so the size is strictly greater.
  EXPECT_GT(yamlToJsonBytes(small).size(), 1110u * 20000u);
}

// What is sent must be what the user wrote: text that is not UTF-8 is
// refused, in the YAML reader's words, not sent with replacement characters.
TEST(YamlToJson, RefusesTextThatIsNotUtf8) {
  // In order: a byte that can never start a character, a two-byte character cut off by the end of
  // the text, one whose second byte is an ordinary "(", an overlong form of zero, an encoded
  // surrogate, and a bad byte in a key instead of a value.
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

}  // namespace
}  // namespace cli::config_manage
