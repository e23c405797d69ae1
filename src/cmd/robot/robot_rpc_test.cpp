// The robot handlers against substituted services: what each query sends
// and prints, the routing text refused before anything is sent, the list of
// robots with and without names, and refused calls, without a process or a
// connection.
#include "cmd/robot/robot_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "robot-libs/log/log.h"
#include "testing/stub_mocks.h"
#include "testing/test_io.h"

namespace cmd::robot {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SetArgPointee;
using ::testing::StrictMock;
using ::testing::ThrowsMessage;

namespace ras = robot_api_server;

// The tunnel is left empty, as when its flag is omitted. The last two texts are what a routing
// error quotes as the flag's name.
const RobotOptions kRobot{"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", "", "-r, --robot-id",
                          "-t, --tunnel-id"};

// Gives the tests clients built on strict mocks, where a call without an expectation fails the
// test. A maker hands its stub to the client but keeps a raw pointer, so a test calls the maker
// first, sets expectations through the pointer, then runs the handler.
class RobotHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ping reports through the shared logger, not through the handler's output, so its lines are
    // captured here.
    robotlibs::log::GetLogger().SetOutput(&log_);
  }
  // The logger outlives the fixture, so it must stop pointing at log_ before that stream is
  // destroyed.
  void TearDown() override { robotlibs::log::GetLogger().SetOutput(&std::cerr); }

  // The options are a parameter so that a test can supply routing that will be refused. Building
  // the client does not check them; the first call does.
  RobotProxyClient Proxy(const RobotOptions& o = kRobot) {
    auto stub = std::make_unique<StrictMock<rosproxy::MockRobotProxyStub>>();
    // Taken before the move, which empties the unique_ptr.
    proxy_ = stub.get();
    return RobotProxyClient(std::move(stub), Route(o));
  }
  ApiServerClient Api() {
    auto stub = std::make_unique<StrictMock<ras::MockRobotApiServerStub>>();
    api_ = stub.get();
    return ApiServerClient(std::move(stub));
  }
  GatewayClient Gateway() {
    auto stub = std::make_unique<StrictMock<robot_tunnel::MockRobotServiceStub>>();
    gateway_ = stub.get();
    return GatewayClient(std::move(stub));
  }

  // These three are null until their maker runs, and valid only while the client that owns the
  // stub lives.
  StrictMock<rosproxy::MockRobotProxyStub>* proxy_ = nullptr;
  StrictMock<ras::MockRobotApiServerStub>* api_ = nullptr;
  StrictMock<robot_tunnel::MockRobotServiceStub>* gateway_ = nullptr;
  testing_support::TestIO t_;
  // Both references are bound to parts of t_, so t_ has to be declared before them.
  fw::IO& io_ = t_.io;
  std::ostringstream& out_ = t_.out;
  std::ostringstream log_;
};

TEST_F(RobotHandlers, LiftConfigIsPrintedWithItsSecretMasked) {
  auto robot = Proxy();
  rosproxy::GetLiftConfigResp resp;
  resp.mutable_config()->set_wl_app_secret("s3cr3t-value");
  // A second field that is not secret shows that the rest of the config is printed unchanged.
  resp.mutable_config()->set_wl_appid("lift-app");
  EXPECT_CALL(*proxy_, GetLiftConfig(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  GetLiftConfig(io_, robot);
  EXPECT_EQ(out_.str(), "config:{wl_app_secret:\"******\" wl_appid:\"lift-app\"}\n");
}

TEST_F(RobotHandlers, EachQueryPrintsItsAnswerOnOneLine) {
  struct Case {
    const char* name;
    void (*run)(const fw::IO&, RobotProxyClient&);
    // Receives the mock as an argument because each case gets a new one, which does not exist yet
    // when the table is built.
    std::function<void(StrictMock<rosproxy::MockRobotProxyStub>&)> expect;
    std::string want;
  };
  // Used alone, this leaves the response at its default, whose text is empty; that is why the
  // first two cases expect just a newline.
  auto status_ok = Return(grpc::Status::OK);
  rosproxy::CurMapResp map;
  map.mutable_mapinfo()->set_map_id_str("floor-2");
  rosproxy::GetCurPathResp path;
  path.mutable_taskdesc()->set_name("loop");
  const Case cases[] = {
      {"cancel", CancelAllTasks,
       [&](auto& s) { EXPECT_CALL(s, CancelAllTask(_, _, _)).WillOnce(status_ok); }, "\n"},
      {"built map", GetBuiltMap,
       [&](auto& s) { EXPECT_CALL(s, GetBuildMap(_, _, _)).WillOnce(status_ok); }, "\n"},
      {"current map", GetCurrentMap,
       [&](auto& s) {
         EXPECT_CALL(s, GetCurMap(_, _, _)).WillOnce(DoAll(SetArgPointee<2>(map), status_ok));
       },
       "MapInfo:{map_id_str:\"floor-2\"}\n"},
      {"current path", GetCurrentPath,
       [&](auto& s) {
         EXPECT_CALL(s, GetCurPath(_, _, _)).WillOnce(DoAll(SetArgPointee<2>(path), status_ok));
       },
       "taskDesc:{name:\"loop\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is shared by all cases, so the previous answer is dropped first.
    out_.str("");
    auto robot = Proxy();
    // Has to follow Proxy, which points proxy_ at this round's stub. The client dies at the end of
    // the round, and its mock then verifies that the call was made.
    c.expect(*proxy_);
    c.run(io_, robot);
    EXPECT_EQ(out_.str(), c.want);
  }
}

TEST_F(RobotHandlers, RoutingThatCannotBeMetadataFailsBeforeAnyCall) {
  RobotOptions o = kRobot;
  // A line break cannot be part of a metadata value. The robot id is valid, so the check passes it
  // and stops at the tunnel, and the message shows the break escaped as \n.
  o.tunnel_id = "tun\nnel";
  auto robot = Proxy(o);  // strict: no call expected
  EXPECT_THAT([&] { GetCurrentMap(io_, robot); },
              ThrowsMessage<base::Error>(
                  HasSubstr("invalid argument \"tun\\nnel\" for \"-t, --tunnel-id\" flag: ")));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(RobotHandlers, RefusedQueryFailsWithItsStatusAndPrintsNothing) {
  auto robot = Proxy();
  // The response is left unset: the status alone must turn into the exception, before anything
  // reaches the output.
  EXPECT_CALL(*proxy_, GetCurMap(_, _, _))
      .WillOnce(Return(grpc::Status(grpc::StatusCode::UNAVAILABLE, "robot offline")));
  EXPECT_THAT([&] { GetCurrentMap(io_, robot); },
              ThrowsMessage<base::Error>("rpc error: code = Unavailable desc = robot offline"));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(RobotHandlers, RobotInfoAsksForTheRobotGiven) {
  auto api = Api();
  ras::GetRobotInfosReq sent;
  ras::GetRobotInfosResp resp;
  resp.add_robotinfos()->set_name("kitchen-02");
  // SaveArg copies the request, so it can be examined after the call has returned.
  EXPECT_CALL(*api_, GetRobotInfos(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&sent), SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  GetRobotInfo(kRobot, io_, api);
  ASSERT_EQ(sent.robotids_size(), 1);
  EXPECT_EQ(sent.robotids(0), kRobot.robot_id);
  EXPECT_THAT(out_.str(), HasSubstr("kitchen-02"));
  EXPECT_TRUE(out_.str().ends_with("\n"));
}

// The same "hello" is sent in both rounds; only the echo differs. Neither round throws, so the log
// text alone tells success from failure.
TEST_F(RobotHandlers, PingTellsWhetherTheRobotSentTheDataBack) {
  for (const char* echo : {"hello", "bye"}) {
    SCOPED_TRACE(echo);
    log_.str("");
    // Kept local, without a fixture pointer, since the expectation is set before the stub moves
    // into the client.
    auto stub = std::make_unique<StrictMock<robot_ping::MockRobotPingServiceStub>>();
    robot_ping::PingRequest sent;
    robot_ping::PingResponse resp;
    resp.set_data(echo);
    EXPECT_CALL(*stub, Ping(_, _, _))
        .WillOnce(DoAll(SaveArg<1>(&sent), SetArgPointee<2>(resp), Return(grpc::Status::OK)));
    PingClient ping(std::move(stub), Route(kRobot));
    Ping(ping);
    EXPECT_EQ(sent.data(), "hello");
    EXPECT_THAT(log_.str(),
                HasSubstr(std::string(echo) == std::string("hello") ? "ping success, time cost: "
                                                                    : "ping failed, time cost: "));
  }
}

// Two robots with ids of 16 raw bytes. The letter a is byte 0x61, so the first id prints as
// 61616161-6161-6161-6161-616161616161; b gives the same pattern with 62.
robot_tunnel::ListRobotsResponse Fleet() {
  robot_tunnel::ListRobotsResponse list;
  list.add_robots()->mutable_id()->set_uuid(std::string(16, 'a'));
  list.add_robots()->mutable_id()->set_uuid(std::string(16, 'b'));
  return list;
}

TEST_F(RobotHandlers, RobotsAreListedWithTheNamesTheApiServerKnows) {
  auto api = Api();
  auto gateway = Gateway();
  ras::GetRobotInfosReq asked;
  ras::GetRobotInfosResp infos;
  auto* info = infos.add_robotinfos();
  // The API server gives the id as text while the gateway gives bytes, so the name is found only
  // if the bytes are formatted to this same text. The robot made of 61 bytes has no entry and
  // prints empty brackets.
  info->set_robotid("62626262-6262-6262-6262-626262626262");
  info->set_name("lobby");
  EXPECT_CALL(*api_, GetRobotInfos(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&asked), SetArgPointee<2>(infos), Return(grpc::Status::OK)));
  EXPECT_CALL(*gateway_, ListRobots(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(Fleet()), Return(grpc::Status::OK)));
  // Simple mode keeps the expected text to one heading line for each robot.
  ListRobots({.simple = true}, io_, api, gateway);
  EXPECT_EQ(asked.robotids_size(), 0);  // every robot's name
  EXPECT_EQ(out_.str(),
            "Robot[][61616161-6161-6161-6161-616161616161]:\n"
            "Robot[lobby][62626262-6262-6262-6262-626262626262]:\n");
}

TEST_F(RobotHandlers, RobotsWithoutNamesFailBeforeTheGatewayIsAsked) {
  auto api = Api();
  auto gateway = Gateway();  // strict: not asked
  EXPECT_CALL(*api_, GetRobotInfos(_, _, _))
      .WillOnce(Return(grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "no")));
  // The refused name lookup throws before the listing starts; a call to the gateway would fail the
  // test through its strict mock.
  EXPECT_THROW(ListRobots({}, io_, api, gateway), base::Error);
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace cmd::robot
