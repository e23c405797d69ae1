// The robot and robots commands' flags as their parse functions read them:
// short and long forms, the routing as typed with the flags' names for
// later messages, a shell id that is no UUID, unknown flags.
#include "cmd/robot/robot.h"

#include <gtest/gtest.h>

#include "testing/parse_line.h"

namespace cmd::robot {
namespace {

using testing_support::ParseArgv;
using Argv = std::vector<std::string>;

// Each row runs one command line through ParseRobot. The successful rows cover a short flag, the
// --flag=value form, a space inside a value and a trailing newline, which must come back
// unaltered: "t\n" stays two characters. The flag names are expected even when the flag was not
// given, as in the first row, where tunnel_id is empty but tunnel_flag is filled.
TEST(RobotParse, RoutingIsKeptAsTyped) {
  struct Case {
    Argv argv;
    RobotOptions want;
    std::string error;
  };
  const Case cases[] = {
      {{"robot", "ping", "-r", "R1"}, {"R1", "", "-r, --robot-id", "-t, --tunnel-id"}, ""},
      {{"robot", "get-current-map", "--robot-id=r 2", "-t", "T"},
       {"r 2", "T", "-r, --robot-id", "-t, --tunnel-id"},
       ""},
      {{"robot", "shell", "list", "--tunnel-id", "t\n", "-r", "x"},
       {"x", "t\n", "-r, --robot-id", "-t, --tunnel-id"},
       ""},
      {{"robot", "ping", "-r"}, {}, "flag needs an argument: 'r' in -r"},
      {{"robot", "ping", "--bogus"}, {}, "unknown flag: --bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[1] + " " + c.argv.back());
    auto got = ParseArgv(c.argv, ParseRobot);
    EXPECT_EQ(got.error, c.error);
    // Rows that expect an error leave want empty, so there is nothing further to compare.
    if (!c.error.empty()) continue;
    // ASSERT leaves the whole test here, since the lines below dereference the options.
    ASSERT_TRUE(got.options);
    EXPECT_EQ(got.options->robot_id, c.want.robot_id);
    EXPECT_EQ(got.options->tunnel_id, c.want.tunnel_id);
    EXPECT_EQ(got.options->robot_flag, c.want.robot_flag);
    EXPECT_EQ(got.options->tunnel_flag, c.want.tunnel_flag);
  }
}

TEST(RobotParse, ShellIdIsAUuidBeforeAnythingIsOpened) {
  auto ok = ParseArgv(
      {"robot", "shell", "attach", "-r", "R", "-s", "11111111-2222-4333-8444-555555555555"},
      ParseShell);
  ASSERT_TRUE(ok.options) << ok.error;
  EXPECT_EQ(ok.options->shell_id.String(), "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(ok.options->robot.robot_id, "R");

  // A malformed id must yield no options at all, although the robot flag beside it is valid.
  auto bad = ParseArgv({"robot", "shell", "close", "-r", "R", "--shell-id", "nope"}, ParseShell);
  EXPECT_FALSE(bad.options);
  // rfind with position 0 can match only at the start, so this is a prefix test; the wording after
  // the prefix is left open.
  EXPECT_EQ(bad.error.rfind("uuid: Parse(nope): ", 0), 0u) << bad.error;
}

TEST(RobotParse, RobotsListingFlags) {
  struct Case {
    Argv argv;
    bool simple, print_methods;
  };
  const Case cases[] = {
      {{"robots"}, false, false},
      {{"robots", "--simple"}, true, false},
      {{"robots", "--print-methods"}, false, true},
      {{"robots", "--simple", "--print-methods=true"}, true, true},
  };
  for (const auto& c : cases) {
    // The first row has a single word, so the label takes back() and not argv[1], which would be
    // out of range.
    SCOPED_TRACE(c.argv.back());
    auto got = ParseArgv(c.argv, ParseRobots);
    ASSERT_TRUE(got.options) << got.error;
    EXPECT_EQ(got.options->simple, c.simple);
    EXPECT_EQ(got.options->print_methods, c.print_methods);
  }
}

}  // namespace
}  // namespace cmd::robot
