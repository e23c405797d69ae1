// The shell handlers against a substituted shell service: the sessions as
// they are logged, a session without a usable id, and closing one.
#include "cmd/robot/shell_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "cmd/robot/robot_rpc.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "testing/stub_mocks.h"

namespace cmd::robot {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SetArgPointee;
using ::testing::StrictMock;
using ::testing::ThrowsMessage;

// The last two fields are the flag names, in the order in which RobotOptions is initialized.
const RobotOptions kShellRobot{"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9", "", "-r, --robot-id",
                               "-t, --tunnel-id"};
const robotlibs::Uuid kSession =
    robotlibs::ParseUuidOrThrow("11111111-2222-4333-8444-555555555555");

// Gives each test a PtyClient over a mock stub and captures the log in memory. A test calls Pty()
// first, sets its expectations through stub_, then runs a handler. StrictMock turns any call that
// was not expected into a failure.
class ShellHandlers : public ::testing::Test {
 protected:
  void SetUp() override { robotlibs::log::GetLogger().SetOutput(&log_); }
  // The logger outlives the fixture, so it must stop pointing at log_ before that member is
  // destroyed.
  void TearDown() override { robotlibs::log::GetLogger().SetOutput(&std::cerr); }

  cli::PtyClient Pty() {
    auto stub = std::make_unique<StrictMock<robot_pty::MockPtyServiceStub>>();
    // The client takes ownership of the stub, so this raw pointer is good only while the returned
    // client lives.
    stub_ = stub.get();
    return cli::PtyClient(std::move(stub), Route(kShellRobot));
  }

  StrictMock<robot_pty::MockPtyServiceStub>* stub_ = nullptr;
  std::ostringstream log_;
};

TEST_F(ShellHandlers, SessionsAreLoggedWithTheirCreationTime) {
  auto pty = Pty();
  robot_pty::ListSessionsResponse resp;
  auto* with_time = resp.add_activesessions();
  *with_time->mutable_sessionid() = robotlibs::ToPbUUID(kSession);
  with_time->mutable_create_time()->set_seconds(1765432100);
  *resp.add_activesessions()->mutable_sessionid() = robotlibs::ToPbUUID(kSession);
  // Argument 2 is the response the stub fills in, and argument 1 is the request.
  EXPECT_CALL(*stub_, ListSessions(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  ListShells(pty);
  // The space after the number pins its end, so a longer number with the same leading digits would
  // not match.
  EXPECT_THAT(log_.str(), HasSubstr("[INFO] " + kSession.String() + " seconds:1765432100 "));
  // The second session has the same id but no creation time, which must appear as <nil> and not as
  // a zero time.
  EXPECT_THAT(log_.str(), HasSubstr("[INFO] " + kSession.String() + " <nil> "));
}

TEST_F(ShellHandlers, SessionWithoutUsableIdFailsTheList) {
  auto pty = Pty();
  robot_pty::ListSessionsResponse resp;
  // The id field is present here but its content is no UUID, which is a different case from a
  // missing field.
  resp.add_activesessions()->mutable_sessionid()->set_uuid("short");
  EXPECT_CALL(*stub_, ListSessions(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  EXPECT_THROW(ListShells(pty), base::Error);
}

TEST_F(ShellHandlers, CloseNamesTheSessionAndLogsIt) {
  auto pty = Pty();
  robot_pty::CloseSessionRequest sent;
  // SaveArg copies the request, which may be gone by the time the handler has returned.
  EXPECT_CALL(*stub_, CloseSession(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&sent), Return(grpc::Status::OK)));
  CloseShell({kSession, kShellRobot}, pty);
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&sent.sessionid()), kSession);
  EXPECT_THAT(log_.str(), HasSubstr("[INFO] Closed session " + kSession.String() + " "));
}

TEST_F(ShellHandlers, RefusedCloseIsNotLoggedAsDone) {
  auto pty = Pty();
  EXPECT_CALL(*stub_, CloseSession(_, _, _))
      .WillOnce(Return(grpc::Status(grpc::StatusCode::NOT_FOUND, "no such session")));
  EXPECT_THAT(
      [&] {
        // The call sits in a lambda because ThrowsMessage needs something it can invoke itself;
        // given a plain string, it compares the whole message.
        CloseShell({kSession, kShellRobot}, pty);
      },
      ThrowsMessage<base::Error>("rpc error: code = NotFound desc = no such session"));
  // Guards the order in CloseShell: logging ahead of the call would report a close that the
  // service refused.
  EXPECT_THAT(log_.str(), Not(HasSubstr("Closed session")));
}

}  // namespace
}  // namespace cmd::robot
