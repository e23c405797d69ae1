// The config handlers against substituted services: answers lacking their
// record, a robot's bound labels failing after its value, ids that do not
// convert, and refused calls, without a process or a connection.
#include "cmd/config/config_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "cmd/config/config.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "testing/command_paths.h"
#include "testing/stub_mocks.h"
#include "testing/test_io.h"

namespace cmd::config {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

namespace cm = ::config_manage;
namespace ras = robot_api_server;

const Uuid kRobot = robotlibs::ParseUuidOrThrow("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
const Uuid kLabel = robotlibs::ParseUuidOrThrow("11111111-2222-4333-8444-555555555555");

// Pads with spaces to the given width, as the tables do: Col("kept", 20) adds 16. The text must
// not be longer than the width, since the unsigned subtraction would wrap round to a huge count.
std::string Col(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// Holds the mock stub and the captured output that the tests share. A test first calls Client(),
// then sets expectations on stub_, then runs a handler and reads out_.
class ConfigHandlers : public ::testing::Test {
 protected:

  // The client owns the mock, and stub_ only borrows it, so stub_ is valid while the returned
  // client lives. Being strict, the mock fails the test on a call that was not expected. A second
  // Client() makes stub_ point to the new mock.
  ConfigClient Client() {
    auto stub = std::make_unique<StrictMock<cm::MockConfigManageServiceStub>>();
    // Must be taken before the move below, which leaves the local pointer null.
    stub_ = stub.get();
    return ConfigClient(std::move(stub));
  }

  // Robot names from a strict mock; connecting is counted, so a test can
  // tell that no name was asked for.
  RobotNameClient Names() {
    // This function runs when the client first needs its stub, not when the client is made, which
    // is what makes the count below meaningful.
    return RobotNameClient([this]() -> std::unique_ptr<RobotNameClient::Stub> {
      ++name_connects_;
      auto stub = std::make_unique<StrictMock<ras::MockRobotApiServerStub>>();
      // The answer is the same whatever ids are asked for: kRobot under the name kitchen-02. The
      // action keeps its own copy, so the local may go out of scope.
      ras::GetRobotInfosResp resp;
      auto* info = resp.add_robotinfos();
      info->set_robotid(kRobot.String());
      info->set_name("kitchen-02");
      EXPECT_CALL(*stub, GetRobotInfos(_, _, _))
          .WillRepeatedly(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
      return stub;
    });
  }

  // Null until Client() has been called.
  StrictMock<cm::MockConfigManageServiceStub>* stub_ = nullptr;
  int name_connects_ = 0;
  // io_ and out_ below refer to members of this object, so it is declared before them.
  testing_support::TestIO t_;
  fw::IO& io_ = t_.io;
  std::ostringstream& out_ = t_.out;
};

TEST_F(ConfigHandlers, FileAnswerWithoutItsRecordPrintsEmptyFields) {
  auto client = Client();
  cm::GetConfigFileRequest sent;
  // The call succeeds but leaves the response untouched, which is an answer without a file record.
  EXPECT_CALL(*stub_, GetConfigFile(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&sent), Return(grpc::Status::OK)));
  GetFile({kRobot}, io_, client);
  // Shows that the id from the options is the one sent; a robot's id serves as well as a file's
  // here.
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&sent.fileid()), kRobot);
  const std::string out = out_.str();
  // A match at position 0 means the output starts with this text. It stops after the ModifyAt
  // label because the time that follows depends on the local zone.
  EXPECT_EQ(out.rfind("FileId:  " + kRobot.String() + "\nFileName:  \nDescription:  \nModifyAt:  ",
                      0),
            0u)
      << out;
  EXPECT_TRUE(out.ends_with("\n``` \n```\n")) << out;
}

TEST_F(ConfigHandlers, LabelsWithoutAConvertibleIdAreLeftOutOfTheList) {
  auto client = Client();
  cm::ListLabelResponse list;
  // Has a name but no id, so IdTable must drop it.
  list.add_labels()->set_labelname("no-id");
  auto* kept = list.add_labels();
  kept->set_labelname("kept");
  *kept->mutable_labelid() = robotlibs::ToPbUUID(kLabel);
  kept->set_version("3");
  EXPECT_CALL(*stub_, ListLabel(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(list), Return(grpc::Status::OK)));
  ListLabels(io_, client);
  const std::string rule = std::string(75, '-') + "\n";
  // The whole output is compared, so a trace of the dropped label anywhere would fail the test.
  EXPECT_EQ(out_.str(), rule + "| " + Col("Label_Name", 20) + " | " + Col("Label_Id", 36) +
                            " | " + Col("Version", 20) + " \n| " + Col("kept", 20) + " | " +
                            kLabel.String() + " | " + Col("3", 20) + " \n" + rule);
}

TEST_F(ConfigHandlers, LabelWithoutConvertibleRobotsAsksNoNamesAndShowsABadValue) {
  auto client = Client();
  auto names = Names();
  cm::GetLabelValueResponse resp;
  auto* l = resp.mutable_labelcontent();
  l->set_labelname("floor");
  l->set_value("{not json");
  l->add_robotid()->set_uuid("short");  // not 16 bytes: does not convert
  EXPECT_CALL(*stub_, GetLabelValue(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  GetLabel({kLabel}, io_, client, names);
  // The only robot id does not convert, so there was nothing to ask for and no connection was
  // made.
  EXPECT_EQ(name_connects_, 0);
  const std::string out = out_.str();
  // The heading is followed directly by the failure line, which shows both that no robot row was
  // printed and that the bad value did not end the command.
  EXPECT_THAT(out, HasSubstr("\n  " + Col("robot_name", 20) + " | " + Col("robot_id", 36) +
                             " \nValue change fail:  "));
}

TEST_F(ConfigHandlers, RobotValueShowsNameThenValueEvenWhenItsLabelsFail) {
  auto client = Client();
  auto names = Names();
  cm::GetRobotValueResponse resp;
  resp.mutable_robotcontent()->set_version("7");
  resp.mutable_robotcontent()->set_value("{\"speed\":2}");
  EXPECT_CALL(*stub_, GetRobotValue(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  // The second call of GetRobotValue fails after the first has succeeded.
  EXPECT_CALL(*stub_, GetConfigs(_, _, _))
      .WillOnce(Return(grpc::Status(grpc::StatusCode::NOT_FOUND, "no labels")));
  GetRobotValue({kRobot}, io_, client, names);
  const std::string out = out_.str();
  EXPECT_EQ(out.rfind("RobotName:  kitchen-02\nRobotId:  " + kRobot.String() + "\nVersion:  7\n",
                      0),
            0u)
      << out;
  // The stored JSON comes out as YAML, in a block titled with the robot's name.
  EXPECT_THAT(out, HasSubstr("``` kitchen-02\nspeed: 2\n```\n"));
  // The error is the last line: the handler returns there and prints no label heading.
  EXPECT_TRUE(out.ends_with("bind label get error rpc error: code = NotFound desc = no labels\n"))
      << out;
}

TEST_F(ConfigHandlers, BoundLabelsSkipTheRobotsOwnAndReportBadIds) {
  auto client = Client();
  auto names = Names();
  // The value is left empty, as this test looks only at the label rows.
  EXPECT_CALL(*stub_, GetRobotValue(_, _, _)).WillOnce(Return(grpc::Status::OK));
  cm::GetConfigsResponse configs;
  (*configs.mutable_versions())["robot"].set_version("1");
  *(*configs.mutable_versions())["floor"].mutable_id() = robotlibs::ToPbUUID(kLabel);
  (*configs.mutable_versions())["broken"].set_version("2");  // no id
  EXPECT_CALL(*stub_, GetConfigs(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(configs), Return(grpc::Status::OK)));
  GetRobotValue({kRobot}, io_, client, names);
  const std::string out = out_.str();
  // The rows are looked for one by one because the order of a protobuf map is not fixed.
  EXPECT_THAT(out, HasSubstr("Bind Labels: \n"));
  EXPECT_THAT(out, HasSubstr("\n  " + Col("floor", 20) + " | " + kLabel.String() + " \n"));
  EXPECT_THAT(out, HasSubstr("\nchange id error "));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("  " + Col("robot", 20) + " | ")));
}

// A refused call fails the command with the status text and prints nothing.
TEST_F(ConfigHandlers, RefusedCallsFailTheCommand) {
  const grpc::Status refused(grpc::StatusCode::PERMISSION_DENIED, "read only");
  // The expectation and the run are separate functions because each case gets a fresh mock between
  // them.
  struct Case {
    const char* verb;
    std::function<void(StrictMock<cm::MockConfigManageServiceStub>&)> expect;
    std::function<void(ConfigClient&, const fw::IO&)> run;
  };
  // The lambdas hold the refused status by reference, which works because it lives as long as this
  // array.
  const Case cases[] = {
      {"file del", [&](auto& s) { EXPECT_CALL(s, DelConfigFile(_, _, _)).WillOnce(Return(refused)); },
       [](auto& c, auto& io) { DelFile({{kRobot}}, io, c); }},
      {"binding associate",
       [&](auto& s) { EXPECT_CALL(s, BindRobotLabel(_, _, _)).WillOnce(Return(refused)); },
       [](auto& c, auto& io) { Associate({{kLabel}, {kRobot}}, io, c); }},
      {"render file",
       [&](auto& s) { EXPECT_CALL(s, GetConfigFromRobot(_, _, _)).WillOnce(Return(refused)); },
       [](auto& c, auto& io) { RenderFile({kLabel, kRobot}, io, c); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    // The captured output is shared by the cases, so it is emptied before each one.
    out_.str("");
    auto client = Client();
    // Needs the mock that Client() has just made, so it cannot come earlier.
    c.expect(*stub_);
    try {
      c.run(client, io_);
      // Does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), "rpc error: code = PermissionDenied desc = read only");
    }
    EXPECT_EQ(out_.str(), "");
  }
}

TEST_F(ConfigHandlers, BindingSendsLabelsAndRobotsInTheirOwnFields) {
  auto client = Client();
  cm::RemoveRobotLabelRequest sent;
  EXPECT_CALL(*stub_, RemoveRobotLabel(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&sent), Return(grpc::Status::OK)));
  // One label and two robots give the lists different lengths, so swapped fields would already
  // show in the counts.
  Disassociate({{kLabel}, {kRobot, kLabel}}, io_, client);
  // An ASSERT, since the indexed reads below need these elements to exist.
  ASSERT_EQ(sent.labelid_size(), 1);
  ASSERT_EQ(sent.robotid_size(), 2);
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&sent.labelid(0)), kLabel);
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&sent.robotid(0)), kRobot);
  EXPECT_THAT(out_.str(), HasSubstr("remove success，"));
}

// The registration adds each command by its path constant and the handler
// table keys its handler by the same one.
TEST(ConfigPaths, EveryHandlerIsKeyedByItsCommandsPath) {
  fw::HandlerMap handlers;
  AddHandlers(handlers);
  // The list names each path set in AddHandlers; a command added there belongs here too.
  testing_support::ExpectOneHandlerPerPath(
      handlers, {kTrigger, kFileList, kFileCreate, kFileGet, kFileUpdate, kFileDel, kLabelList,
                 kLabelCreate, kLabelGet, kLabelUpdate, kLabelDel, kRobotValueList,
                 kRobotValueCreate, kRobotValueGet, kRobotValueUpdate, kRobotValueDel,
                 kBindingAssociate, kBindingDisassociate, kRenderFile});
}

}  // namespace
}  // namespace cmd::config
