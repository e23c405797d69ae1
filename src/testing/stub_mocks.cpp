// The mocks' constructors and destructors, where gMock sets up and checks
// every expectation: compiled here once instead of in every test unit.
#include "testing/stub_mocks.h"

#include <gtest/gtest.h>

namespace testing_support {

::grpc::Status UnexpectedCall(const char* method) {
  // ADD_FAILURE is nonfatal and does not leave the function, so the caller still needs a status.
  // Each failure points at this line, so the method name has to identify the call; GetVersion,
  // which several services have, comes without its service.
  ADD_FAILURE() << "unexpected call of " << method
                << " (no test expects it: src/testing/stub_mocks.h)";
  // The response stays as the caller made it, and the error status tells the code under test not
  // to read that unfilled message as an answer. The method name becomes the error message.
  return ::grpc::Status(::grpc::StatusCode::UNIMPLEMENTED, method);
}

}  // namespace testing_support

// Defaulted here and not in the class, these are ordinary functions with one definition, which a
// test unit only links to. A mock class added to the header needs its own pair here, or units that
// create it fail to link.
config_manage::MockConfigManageServiceStub::MockConfigManageServiceStub() = default;
// Destroying the gMock members checks for calls still owed, so an unmet expectation is reported
// when the mock goes; a leaked mock misses that check at the end of its test.
config_manage::MockConfigManageServiceStub::~MockConfigManageServiceStub() = default;
manage_task_map::MockOperateMapServerStub::MockOperateMapServerStub() = default;
manage_task_map::MockOperateMapServerStub::~MockOperateMapServerStub() = default;
manage_task_map::MockOperateZoneServerStub::MockOperateZoneServerStub() = default;
manage_task_map::MockOperateZoneServerStub::~MockOperateZoneServerStub() = default;
manage_task_map::MockOperatePoiServerStub::MockOperatePoiServerStub() = default;
manage_task_map::MockOperatePoiServerStub::~MockOperatePoiServerStub() = default;
manage_task_map::MockOperateSegServerStub::MockOperateSegServerStub() = default;
manage_task_map::MockOperateSegServerStub::~MockOperateSegServerStub() = default;
manage_task_map::MockOperateEditLayoutServerStub::MockOperateEditLayoutServerStub() = default;
manage_task_map::MockOperateEditLayoutServerStub::~MockOperateEditLayoutServerStub() = default;
manage_task_map::MockOperateSubTaskServerStub::MockOperateSubTaskServerStub() = default;
manage_task_map::MockOperateSubTaskServerStub::~MockOperateSubTaskServerStub() = default;
meta_backend::MockMetaServiceStub::MockMetaServiceStub() = default;
meta_backend::MockMetaServiceStub::~MockMetaServiceStub() = default;
ota_server::MockOtaServerStub::MockOtaServerStub() = default;
ota_server::MockOtaServerStub::~MockOtaServerStub() = default;
robot_api_server::MockRobotApiServerStub::MockRobotApiServerStub() = default;
robot_api_server::MockRobotApiServerStub::~MockRobotApiServerStub() = default;
robot_ota_server::MockRobotOtaServerStub::MockRobotOtaServerStub() = default;
robot_ota_server::MockRobotOtaServerStub::~MockRobotOtaServerStub() = default;
robot_ping::MockRobotPingServiceStub::MockRobotPingServiceStub() = default;
robot_ping::MockRobotPingServiceStub::~MockRobotPingServiceStub() = default;
robot_pty::MockPtyServiceStub::MockPtyServiceStub() = default;
robot_pty::MockPtyServiceStub::~MockPtyServiceStub() = default;
robot_tunnel::MockRobotServiceStub::MockRobotServiceStub() = default;
robot_tunnel::MockRobotServiceStub::~MockRobotServiceStub() = default;
robot_upload_data::MockRobotUploadDataServiceStub::MockRobotUploadDataServiceStub() = default;
robot_upload_data::MockRobotUploadDataServiceStub::~MockRobotUploadDataServiceStub() = default;
rosproxy::MockRobotProxyStub::MockRobotProxyStub() = default;
rosproxy::MockRobotProxyStub::~MockRobotProxyStub() = default;
