#include "cli/env_config/env_file.h"

#include <gtest/gtest.h>

namespace envconfig {
namespace {

TEST(EnvFile, TextThatIsNotASettingsMappingIsRefused) {
  struct Case {
    std::string text, err;
  } cases[] = {
      {"- a\n", "yaml: env.yaml holds a list, not a mapping of settings"},
      {"QA\n", "yaml: env.yaml holds a single value, not a mapping of settings"},
      {"env: [\n", "yaml: line 2, column 1: end of sequence flow not found"},
      // Found by fuzzing: written back, the key led the file with FE FF,
      // which then read as a UTF-16 byte order mark.
      {"\n\xfe\xff\xff\xffnv:\nenv:\n\xf4", "yaml: invalid leading UTF-8 octet"},
      {"env: QA\xc3", "yaml: incomplete UTF-8 octet sequence"},
      // Found by fuzzing: a key holding NUL was written back as a stray byte.
      {std::string("env: QA\nSTAGe.v::\0NUL:\n", 23), "yaml: control characters are not allowed"},
      {"env: QA\x7f\n", "yaml: control characters are not allowed"},
      {"env: \xc2\x9b", "yaml: control characters are not allowed"},
      {"\xff\xfe" + std::string("e\0n\0v\0:\0 \0Q\0A\0\n\0", 16), "yaml: invalid leading UTF-8 octet"},
  };
  for (const auto& c : cases) {
    YAML::Node doc;
    auto err = ParseEnvFile(c.text, "env.yaml", doc);
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err->message(), c.err) << c.text;
  }
}

TEST(EnvFile, WrittenBackWithEnvSetOnlyEnvChanges) {
  struct Case {
    std::string text, env_before;
  } cases[] = {
      {"", ""},
      {"env: QA\r\nnote: \t机器人 \xc2\x85\n", "QA"},
      {"a: &e QA\nenv: *e\n", "QA"},
  };
  for (const auto& c : cases) {
    YAML::Node doc;
    ASSERT_FALSE(ParseEnvFile(c.text, "env.yaml", doc)) << c.text;
    EXPECT_EQ(EnvFileValue(doc), c.env_before);
    YAML::Node again;
    ASSERT_FALSE(ParseEnvFile(RenderEnvFile(doc, std::string("STAGING1")), "env.yaml", again));
    EXPECT_EQ(EnvFileValue(again), "STAGING1");
    for (const auto& kv : doc) {
      if (kv.first.Scalar() != "env") {
        EXPECT_EQ(again[kv.first.Scalar()].Scalar(), kv.second.Scalar());
      }
    }
    EXPECT_EQ(again.size(), doc.size() + (c.env_before.empty() ? 1 : 0));
  }
}

}  // namespace
}  // namespace envconfig
