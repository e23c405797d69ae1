// Hostile input and hostile servers: text that cannot travel, documents and
// answers built to exhaust the tool, files that are not files. Each ends in a
// clear error (or the command's own failure path), with nothing sent that
// should not be.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

using nlohmann::json;

class Hostile : public ::testing::Test {
 protected:
  Hostile() : sb_(e2e::SharedSandbox()) {
    sb_.ClearFaults();
    sb_.Requests();
  }
  e2e::Result Run(std::vector<std::string> args) {
    auto o = sb_.For(home_);
    o.cwd = home_.path();
    return e2e::Cli(args, o);
  }
  std::string Id(const std::string& host) { return sb_.RobotId("TESTING", host); }

  e2e::Sandbox& sb_;
  e2e::TempDir home_;
};

TEST_F(Hostile, MetadataTextThatGrpcCannotCarryIsRefusedNamingTheFlag) {
  std::string id = Id("lobby-01");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"robot", "ping", "-r", "机器人"},
       "invalid argument \"机器人\" for \"-r, --robot-id\" flag: "},
      {{"robot", "ping", "-r", "a\nb"}, "invalid argument \"a\\nb\" for \"-r, --robot-id\" flag: "},
      {{"robot", "get-current-map", "-r", id, "-t", "x\xc3\xbf"},
       "invalid argument \"xÿ\" for \"-t, --tunnel-id\" flag: "},
      {{"robot", "shell", "list", "-r", id, "-t", "\x7f"},
       "invalid argument \"\\x7f\" for \"-t, --tunnel-id\" flag: "},
      {{"robot", "shell", "close", "-r", "\xff", "-s", id},
       "invalid argument \"\\xff\" for \"-r, --robot-id\" flag: "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[3] << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_TRUE(sb_.Requests().empty()) << "nothing is sent";
  }
  // Printable ASCII, spaces included, still goes out as typed.
  Run({"robot", "ping", "-r", id, "-t", "a b~"});
  auto reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["metadata"], (json{{"hostname", id}, {"tunnel", "a b~"}}));
}

}  // namespace
