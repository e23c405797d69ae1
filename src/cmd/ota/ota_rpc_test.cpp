// The ota handlers against a substituted OTA server: answers the sandbox
// never gives (filled upgrade history, modules without packages, several
// module branches) and failed calls, without a process or a connection.
#include "cmd/ota/ota_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>

#include "cmd/ota/ota.h"
#include "robot-libs/log/log.h"
#include "testing/command_paths.h"
#include "testing/scoped_tz.h"
#include "testing/stub_mocks.h"
#include "testing/test_io.h"

namespace cmd::ota {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

namespace os = ota_server;

// Pads by bytes, and s may not be longer than width: the subtraction is unsigned and would wrap to
// a huge count.
std::string Col(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// Runs handlers against a mocked stub, with their output collected in out_ and their log lines in
// log_. A test first calls Client(), then sets its expectations through stub_, and only then runs
// the handler, because the strict mock fails a call that has no expectation yet.
class OtaHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    robotlibs::log::GetLogger().SetOutput(&log_);
  }
  // The logger outlives the fixture, so it must let go of log_ before that stream is destroyed.
  void TearDown() override { robotlibs::log::GetLogger().SetOutput(&std::cerr); }

  // The client over a strict mock: a call nobody expected fails the test.
  cli::ota::OtaClient Client() {
    auto stub = std::make_unique<StrictMock<os::MockOtaServerStub>>();
    // The pointer is taken before ownership moves into the client. It is good only while that
    // client lives, and a further Client() call points it at the new mock.
    stub_ = stub.get();
    return cli::ota::OtaClient(std::move(stub));
  }

  std::string Log() const { return log_.str(); }

  StrictMock<os::MockOtaServerStub>* stub_ = nullptr;
  testing_support::TestIO t_;
  // These references point into t_, so t_ has to stay declared before them.
  fw::IO& io_ = t_.io;
  std::ostringstream &out_ = t_.out, &err_ = t_.err;
  std::ostringstream log_;
};

TEST_F(OtaHandlers, ReleaseRowsPerPackageAndNoneForAModuleWithout) {
  auto ota = Client();
  os::GetRobotReleaseResp resp;
  resp.set_channel_name("stable");
  resp.set_version("20250101-000000");
  auto* nav = resp.add_modules();
  nav->set_name("nav");
  auto* p = nav->add_packages();
  p->set_name("nav-core");
  p->set_version("1.0");
  p = nav->add_packages();
  p->set_name("nav-maps");
  p->set_version("1.1");
  // A module without packages, which must leave no trace in the table.
  resp.add_modules()->set_name("empty");
  os::GetRobotReleaseReq sent;
  // The stub's arguments are context, request and response: argument 1 is copied for the checks
  // below, and argument 2 is filled with the prepared answer.
  EXPECT_CALL(*stub_, GetRobotRelease(_, _, _))
      .WillOnce(DoAll(::testing::SaveArg<1>(&sent), SetArgPointee<2>(resp),
                      Return(grpc::Status::OK)));

  GetRobotRelease({"robot-7"}, io_, ota);

  EXPECT_EQ(sent.robot_uuid(), "robot-7");
  // Comparing the whole output also proves that "empty" has no row, and that the second package's
  // row starts with two blanks instead of a bar and the module name.
  EXPECT_EQ(out_.str(), "Channel Name: stable\nRelease Version: 20250101-000000\n| " +
                            Col("ModuleName", 50) + " | " + Col("Version", 50) + " | " +
                            Col("Package Names", 50) + " \n" + std::string(162, '-') + "\n| " +
                            Col("nav", 50) + " | " + Col("1.0", 50) + " | nav-core \n  " +
                            Col("", 50) + " | " + Col("1.1", 50) + " | nav-maps \n");
}

TEST_F(OtaHandlers, HistoryEntryShowsEachModuleListAsJson) {
  auto ota = Client();
  os::GetUpgradeHistoryResp resp;
  auto* h = resp.add_history();
  h->set_upgrade_uuid("u1");
  h->set_robot_uuid("r1");
  auto* m = h->add_modules_to_upgrade();
  m->set_name("a<b>&c");
  m->set_type(os::Orin);
  auto* p = m->add_packages();
  p->set_version("2");  // no name: left out
  h->set_fail_message("disk full");
  EXPECT_CALL(*stub_, GetUpgradeHistory(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));

  GetUpgradeHistory({"r1"}, io_, ota);

  std::string out = out_.str();
  EXPECT_THAT(out, HasSubstr("| " + Col("u1", 50) + " | " + Col("r1", 50) + " | "));
  // The two lists left unset, succeeded and failed, must each show as null, in that order after
  // the list to upgrade.
  EXPECT_THAT(out, HasSubstr("| [{\"name\":\"a\\u003cb\\u003e\\u0026c\",\"packages\":[{"
                             "\"version\":\"2\"}],\"type\":" +
                             std::to_string(os::Orin) + "}]\n\n| null\n\n| null\n\n"
                             "| disk full \n"));
  // The last 179 characters are the closing rule of 178 dashes and its line break.
  EXPECT_EQ(out.substr(out.size() - 179), std::string(178, '-') + "\n");
}

// Empty members are left out wherever they stand, and the commas follow.
TEST(OtaModulesJson, EmptyMembersLeftOut) {
  google::protobuf::RepeatedPtrField<os::Module> modules;
  EXPECT_EQ(ModulesJson(modules), "null");
  // A module with nothing set must still appear, as the leading {} of the array.
  modules.Add();  // nothing set
  auto* m = modules.Add();
  auto* both = m->add_packages();
  // U+2028, the line separator, is valid UTF-8 but is still expected in escaped form.
  both->set_name("p\u2028");
  both->set_version("1.0");
  m->add_packages();  // nothing set
  m->set_type(os::Bs);
  auto* named = modules.Add();
  named->set_name("\xff");
  EXPECT_EQ(ModulesJson(modules),
            "[{},{\"packages\":[{\"name\":\"p\\u2028\",\"version\":\"1.0\"},{}],\"type\":2},"
            "{\"name\":\"\\ufffd\"}]");
}

// On a terminal the ids are shown escaped and padded for what is shown, so the
// time column starts where the header says; to a pipe they go as they are.
TEST_F(OtaHandlers, HistoryIdsArePaddedForTheirShownForm) {
  os::GetUpgradeHistoryResp resp;
  auto* h = resp.add_history();
  // This id holds an escape sequence and a carriage return, and the next one starts with U+202E,
  // which reverses text direction; printed raw, they would disturb a terminal's layout.
  h->set_upgrade_uuid("u\x1b[2J\r");
  h->set_robot_uuid("\u202er1");
  // Each pass needs a new client, as its expectation is good for one call, and an emptied out_, or
  // the first pass's row would still be there in the second.
  for (bool terminal : {true, false}) {
    auto ota = Client();
    EXPECT_CALL(*stub_, GetUpgradeHistory(_, _, _))
        .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
    out_.str("");
    io_.out_terminal = terminal;
    GetUpgradeHistory({"r1"}, io_, ota);
    // For a pipe the first id is 6 characters and gets 44 blanks, the second is 3 characters and
    // gets 47, though U+202E alone takes 3 bytes: width is counted in characters. On a terminal
    // the escaped forms are 10 and 8 characters long, and the padding shrinks to 40 and 42.
    std::string row =
        terminal
            ? "| " + Col("u\\x1b[2J\\r", 50) + " | " + Col("\\u202er1", 50) + " | "
            : "| u\x1b[2J\r" + std::string(44, ' ') + " | \u202er1" + std::string(47, ' ') + " | ";
    EXPECT_THAT(out_.str(), HasSubstr(row)) << terminal;
  }
}

TEST_F(OtaHandlers, ChannelModulesLineUpUnderTheThirdColumn) {
  auto ota = Client();
  os::GetChannelListResp resp;
  auto* c = resp.add_list();
  c->set_channel_name("beta");
  c->set_default_branch("main");
  for (const char* name : {"nav", "arm"}) {
    auto* mb = c->add_module_branch();
    mb->set_module_name(name);
    mb->set_branch("dev");
  }
  EXPECT_CALL(*stub_, GetChannelList(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));

  ChannelList(io_, ota);

  // Where the third column's text starts: 2 + 50 + 3 + 50 + 3. The indent after the last pair is
  // expected as well, followed by the row's closing blank.
  const std::string indent(108, ' ');
  EXPECT_THAT(out_.str(), HasSubstr("| " + Col("beta", 50) + " | " + Col("main", 50) +
                                    " | nav: dev\n" + indent + "arm: dev\n" + indent + " \n"));
}

// Every verb that calls: a failed call is logged, nothing is printed, and the
// command ends normally.
TEST_F(OtaHandlers, FailedCallsAreLoggedAndTheCommandGoesOn) {
  const grpc::Status down(grpc::StatusCode::UNAVAILABLE, "ota down");
  const std::string logged = "[INFO] err: rpc error: code = Unavailable desc = ota down";
  // One row per verb: expect sets the failing call on the mock, and run invokes the handler with
  // words that pass its checks, so that the call is really reached.
  struct Case {
    const char* verb;
    std::function<void(StrictMock<os::MockOtaServerStub>&)> expect;
    std::function<void(cli::ota::OtaClient&, const fw::IO&)> run;
  };
  // The words are the least each verb accepts, except that a robot id is always typed where one
  // may be left out, which keeps the local lookup out of the test. For create-channel "{}" is
  // enough, since a channel with no members set is still sent.
  const Case cases[] = {
      {"update", [&](auto& s) { EXPECT_CALL(s, UpdatePackage(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto&) { Update({{"m", "b", "d"}, "bs"}, c); }},
      {"create-release",
       [&](auto& s) { EXPECT_CALL(s, CreateRelease(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto& io) { CreateRelease({"stable"}, io, c); }},
      {"get-robot-release",
       [&](auto& s) { EXPECT_CALL(s, GetRobotRelease(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto& io) { GetRobotRelease({"r"}, io, c); }},
      {"create-channel",
       [&](auto& s) { EXPECT_CALL(s, CreateChannel(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto&) { CreateChannel({"{}"}, c); }},
      {"bind-robot-channel",
       [&](auto& s) { EXPECT_CALL(s, RobotChannelAssociation(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto&) { BindRobotChannel({"stable", "r"}, c); }},
      {"unbind-robot-channel",
       [&](auto& s) { EXPECT_CALL(s, UnbindRobotChannel(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto&) { UnbindRobotChannel({"stable", "r"}, c); }},
      {"get-robot-upgrade-his",
       [&](auto& s) { EXPECT_CALL(s, GetUpgradeHistory(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto& io) { GetUpgradeHistory({"r"}, io, c); }},
      {"channel-list",
       [&](auto& s) { EXPECT_CALL(s, GetChannelList(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto& io) { ChannelList(io, c); }},
      {"delete-channel",
       [&](auto& s) { EXPECT_CALL(s, DelChannel(_, _, _)).WillOnce(Return(down)); },
       [](auto& c, auto&) { DeleteChannel({"stable"}, c); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    // Both streams are emptied for each case, or the error logged by an earlier verb would satisfy
    // the check for a later one.
    log_.str("");
    out_.str("");
    // This must come before expect, as Client() is what points stub_ at the mock for this case.
    auto ota = Client();
    c.expect(*stub_);
    EXPECT_NO_THROW(c.run(ota, io_));
    EXPECT_EQ(out_.str(), "");
    EXPECT_THAT(Log(), HasSubstr(logged));
    // Creating, binding and unbinding log a success line after a good call; none may appear after
    // a failed one.
    EXPECT_THAT(Log(), ::testing::Not(HasSubstr("success")));
  }
}

using testing_support::ScopedTz;

TEST_F(OtaHandlers, ReleaseIsNamedAfterTheLocalTimeOfTheClock) {
  // 2025-03-04 23:06:07.9 UTC: the fraction is dropped, and eight hours east
  // the local date is already the next day.
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741129567900));
  // Replaces the clock that CreateRelease reads through io.Now(), so the version depends on the
  // zone alone.
  io_.clock = [at] { return at; };
  struct Case {
    const char* tz;
    const char* version;
  };
  // POSIX zone strings count hours west of UTC as positive. XST-8 is thus eight hours east,
  // turning 23:06:07 into 07:06:07 on the 5th, and YST5 is five hours west, giving 18:06:07 on the
  // 4th.
  for (const Case& c : {Case{"UTC0", "20250304-230607"}, Case{"XST-8", "20250305-070607"},
                        Case{"YST5", "20250304-180607"}}) {
    SCOPED_TRACE(c.tz);
    // The zone has to be in place before CreateRelease runs, since the version is formatted by
    // local time.
    ScopedTz tz(c.tz);
    auto ota = Client();
    os::CreateReleaseReq sent;
    EXPECT_CALL(*stub_, CreateRelease(_, _, _))
        .WillOnce(DoAll(::testing::SaveArg<1>(&sent), Return(grpc::Status::OK)));
    CreateRelease({"stable"}, io_, ota);
    EXPECT_EQ(sent.channel_name(), "stable");
    EXPECT_EQ(sent.version(), c.version);
  }
}

TEST_F(OtaHandlers, BindingSendsTheChannelAndTheRobotAsTyped) {
  auto ota = Client();
  os::UnbindRobotChannelReq sent;
  EXPECT_CALL(*stub_, UnbindRobotChannel(_, _, _))
      .WillOnce(DoAll(::testing::SaveArg<1>(&sent), Return(grpc::Status::OK)));
  // The id is no UUID and has mixed case, so a check or a change of case on the way to the request
  // would show up here.
  UnbindRobotChannel({"stable", "Not-A-Uuid"}, ota);
  EXPECT_EQ(sent.channel_name(), "stable");
  EXPECT_EQ(sent.robot_uuid(), "Not-A-Uuid");
  EXPECT_THAT(Log(), HasSubstr("[INFO] unbind robot channel success"));
}

TEST_F(OtaHandlers, InstallResultDecidesTheLine) {
  namespace ros = robot_ota_server;
  struct Case {
    int result;
    const char* line;
  };
  // Besides SUCCESS, the plain numbers 1 and 42 are cast to the result type to show that any other
  // value is reported as a failure, not just one chosen code.
  for (const Case& c : {Case{ros::SUCCESS, "install success"}, Case{1, "install failed"},
                        Case{42, "install failed"}}) {
    log_.str("");
    auto stub = std::make_unique<StrictMock<ros::MockRobotOtaServerStub>>();
    ros::InstallResp resp;
    resp.set_result(static_cast<ros::InstallRetCode>(c.result));
    // Expectations are set before the stub moves into the agent, because no pointer to it is kept
    // here.
    EXPECT_CALL(*stub, Install(_, _, _))
        .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
    cli::ota::AgentClient agent(std::move(stub));
    Install(agent);
    // The blank after the line pins down where the message ends, so a longer message that merely
    // starts the same way would not pass.
    EXPECT_THAT(Log(), HasSubstr(std::string("[INFO] ") + c.line + " ")) << c.result;
  }
}

// The registration adds each command by its path constant and the handler
// table keys its handler by the same one.
TEST(OtaPaths, EveryHandlerIsKeyedByItsCommandsPath) {
  // The paths below are listed by hand, so the constant of a new command has to be added here as
  // well as to the registration and the handler table.
  fw::HandlerMap handlers;
  AddHandlers(handlers);
  testing_support::ExpectOneHandlerPerPath(
      handlers, {kUpdate, kCreateRelease, kGetRobotRelease, kCreateChannel, kBindRobotChannel,
                 kInstall, kGetRobotUpgradeHis, kChannelList, kDeleteChannel, kUnbindRobotChannel});
}

}  // namespace
}  // namespace cmd::ota
