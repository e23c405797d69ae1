/*
 * Turns each client method into one call through Call: the client's stub, a pointer to the stub
 * method, the request and the stored route. The proxy calls return the whole response message,
 * while Ping fills its request and unwraps the reply to its data string. No method changes the
 * client's own fields.
 */
#include "cli/robot/robot.h"

namespace cli::robot {

rosproxy::CurTaskOpResp RobotProxyClient::CancelAllTask() {
  return Call(*stub_, &Stub::CancelAllTask, rosproxy::CurTaskOpReq(), route_);
}

rosproxy::GetBuildMapResp RobotProxyClient::GetBuildMap() {
  return Call(*stub_, &Stub::GetBuildMap, rosproxy::GetBuildMapReq(), route_);
}

rosproxy::CurMapResp RobotProxyClient::GetCurMap() {
  return Call(*stub_, &Stub::GetCurMap, rosproxy::CurMapReq(), route_);
}

rosproxy::GetCurPathResp RobotProxyClient::GetCurPath() {
  return Call(*stub_, &Stub::GetCurPath, rosproxy::GetCurPathReq(), route_);
}

rosproxy::GetLiftConfigResp RobotProxyClient::GetLiftConfig() {
  return Call(*stub_, &Stub::GetLiftConfig, rosproxy::GetLiftConfigReq(), route_);
}

std::string PingClient::Ping(const std::string& data) {
  robot_ping::PingRequest req;
  req.set_data(data);
  return Call(*stub_, &Stub::Ping, req, route_).data();
}

}  // namespace cli::robot
