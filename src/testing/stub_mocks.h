// The services a handler test substitutes: one mock over each client stub
// interface. A method some test expects is a gMock method (QM_STUB_MOCK);
// every other one (QM_STUB_UNEXPECTED) fails the test it is called in, as a
// strict mock would, and costs no compile time: each gMock method costs a
// good part of a second under the sanitizers in every unit that builds its
// mock. A test that expects another method turns its line into
// QM_STUB_MOCK. The asynchronous methods answer nothing: the clients call
// only the blocking ones. Constructors and destructors are compiled once,
// in stub_mocks.cpp.
#pragma once

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>

#include "config_manage/config_manage.grpc.pb.h"
#include "manage_task_map/manage_task_map.grpc.pb.h"
#include "meta_backend/meta_backend.grpc.pb.h"
#include "ota_server/ota_server.grpc.pb.h"
#include "robot_api_server/robot_api_server.grpc.pb.h"
#include "robot_ota_server/robot_ota_server.grpc.pb.h"
#include "robot_ping/robot_ping.grpc.pb.h"
#include "robot_pty/robot_pty.grpc.pb.h"
#include "robot_tunnel/robot_tunnel.grpc.pb.h"
#include "robot_upload_data/robot_upload_data.grpc.pb.h"
#include "rosproxy/rosproxy.grpc.pb.h"

namespace testing_support {

// What a call of a method no test expects does: fails the test, and the call.
::grpc::Status UnexpectedCall(const char* method);

}  // namespace testing_support

// The generated interface declares these two Raw methods pure virtual for a unary call, so a mock
// stays abstract until both are overridden. Its public wrappers put the returned pointer in a
// unique_ptr, so a null here reaches the caller as an empty reader. For Ping the pasted names are
// AsyncPingRaw and PrepareAsyncPingRaw.
#define QM_STUB_NO_ASYNC(Method, Req, Resp)                                    \
  ::grpc::ClientAsyncResponseReaderInterface<Resp>* Async##Method##Raw(        \
      ::grpc::ClientContext*, const Req&, ::grpc::CompletionQueue*) override { \
    return nullptr;                                                            \
  }                                                                            \
  ::grpc::ClientAsyncResponseReaderInterface<Resp>* PrepareAsync##Method##Raw( \
      ::grpc::ClientContext*, const Req&, ::grpc::CompletionQueue*) override { \
    return nullptr;                                                            \
  }

// A call with no expectation set does not fail on a plain mock: gMock warns and returns a
// default-constructed Status, which is OK, with the response unfilled. Once the method has an
// expectation, a call that matches none fails the test. The expansion ends in a function body, so
// the lines that use it take no semicolon.
#define QM_STUB_MOCK(Method, Req, Resp)                                                    \
  MOCK_METHOD(::grpc::Status, Method, (::grpc::ClientContext*, const Req&, Resp*), (override)); \
  QM_STUB_NO_ASYNC(Method, Req, Resp)

// Takes the same three arguments as QM_STUB_MOCK, so switching a method over changes only the
// macro's name. EXPECT_CALL on a method defined this way does not compile, as it has no gMock
// member behind it. #Method turns the bare name into the text of the failure, so HeadMeta reports
// "HeadMeta".
#define QM_STUB_UNEXPECTED(Method, Req, Resp)                                 \
  ::grpc::Status Method(::grpc::ClientContext*, const Req&, Resp*) override { \
    return ::testing_support::UnexpectedCall(#Method);                        \
  }                                                                           \
  QM_STUB_NO_ASYNC(Method, Req, Resp)

namespace config_manage {

// Creating or updating a file, label value or robot value fails the test, as does deleting a label
// or robot value; deleting a config file can be expected. Each pure virtual method of the
// interface needs a line, so a method added to the service makes the class abstract until it has
// one here.
class MockConfigManageServiceStub : public ConfigManageService::StubInterface {
 public:
  // Only declared: a body in the class, even a defaulted one, would be inline and bring the setup
  // of the gMock members back into the units that create the mock.
  MockConfigManageServiceStub();
  // The override requires a virtual destructor in the base, so deleting the mock through a
  // StubInterface pointer also destroys the gMock members and checks their expectations.
  ~MockConfigManageServiceStub() override;
  // One line defines three members: here CreateConfigFile, AsyncCreateConfigFileRaw and
  // PrepareAsyncCreateConfigFileRaw. The message types are written unqualified and are looked up
  // from inside the service's namespace, which is why each mock sits in the namespace of its
  // service.
  QM_STUB_UNEXPECTED(CreateConfigFile, CreateConfigFileRequest, CreateConfigFileResponse)
  QM_STUB_MOCK(GetConfigFile, GetConfigFileRequest, GetConfigFileResponse)
  QM_STUB_UNEXPECTED(ListConfigFile, ListConfigFileRequest, ListConfigFileResponse)
  QM_STUB_UNEXPECTED(UpdateConfigFile, UpdateConfigFileRequest, UpdateConfigFileResponse)
  QM_STUB_MOCK(DelConfigFile, DelConfigFileRequest, DelConfigFileResponse)
  QM_STUB_UNEXPECTED(CreateLabelValue, CreateLabelValueRequest, CreateLabelValueResponse)
  QM_STUB_MOCK(GetLabelValue, GetLabelValueRequest, GetLabelValueResponse)
  QM_STUB_MOCK(ListLabel, ListLabelRequest, ListLabelResponse)
  QM_STUB_UNEXPECTED(UpdateLabelValue, UpdateLabelValueRequest, UpdateLabelValueResponse)
  QM_STUB_UNEXPECTED(DelLabelValue, DelLabelValueRequest, DelLabelValueResponse)
  QM_STUB_UNEXPECTED(CreateRobotValue, CreateRobotValueRequest, CreateRobotValueResponse)
  QM_STUB_MOCK(GetRobotValue, GetRobotValueRequest, GetRobotValueResponse)
  QM_STUB_UNEXPECTED(ListRobot, ListRobotRequest, ListRobotResponse)
  QM_STUB_UNEXPECTED(UpdateRobotValue, UpdateRobotValueRequest, UpdateRobotValueResponse)
  QM_STUB_UNEXPECTED(DelRobotValue, DelRobotValueRequest, DelRobotValueResponse)
  QM_STUB_MOCK(BindRobotLabel, BindRobotLabelRequest, BindRobotLabelResponse)
  QM_STUB_MOCK(RemoveRobotLabel, RemoveRobotLabelRequest, RemoveRobotLabelResponse)
  QM_STUB_MOCK(GetConfigFromRobot, GetConfigFromRobotRequest, GetConfigFromRobotResponse)
  QM_STUB_MOCK(GetConfigs, GetConfigsRequest, GetConfigsResponse)
};

}  // namespace config_manage

namespace manage_task_map {

// Zone relations can be created, updated and listed under an expectation, but reading one by its
// id fails the test. Maps have the full set of gMock methods.
class MockOperateMapServerStub : public OperateMapServer::StubInterface {
 public:
  MockOperateMapServerStub();
  ~MockOperateMapServerStub() override;
  // The response is the third argument, so an expectation fills it by index 2, for example with
  // DoAll(SetArgPointee<2>(resp), Return(::grpc::Status::OK)). Returning OK alone leaves it as the
  // caller made it.
  QM_STUB_MOCK(CreateMap, CreateMapReq, CreateMapResp)
  QM_STUB_MOCK(ReadMapById, ReadMapByIdReq, ReadMapByIdResp)
  QM_STUB_MOCK(UpdateMap, UpdateMapReq, UpdateMapResp)
  QM_STUB_MOCK(ListMap, ListMapReq, ListMapResp)
  QM_STUB_MOCK(CreateMapZoneRelation, CreateMapZoneRelationReq, CreateMapZoneRelationResp)
  QM_STUB_UNEXPECTED(ReadMapZoneRelationById, ReadMapZoneRelationByIdReq,
                     ReadMapZoneRelationByIdResp)
  QM_STUB_MOCK(UpdateMapZoneRelation, UpdateMapZoneRelationReq, UpdateMapZoneRelationResp)
  QM_STUB_MOCK(ListMapZoneRelation, ListMapZoneRelationReq, ListMapZoneRelationResp)
};

// Zone data accepts expectations on its four methods. Zone info and zone verification accept them
// only for creation and reading by id; updating or listing either one fails the test.
class MockOperateZoneServerStub : public OperateZoneServer::StubInterface {
 public:
  MockOperateZoneServerStub();
  ~MockOperateZoneServerStub() override;
  QM_STUB_MOCK(CreateZoneData, CreateZoneDataReq, CreateZoneDataResp)
  QM_STUB_MOCK(ReadZoneDataById, ReadZoneDataByIdReq, ReadZoneDataByIdResp)
  QM_STUB_MOCK(UpdateZoneData, UpdateZoneDataReq, UpdateZoneDataResp)
  QM_STUB_MOCK(ListZoneData, ListZoneDataReq, ListZoneDataResp)
  QM_STUB_MOCK(CreateZoneInfo, CreateZoneInfoReq, CreateZoneInfoResp)
  QM_STUB_MOCK(ReadZoneInfoById, ReadZoneInfoByIdReq, ReadZoneInfoByIdResp)
  QM_STUB_UNEXPECTED(UpdateZoneInfo, UpdateZoneInfoReq, UpdateZoneInfoResp)
  QM_STUB_UNEXPECTED(ListZoneInfo, ListZoneInfoReq, ListZoneInfoResp)
  QM_STUB_MOCK(CreateZoneVerification, CreateZoneVerificationReq, CreateZoneVerificationResp)
  QM_STUB_MOCK(ReadZoneVerificationById, ReadZoneVerificationByIdReq, ReadZoneVerificationByIdResp)
  QM_STUB_UNEXPECTED(UpdateZoneVerification, UpdateZoneVerificationReq, UpdateZoneVerificationResp)
  QM_STUB_UNEXPECTED(ListZoneVerification, ListZoneVerificationReq, ListZoneVerificationResp)
};

// Creation and listing accept expectations, while reading by id and updating fail the test, so
// code that needs one existing entry has to find it in a ListPoi answer.
class MockOperatePoiServerStub : public OperatePoiServer::StubInterface {
 public:
  MockOperatePoiServerStub();
  ~MockOperatePoiServerStub() override;
  QM_STUB_MOCK(CreatePoi, CreatePoiReq, CreatePoiResp)
  QM_STUB_UNEXPECTED(ReadPoiById, ReadPoiByIdReq, ReadPoiByIdResp)
  QM_STUB_UNEXPECTED(UpdatePoi, UpdatePoiReq, UpdatePoiResp)
  QM_STUB_MOCK(ListPoi, ListPoiReq, ListPoiResp)
};

// Only creation accepts an expectation; code that reads, updates or lists through this stub fails
// its test.
class MockOperateSegServerStub : public OperateSegServer::StubInterface {
 public:
  MockOperateSegServerStub();
  ~MockOperateSegServerStub() override;
  QM_STUB_MOCK(CreateSeg, CreateSegReq, CreateSegResp)
  QM_STUB_UNEXPECTED(ReadSegById, ReadSegByIdReq, ReadSegByIdResp)
  QM_STUB_UNEXPECTED(UpdateSeg, UpdateSegReq, UpdateSegResp)
  QM_STUB_UNEXPECTED(ListSeg, ListSegReq, ListSegResp)
};

// Split as in MockOperateSegServerStub: creation can be expected, and the other three calls fail
// the test.
class MockOperateEditLayoutServerStub : public OperateEditLayoutServer::StubInterface {
 public:
  MockOperateEditLayoutServerStub();
  ~MockOperateEditLayoutServerStub() override;
  QM_STUB_MOCK(CreateEditLayout, CreateEditLayoutReq, CreateEditLayoutResp)
  QM_STUB_UNEXPECTED(ReadEditLayoutById, ReadEditLayoutByIdReq, ReadEditLayoutByIdResp)
  QM_STUB_UNEXPECTED(UpdateEditLayout, UpdateEditLayoutReq, UpdateEditLayoutResp)
  QM_STUB_UNEXPECTED(ListEditLayout, ListEditLayoutReq, ListEditLayoutResp)
};

// The reverse of the two mocks above: creating a subtask fails the test, and so does reading one
// by id, while updating and listing can be expected.
class MockOperateSubTaskServerStub : public OperateSubTaskServer::StubInterface {
 public:
  MockOperateSubTaskServerStub();
  ~MockOperateSubTaskServerStub() override;
  QM_STUB_UNEXPECTED(CreateSubTask, CreateSubTaskReq, CreateSubTaskResp)
  QM_STUB_UNEXPECTED(ReadSubTaskById, ReadSubTaskByIdReq, ReadSubTaskByIdResp)
  QM_STUB_MOCK(UpdateSubTask, UpdateSubTaskReq, UpdateSubTaskResp)
  QM_STUB_MOCK(ListSubTask, ListSubTaskReq, ListSubTaskResp)
};

}  // namespace manage_task_map

namespace meta_backend {

// FinishUplod has to keep this spelling, since the macro makes it the name of an override and it
// must match the generated interface. PrepareUpload and UpdateState accept expectations, but a
// call of FinishUplod fails the test.
class MockMetaServiceStub : public MetaService::StubInterface {
 public:
  MockMetaServiceStub();
  ~MockMetaServiceStub() override;
  QM_STUB_UNEXPECTED(HeadMeta, HeadMetaRequest, HeadMetaResponse)
  QM_STUB_MOCK(ListObj, ListObjRequest, ListObjResponse)
  QM_STUB_UNEXPECTED(ListObjWithRangeTime, ListObjWithRangeTimeRequest,
                     ListObjWithRangeTimeResponse)
  QM_STUB_MOCK(GetObj, GetObjRequest, GetObjResponse)
  QM_STUB_MOCK(ListS3Servers, ListS3ServersRequest, ListS3ServersResponse)
  QM_STUB_MOCK(UpdateState, UpdateStateRequest, UpdateStateResponse)
  QM_STUB_MOCK(PrepareUpload, PrepareUploadRequest, PrepareUploadResponse)
  QM_STUB_UNEXPECTED(FinishUplod, FinishUplodRequest, FinishUplodResponse)
};

}  // namespace meta_backend

namespace ota_server {

// Channels can be created, listed, deleted, and bound to or unbound from robots under
// expectations. Starting a robot upgrade, or creating or updating a channel release, fails the
// test.
class MockOtaServerStub : public OtaServer::StubInterface {
 public:
  MockOtaServerStub();
  ~MockOtaServerStub() override;
  QM_STUB_MOCK(UpdatePackage, UpdatePackageReq, UpdatePackageResp)
  QM_STUB_MOCK(CreateRelease, CreateReleaseReq, CreateReleaseResp)
  QM_STUB_MOCK(GetRobotRelease, GetRobotReleaseReq, GetRobotReleaseResp)
  QM_STUB_MOCK(CreateChannel, CreateChannelReq, CreateChannelResp)
  QM_STUB_MOCK(RobotChannelAssociation, RobotChannelAssociationReq, RobotChannelAssociationResp)
  QM_STUB_MOCK(GetUpgradeHistory, GetUpgradeHistoryReq, GetUpgradeHistoryResp)
  QM_STUB_MOCK(UnbindRobotChannel, UnbindRobotChannelReq, UnbindRobotChannelResp)
  QM_STUB_MOCK(GetChannelList, GetChannelListReq, GetChannelListResp)
  QM_STUB_MOCK(DelChannel, DelChannelReq, DelChannelResp)
  QM_STUB_UNEXPECTED(RobotUpgrade, RobotUpgradeReq, RobotUpgradeResp)
  QM_STUB_UNEXPECTED(CreateChannelRelease, CreateChannelReleaseReq, CreateChannelReleaseResp)
  QM_STUB_UNEXPECTED(UpdateChannelRelease, UpdateChannelReleaseReq, UpdateChannelReleaseResp)
};

}  // namespace ota_server

namespace robot_api_server {

// Empty and ServiceVersion come from other packages, so they are written with their full
// namespace. RobotInit answers with Empty, so an expectation on it has only a status to give.
class MockRobotApiServerStub : public RobotApiServer::StubInterface {
 public:
  MockRobotApiServerStub();
  ~MockRobotApiServerStub() override;
  QM_STUB_UNEXPECTED(GetVersion, ::google::protobuf::Empty, ::utils::ServiceVersion)
  QM_STUB_MOCK(GetRobotInfos, GetRobotInfosReq, GetRobotInfosResp)
  QM_STUB_MOCK(RobotInit, RobotInitReq, ::google::protobuf::Empty)
};

}  // namespace robot_api_server

namespace robot_ota_server {

// A separate interface from the one in ota_server, so expectations set on one mock say nothing
// about calls on the other. Here only Install can be expected; both status queries fail the test.
class MockRobotOtaServerStub : public RobotOtaServer::StubInterface {
 public:
  MockRobotOtaServerStub();
  ~MockRobotOtaServerStub() override;
  QM_STUB_MOCK(Install, InstallReq, InstallResp)
  QM_STUB_UNEXPECTED(WhetherOTA, WhetherOTAReq, WhetherOTAResp)
  QM_STUB_UNEXPECTED(GetOTAStatus, GetOTAStatusReq, GetOTAStatusResp)
};

}  // namespace robot_ota_server

namespace robot_ping {

// Ping is the one call that can be expected, so code that asks for the version first fails its
// test.
class MockRobotPingServiceStub : public RobotPingService::StubInterface {
 public:
  MockRobotPingServiceStub();
  ~MockRobotPingServiceStub() override;
  QM_STUB_UNEXPECTED(GetVersion, ::google::protobuf::Empty, ::utils::ServiceVersion)
  QM_STUB_MOCK(Ping, PingRequest, PingResponse)
};

}  // namespace robot_ping

namespace robot_pty {

// AttachSession is a bidirectional stream, whose signature the unary macros cannot express, so its
// three Raw methods are written out by hand.
class MockPtyServiceStub : public PtyService::StubInterface {
 public:
  MockPtyServiceStub();
  ~MockPtyServiceStub() override;
  QM_STUB_UNEXPECTED(GetVersion, ::google::protobuf::Empty, ::utils::ServiceVersion)
  QM_STUB_UNEXPECTED(CreateSession, CreateSessionsRequest, CreateSessionsResponse)
  using ReaderWriter = ::grpc::ClientReaderWriterInterface<PtyMsg, PtyMsg>;
  using AsyncReaderWriter = ::grpc::ClientAsyncReaderWriterInterface<PtyMsg, PtyMsg>;
  // Expectations go on the Raw method because the public AttachSession only wraps its pointer in a
  // unique_ptr. The caller therefore owns the stream and deletes it: return a new heap object for
  // each call. With no action set, the result is null. The alias is needed because the comma in
  // the template arguments would split the macro's argument.
  MOCK_METHOD(ReaderWriter*, AttachSessionRaw, (::grpc::ClientContext*), (override));
  // This form starts the call at once and so takes the completion tag; the prepared form below has
  // none, as its tag comes with StartCall.
  AsyncReaderWriter* AsyncAttachSessionRaw(::grpc::ClientContext*, ::grpc::CompletionQueue*,
                                           void*) override {
    return nullptr;
  }
  AsyncReaderWriter* PrepareAsyncAttachSessionRaw(::grpc::ClientContext*,
                                                  ::grpc::CompletionQueue*) override {
    return nullptr;
  }
  // The request is Empty, so an expectation has no field to match on and can tell calls apart only
  // by their context, number or order.
  QM_STUB_MOCK(ListSessions, ::google::protobuf::Empty, ListSessionsResponse)
  QM_STUB_MOCK(CloseSession, CloseSessionRequest, CloseSessionResponse)
};

}  // namespace robot_pty

namespace robot_tunnel {

// ListRobots also takes an Empty request, so a test shapes its case through the response and
// status alone.
class MockRobotServiceStub : public RobotService::StubInterface {
 public:
  MockRobotServiceStub();
  ~MockRobotServiceStub() override;
  QM_STUB_UNEXPECTED(GetVersion, ::google::protobuf::Empty, ::utils::ServiceVersion)
  QM_STUB_MOCK(ListRobots, ::google::protobuf::Empty, ListRobotsResponse)
};

}  // namespace robot_tunnel

namespace robot_upload_data {

// UploadFile is unary here, with the whole request in one message, so a single expectation sees
// everything that is sent.
class MockRobotUploadDataServiceStub : public RobotUploadDataService::StubInterface {
 public:
  MockRobotUploadDataServiceStub();
  ~MockRobotUploadDataServiceStub() override;
  QM_STUB_UNEXPECTED(GetVersion, ::google::protobuf::Empty, ::utils::ServiceVersion)
  QM_STUB_MOCK(UploadFile, UploadFileRequest, UploadFileResponse)
};

}  // namespace robot_upload_data

namespace rosproxy {

// Message names do not follow from method names: CancelAllTask takes CurTaskOpReq and GetCurMap
// takes CurMapReq. This is why the macros are given both types and do not paste them from the
// method.
class MockRobotProxyStub : public RobotProxy::StubInterface {
 public:
  MockRobotProxyStub();
  ~MockRobotProxyStub() override;
  QM_STUB_UNEXPECTED(GetVersion, ::google::protobuf::Empty, ::utils::ServiceVersion)
  QM_STUB_MOCK(CancelAllTask, CurTaskOpReq, CurTaskOpResp)
  QM_STUB_MOCK(GetBuildMap, GetBuildMapReq, GetBuildMapResp)
  QM_STUB_MOCK(GetCurMap, CurMapReq, CurMapResp)
  QM_STUB_MOCK(GetCurPath, GetCurPathReq, GetCurPathResp)
  QM_STUB_MOCK(GetLiftConfig, GetLiftConfigReq, GetLiftConfigResp)
};

}  // namespace rosproxy
