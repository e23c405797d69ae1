// The robots listing's lines, read through the gateway client from a
// substituted gateway: the lines of each listing, an id that is not a UUID,
// and an answer that does not decode.
#include "cmd/robot/robot_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/error.h"
#include "testing/fleet_robot.h"
#include "testing/scoped_tz.h"
#include "testing/stub_mocks.h"

namespace cmd::robot {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;
using testing_support::Robot;

class PrintRobotListTest : public ::testing::Test {
 protected:
  // The listing of an answer: what was printed, and the failure's text.
  std::pair<std::string, std::string> List(const robot_tunnel::ListRobotsResponse& answer,
                                           RobotsOptions o = {}) {
    auto stub = std::make_unique<StrictMock<robot_tunnel::MockRobotServiceStub>>();
    EXPECT_CALL(*stub, ListRobots(_, _, _))
        .WillOnce(DoAll(SetArgPointee<2>(answer), Return(grpc::Status::OK)));
    cli::robot::GatewayClient gateway(std::move(stub));
    std::ostringstream out;
    try {
      PrintRobotList(gateway, names_, o, out);
    } catch (const base::Error& e) {
      return {out.str(), e.message()};
    }
    return {out.str(), ""};
  }
  static robot_tunnel::ListRobotsResponse Answer(std::initializer_list<robot_tunnel::Robot> robots) {
    robot_tunnel::ListRobotsResponse answer;
    for (const auto& r : robots) *answer.add_robots() = r;
    return answer;
  }

  testing_support::ScopedTz tz_{"UTC0"};
  cli::robot::RobotNames names_{{"11111111-1111-1111-1111-111111111111", "lobby-01"}};
};

const char kRobotA[] =
    "Robot[lobby-01][11111111-1111-1111-1111-111111111111]:\n"
    "\tTunnel[12121212-1212-1212-1212-121212121212] 10.0.0.1:40000 [Create: 2025-12-11 05:48:20 "
    "+0000 UTC R@2025-12-11 05:48:22 +0000 UTC,W@2025-12-11 05:48:21.5 +0000 UTC]:\n"
    "\t\tService robot_ping.RobotPingService (Ver=1.0.0):\n"
    "\tTunnel[13131313-1313-1313-1313-131313131313] <nil> [Create: 1970-01-01 00:00:00 +0000 UTC "
    "R@1970-01-01 00:00:00 +0000 UTC,W@1970-01-01 00:00:00 +0000 UTC]:\n";
const char kMethodsA[] =
    "\t\t\t/Ping(robot_ping.PingRequest) robot_ping.PingResponse\n"
    "\t\t\t/Watch(google.protobuf.Empty) robot_ping.PingResponse[S]\n\n";
const char kUndecodable[] =
    "rpc error: code = Unimplemented desc = No message returned for unary request";

TEST_F(PrintRobotListTest, PrintsEachRobotWithItsTunnelsAndServices) {
  std::string b = "Robot[][21212121-2121-2121-2121-212121212121]:\n";
  auto answer = Answer({Robot('\x11'), Robot('\x21')});
  auto [out, err] = List(answer);
  EXPECT_EQ(err, "");
  ASSERT_EQ(out.substr(0, sizeof kRobotA - 1), kRobotA);
  EXPECT_EQ(out.substr(sizeof kRobotA - 1, b.size()), b);

  RobotsOptions simple{true, true};
  EXPECT_EQ(
      List(answer, simple),
      std::make_pair(std::string("Robot[lobby-01][11111111-1111-1111-1111-111111111111]:\n") + b,
                     std::string()));

  // With methods, the same lines and each service's methods and streams.
  RobotsOptions methods{false, true};
  std::string with_methods = kRobotA;
  with_methods.insert(with_methods.find("\tTunnel[1313"), kMethodsA);
  auto [all, all_err] = List(answer, methods);
  EXPECT_EQ(all_err, "");
  EXPECT_EQ(all.substr(0, with_methods.size()), with_methods);
}

// What the gateway sent is printed only once all of it has decoded; an id
// that is not a UUID before the fault does not print the lines before it.
TEST_F(PrintRobotListTest, AnAnswerThatDoesNotDecodePrintsNothing) {
  robot_tunnel::Robot bad_id = Robot('\x31');
  bad_id.mutable_id()->set_uuid("abc");
  for (const auto& first : {Robot('\x11'), bad_id}) {
    auto answer = Answer({first});
    // A second robot entry that is no robot (unknown fields follow the known).
    answer.GetReflection()->MutableUnknownFields(&answer)->AddLengthDelimited(1, "\xff\xff");
    for (RobotsOptions o : {RobotsOptions{false, false}, RobotsOptions{false, true}}) {
      EXPECT_EQ(List(answer, o), std::make_pair(std::string(), std::string(kUndecodable)));
    }
  }
}

TEST_F(PrintRobotListTest, AnIdThatIsNotAUuidFailsAfterTheLinesBeforeIt) {
  robot_tunnel::Robot bad_tunnel = Robot('\x21');
  bad_tunnel.mutable_tunnels(1)->mutable_id()->set_uuid("abc");
  robot_tunnel::Robot no_id = Robot('\x21');
  no_id.clear_id();
  struct Case {
    robot_tunnel::Robot second;
    std::string error;
  };
  const Case cases[] = {
      {bad_tunnel, "invalid UUID (got 3 bytes)"},
      {no_id, "pbUuid is nil"},
  };
  for (const auto& c : cases) {
    auto [out, err] = List(Answer({Robot('\x11'), c.second, Robot('\x31')}));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(out.rfind(kRobotA, 0), 0u) << out;
    EXPECT_EQ(out.find("Robot[][31313131"), std::string::npos)
        << "nothing after the failure: " << out;
  }
  // The bad tunnel's robot line and the tunnel before it are printed.
  auto [out, err] = List(Answer({Robot('\x11'), bad_tunnel}));
  EXPECT_EQ(out.substr(sizeof kRobotA - 1)
                .rfind("Robot[][21212121-2121-2121-2121-212121212121]:\n\tTunnel[2222", 0),
            0u)
      << out;
  EXPECT_EQ(out.find("\tTunnel[2323"), std::string::npos) << out;
}

}  // namespace
}  // namespace cmd::robot
