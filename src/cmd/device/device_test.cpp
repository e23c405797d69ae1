// device init's flag as its parse function reads it: the all-zero customer
// when none is given, the text as typed otherwise (parsed only later).
#include "cmd/device/device.h"

#include <gtest/gtest.h>

#include "testing/parse_line.h"

namespace cmd::device {
namespace {

TEST(DeviceParse, CustomerIdAsTyped) {
  struct Case {
    std::vector<std::string> argv;
    std::string customer, error;
  };
  const Case cases[] = {
      {{"device", "init"}, "00000000-0000-0000-0000-000000000000", ""},
      {{"device", "init", "-c", "not-a-uuid"}, "not-a-uuid", ""},
      {{"device", "init", "--customerId=1f2e"}, "1f2e", ""},
      {{"device", "init", "--customer"}, "", "unknown flag: --customer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    auto got = testing_support::ParseArgv(c.argv, ParseInit);
    EXPECT_EQ(got.error, c.error);
    if (c.error.empty()) {
      ASSERT_TRUE(got.options);
      EXPECT_EQ(got.options->customer_id, c.customer);
    }
  }
}

}  // namespace
}  // namespace cmd::device
