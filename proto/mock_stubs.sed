# Applied to each generated gRPC mock header (sed -E).
#
# The header has no include guard: tests compiled in one unity unit may each
# include it.
1i #pragma once
#
# Every mocked method costs a quarter to two thirds of a second of compile
# time under the sanitizers, in each unit that constructs the mock. So only
# the methods some test expects stay mocks; every other one becomes a plain
# override that fails the test it is called in, as a strict mock would.
#
# The clients call only the blocking methods: the asynchronous ones answer
# nothing.
s/^  MOCK_METHOD[0-9]+\(((PrepareAsync|Async)[A-Za-z0-9_]*Raw), ([^(]*)\((.*)\)\);$/  \3 \1(\4) override { return nullptr; }/
# The blocking methods tests expect, by service. A test that expects another
# one (EXPECT_CALL or ON_CALL: "has no member named gmock_<method>") adds it
# here.
/^  MOCK_METHOD[0-9]+\((BindRobotLabel|DelConfigFile|GetConfigFile|GetConfigFromRobot|GetConfigs|GetLabelValue|GetRobotValue|ListLabel|RemoveRobotLabel), /b
/^  MOCK_METHOD[0-9]+\((CreateEditLayout|CreateMap|CreateMapZoneRelation|CreatePoi|CreateSeg|CreateZoneData|CreateZoneInfo|CreateZoneVerification), /b
/^  MOCK_METHOD[0-9]+\((ListMap|ListMapZoneRelation|ListPoi|ListSubTask|ListZoneData), /b
/^  MOCK_METHOD[0-9]+\((ReadMapById|ReadZoneDataById|ReadZoneInfoById|ReadZoneVerificationById), /b
/^  MOCK_METHOD[0-9]+\((UpdateMap|UpdateMapZoneRelation|UpdateSubTask|UpdateZoneData), /b
/^  MOCK_METHOD[0-9]+\((GetObj|ListObj|ListS3Servers|PrepareUpload|UpdateState|UploadFile), /b
/^  MOCK_METHOD[0-9]+\((CreateChannel|CreateRelease|DelChannel|GetChannelList|GetRobotRelease|GetUpgradeHistory|Install|RobotChannelAssociation|UnbindRobotChannel|UpdatePackage), /b
/^  MOCK_METHOD[0-9]+\((CloseSession|ListSessions|CancelAllTask|GetBuildMap|GetCurMap|GetCurPath|GetLiftConfig|GetRobotInfos|ListRobots|Ping|RobotInit), /b
s|^  MOCK_METHOD[0-9]+\(([A-Za-z0-9_]+), ::grpc::Status\((.*)\)\);$|  ::grpc::Status \1(\2) override { ADD_FAILURE() << "unexpected call of \1 (no test expects it: proto/mock_stubs.sed)"; return ::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, "\1"); }|
