// The object handlers against a substituted metadata service and robot: what
// get asks the robot and when, what a failed robot upload leaves behind, and
// the record put prepares, without a process, a connection or a store.
#include "cmd/s3/s3_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "cli/s3/records.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "testing/stub_mocks.h"
#include "testing/test_io.h"

namespace cmd::s3 {
namespace {

using robotlibs::Uuid;
using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

namespace mb = ::meta_backend;
namespace rud = ::robot_upload_data;

const Uuid kMeta = robotlibs::ParseUuidOrThrow("d3bde8b6-8412-4874-90a7-df7057ded24a");
const Uuid kRobot = robotlibs::ParseUuidOrThrow("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
// Ends in a newline, unlike the handler's constant, because the tests compare the complete output.
constexpr const char* kStillUploading =
    "文件正在上传中... 稍等使用 list 指令查看文件状态，Ready状态即可下载\n";

// Supplies the handlers with mock services and captured output. A test calls Meta() first, since
// Stored() and direct expectations go through meta_. The robot's mock does not exist until Get
// connects, so its expectations are handed over beforehand in expect_robot_. StrictMock makes each
// unexpected call a failure.
class S3Handlers : public ::testing::Test {
 protected:
  MetaClient Meta() {
    auto stub = std::make_unique<StrictMock<mb::MockMetaServiceStub>>();
    // The client owns the stub, so meta_ is valid only as long as the client returned from this
    // call.
    meta_ = stub.get();
    return MetaClient(std::move(stub));
  }

  // The robot, connected to only when get asks for it; connecting is counted.
  std::function<RobotUploadClient()> Robot() {
    return [this] {
      ++robot_connects_;
      auto stub = std::make_unique<StrictMock<rud::MockRobotUploadDataServiceStub>>();
      robot_ = stub.get();
      // Runs as part of connecting, which puts the expectations in place before Get can call
      // UploadFile.
      expect_robot_(*robot_);
      return RobotUploadClient(std::move(stub));
    };
  }

  // A stored record of kRobot in the given state, as GetObj answers it.
  void Stored(mb::ObjState state) {
    mb::GetObjResponse resp;
    auto* c = resp.mutable_content();
    *c->mutable_robotid() = robotlibs::ToPbUUID(kRobot);
    c->set_state(state);
    c->set_metapath("/data/bags/run.bag");
    c->set_s3objkey("obj-key");
    resp.mutable_s3token()->set_bucket("bucket-a");
    resp.mutable_s3token()->set_endpoint("127.0.0.1:1");
    // The request is copied to asked_ so that a test can check which record was asked for.
    EXPECT_CALL(*meta_, GetObj(_, _, _))
        .WillOnce(DoAll(SaveArg<1>(&asked_), SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  }

  StrictMock<mb::MockMetaServiceStub>* meta_ = nullptr;
  StrictMock<rud::MockRobotUploadDataServiceStub>* robot_ = nullptr;
  // By default nothing is expected, so a test that forgets to set this fails on the first robot
  // call.
  std::function<void(StrictMock<rud::MockRobotUploadDataServiceStub>&)> expect_robot_ = [](auto&) {
  };
  int robot_connects_ = 0;
  mb::GetObjRequest asked_;
  testing_support::TestIO t_;
  // References into t_, which must stay declared above them because members are initialized in
  // declaration order.
  fw::IO& io_ = t_.io;
  std::ostringstream &out_ = t_.out, &err_ = t_.err;
};

TEST_F(S3Handlers, GetAsksTheRobotForARecordItHasNotSentOrWhenToldTo) {
  struct Case {
    const char* name;
    mb::ObjState state;
    bool retry, exist;
    std::string out;
  };
  // The third row shows that retry overrides a READY state, which would otherwise lead to a
  // download.
  const Case cases[] = {
      {"init, file there", mb::INIT, false, true, kStillUploading},
      {"init, file gone", mb::INIT, false, false, "文件已不存在\n"},
      {"ready, retried", mb::READY, true, true, kStillUploading},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is shared by all rounds, so it is emptied to compare each round's output alone.
    out_.str("");
    // Created anew in each round; its destruction at the end of the round verifies that round's
    // expectations.
    auto meta = Meta();
    Stored(c.state);
    rud::UploadFileRequest sent;
    // Captures locals of this round by reference; it is run only inside the Get below, and the
    // next round replaces it.
    expect_robot_ = [&](auto& robot) {
      rud::UploadFileResponse resp;
      resp.set_exist(c.exist);
      EXPECT_CALL(robot, UploadFile(_, _, _))
          .WillOnce(DoAll(SaveArg<1>(&sent), SetArgPointee<2>(resp), Return(grpc::Status::OK)));
    };
    Get({kMeta, c.retry}, io_, meta, Robot());
    EXPECT_EQ(robotlibs::ToUUIDOrThrow(&asked_.metaid()), kMeta);
    // The path, id, key and token must reach the robot as the metadata service gave them.
    EXPECT_EQ(sent.metapath(), "/data/bags/run.bag");
    EXPECT_EQ(robotlibs::ToUUIDOrThrow(&sent.metaid()), kMeta);
    EXPECT_EQ(sent.objkey(), "obj-key");
    EXPECT_EQ(sent.s3token().bucket(), "bucket-a");
    EXPECT_EQ(out_.str(), c.out);
  }
}

TEST_F(S3Handlers, GetOfAnUploadingRecordNeitherAsksTheRobotNorDownloads) {
  auto meta = Meta();
  Stored(mb::UPLOADING);
  Get({kMeta, false}, io_, meta, Robot());
  // The fixture is built anew for each test, so the count starts at 0 and shows that not even a
  // connection was made.
  EXPECT_EQ(robot_connects_, 0);
  EXPECT_EQ(out_.str(), kStillUploading);
}

// The record goes back to INIT so that the next get asks the robot again;
// the robot's error is the one reported, even when that reset fails too.
TEST_F(S3Handlers, AFailedRobotUploadResetsTheRecordAndFails) {
  // The second round lets the reset fail as well, to show that its error does not replace the
  // robot's.
  for (bool reset_fails : {false, true}) {
    SCOPED_TRACE(reset_fails);
    out_.str("");
    auto meta = Meta();
    Stored(mb::INIT);
    expect_robot_ = [](auto& robot) {
      EXPECT_CALL(robot, UploadFile(_, _, _))
          .WillOnce(Return(grpc::Status(grpc::StatusCode::UNAVAILABLE, "robot offline")));
    };
    mb::UpdateStateRequest reset;
    EXPECT_CALL(*meta_, UpdateState(_, _, _))
        .WillOnce(DoAll(SaveArg<1>(&reset),
                        Return(reset_fails ? grpc::Status(grpc::StatusCode::INTERNAL, "db down")
                                           : grpc::Status::OK)));
    try {
      Get({kMeta, false}, io_, meta, Robot());
      // Without this line a Get that returned normally would skip the catch and its check
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const base::Error& e) {
      // The whole text is compared, so any trace of "db down" from the failed reset would show up.
      EXPECT_EQ(e.message(), "rpc error: code = Unavailable desc = robot offline");
    }
    EXPECT_EQ(robotlibs::ToUUIDOrThrow(&reset.metaid()), kMeta);
    EXPECT_EQ(reset.state(), mb::INIT);
    EXPECT_EQ(out_.str(), "");
  }
}

// What put records before it sends a byte; a file that is not there fails
// the command once the record is prepared, with nothing sent to a store.
TEST_F(S3Handlers, PutPreparesTheRecordThenChecksTheFile) {
  auto meta = Meta();
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1714979289));
  // A fixed clock lets the collect time be checked to the second.
  io_.clock = [now] { return now; };
  mb::PrepareUploadRequest prepared;
  // The reply is left empty, so the token and key Put builds from it are blank; that is enough,
  // because the missing file stops it before a store is used.
  EXPECT_CALL(*meta_, PrepareUpload(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&prepared), Return(grpc::Status::OK)));
  const std::string missing = "/nonexistent/qm-put-source.bag";
  try {
    Put({missing, "MODEL", "nightly run", "S3-west"}, io_, meta, kRobot);
    ADD_FAILURE() << "no error";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), "stat " + missing + ": no such file or directory");
  }
  const mb::Metadata& m = prepared.meta();
  EXPECT_EQ(prepared.s3serverkey(), "S3-west");
  EXPECT_EQ(m.description(), "nightly run");
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&m.robotid()), kRobot);
  // Put picks a random id, so it is taken from the captured request and the object key is checked
  // against it.
  const Uuid id = robotlibs::ToUUIDOrThrow(&m.metaid());
  EXPECT_EQ(m.s3objkey(), id.String() + ".tar.gz");
  EXPECT_EQ(m.type(), mb::Metadata::MODEL);
  EXPECT_EQ(m.collecttime().seconds(), 1714979289);
  auto fields = cli::s3::DecodeFieldsInfo(m.expandfields());
  EXPECT_EQ(fields.S3ServerKey, "S3-west");
  EXPECT_EQ(fields.MapId, "");
  // The host name depends on the machine running the test, so only its presence can be checked.
  EXPECT_FALSE(fields.Hostname.empty());
  EXPECT_EQ(out_.str(), "");
}

TEST_F(S3Handlers, ListSendsTheFiltersAndRefusesARecordWithoutItsId) {
  auto meta = Meta();
  mb::ListObjRequest sent;
  mb::ListObjResponse resp;
  // No id is set, which List must refuse when it comes to print this record.
  resp.add_contents()->set_description("no id");
  EXPECT_CALL(*meta_, ListObj(_, _, _))
      .WillOnce(DoAll(SaveArg<1>(&sent), SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  ListOptions o;
  o.bucket = "b";
  o.endpoint = "e";
  o.description = "d";
  // 5 and 48 differ from the defaults 20 and 24, so the checks below prove that the given values
  // were passed on.
  o.limit = 5;
  o.since = 48;
  // The request was captured before the bad record was reached, so it can still be examined after
  // the throw.
  EXPECT_THROW(List(o, io_, meta), base::Error);
  // robot_id was left unset above, and the request must then carry the nil UUID.
  EXPECT_EQ(robotlibs::ToUUIDOrThrow(&sent.robotid()), Uuid::Nil());
  EXPECT_EQ(sent.s3bucket(), "b");
  EXPECT_EQ(sent.s3endpoint(), "e");
  EXPECT_EQ(sent.description(), "d");
  EXPECT_EQ(sent.limitnum(), 5);
  EXPECT_EQ(sent.sincetime(), 48);
  // The header went out before the bad record.
  EXPECT_THAT(out_.str(), HasSubstr("| CollectTime "));
}

TEST_F(S3Handlers, ListS3ShowsEachServerKeyWithItsPlace) {
  auto meta = Meta();
  mb::ListS3ServersResponse resp;
  auto& t = (*resp.mutable_s3servers())["S3"];
  t.set_bucket("objects");
  t.set_endpoint("store.local:9000");
  // Set so that the exact comparison below would fail if this field were ever printed.
  t.set_sk("secret");
  EXPECT_CALL(*meta_, ListS3Servers(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(resp), Return(grpc::Status::OK)));
  ListS3(io_, meta);
  EXPECT_EQ(out_.str(), "S3\nBucket:  objects\nEndpoint:  store.local:9000\n");
}

}  // namespace
}  // namespace cmd::s3
