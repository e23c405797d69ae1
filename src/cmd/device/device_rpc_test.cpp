// device init against a substituted robot API server: what the robot tells
// of itself, and a customer id that is no UUID refused before anything is
// asked or sent.
#include "cmd/device/device_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "testing/stub_mocks.h"
#include "testing/test_io.h"

namespace cmd::device {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::StartsWith;
using ::testing::StrictMock;
using ::testing::ThrowsMessage;

// Gives each test a strict stub, a made-up machine and captured output.
class DeviceInit : public ::testing::Test {
 protected:

  cli::robot::ApiServerClient Api() {
    auto stub = std::make_unique<StrictMock<robot_api_server::MockRobotApiServerStub>>();
    // The client takes ownership of the stub, so stub_ is valid only while that client lives, and
    // expectations can be set only after Api().
    stub_ = stub.get();
    return cli::robot::ApiServerClient(std::move(stub));
  }
  Machine ThisMachine() {
    return {[this] {
              // Counts the requests for the id, which lets a test prove that none was made.
              ++asked_;
              return std::string("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
            },
            [] { return std::string("robot-host"); }};
  }

  StrictMock<robot_api_server::MockRobotApiServerStub>* stub_ = nullptr;
  int asked_ = 0;
  testing_support::TestIO t_;
  // Refers into t_, which therefore has to be declared first.
  fw::IO& io_ = t_.io;
  std::ostringstream& out_ = t_.out;
};

TEST_F(DeviceInit, TellsTheRobotsIdHostAndCustomer) {
  auto api = Api();
  robot_api_server::RobotInitReq sent;
  // Argument 1 is the request, after the context; it is copied for the checks that follow.
  EXPECT_CALL(*stub_, RobotInit(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&sent), Return(grpc::Status::OK)));
  Init({"11111111-2222-4333-8444-555555555555"}, io_, api, ThisMachine());
  EXPECT_EQ(sent.robotid(), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
  EXPECT_EQ(sent.hostname(), "robot-host");
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&sent.customerid()).String(),
            "11111111-2222-4333-8444-555555555555");
  // The stub leaves the reply empty, so its text is empty and only the line end is printed.
  EXPECT_EQ(out_.str(), "\n");
}

TEST_F(DeviceInit, CustomerThatIsNoUuidIsRefusedFirst) {
  auto api = Api();  // strict: nothing sent
  // With no expectation set, the strict stub would fail the test on a call.
  EXPECT_THAT([&] { Init({"not-a-uuid"}, io_, api, ThisMachine()); },
              ThrowsMessage<base::Error>(StartsWith("uuid: Parse(not-a-uuid): ")));
  // Zero shows that the id was refused before the machine was asked.
  EXPECT_EQ(asked_, 0);
  EXPECT_EQ(out_.str(), "");
}

TEST_F(DeviceInit, RefusedRegistrationPrintsNothing) {
  auto api = Api();
  EXPECT_CALL(*stub_, RobotInit(_, _, _))
      .WillOnce(Return(grpc::Status(grpc::StatusCode::ALREADY_EXISTS, "registered")));
  EXPECT_THROW(Init({"11111111-2222-4333-8444-555555555555"}, io_, api, ThisMachine()),
               base::Error);
  // The failed call throws before the output statement writes anything.
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace cmd::device
