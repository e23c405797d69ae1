// auth password's flags as its parse function reads them.
#include "cmd/auth/auth.h"

#include <gtest/gtest.h>

#include "testing/parse_line.h"

namespace cmd::auth {
namespace {

TEST(AuthParse, IdentifierAndPassword) {
  struct Case {
    std::vector<std::string> argv;
    std::string identifier, password, error;
  };
  const Case cases[] = {
      {{"auth", "password", "-i", "a@b.c", "-p", "pw"}, "a@b.c", "pw", ""},
      {{"auth", "password", "--identifier=x", "--password", "p w"}, "x", "p w", ""},
      {{"auth", "password", "-i", "x", "-p"}, "", "", "flag needs an argument: 'p' in -p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto got = testing_support::ParseArgv(c.argv, ParsePassword);
    EXPECT_EQ(got.error, c.error);
    if (c.error.empty()) {
      ASSERT_TRUE(got.options);
      EXPECT_EQ(got.options->identifier, c.identifier);
      EXPECT_EQ(got.options->password, c.password);
    }
  }
}

}  // namespace
}  // namespace cmd::auth
