/*
 * Turns each OTA operation into one blocking call: the arguments are copied into a fresh request,
 * and Call runs it through the stub method named. Clients keep no state between calls besides the
 * stub, and no routing or deadline step is passed here, unlike in PtyClient.
 */
#include "cli/ota/ota.h"

#include "cli/call.h"

namespace cli::ota {

namespace os = ota_server;

void OtaClient::UpdatePackage(const os::UpdatePackageReq& req) {
  Call(*stub_, &Stub::UpdatePackage, req);
}

// The answer is dropped, so a caller learns of failure only by the exception.
void OtaClient::CreateRelease(const std::string& channel, const std::string& version) {
  os::CreateReleaseReq req;
  req.set_channel_name(channel);
  req.set_version(version);
  Call(*stub_, &Stub::CreateRelease, req);
}

// The robot id is sent as typed, without being parsed as a UUID first.
os::GetRobotReleaseResp OtaClient::GetRobotRelease(const std::string& robot) {
  os::GetRobotReleaseReq req;
  req.set_robot_uuid(robot);
  return Call(*stub_, &Stub::GetRobotRelease, req);
}

void OtaClient::CreateChannel(const os::CreateChannelReq& req) {
  Call(*stub_, &Stub::CreateChannel, req);
}

// Both arguments are strings, channel first, so swapping them still compiles.
void OtaClient::BindRobotChannel(const std::string& channel, const std::string& robot) {
  os::RobotChannelAssociationReq req;
  req.set_robot_uuid(robot);
  req.set_channel_name(channel);
  Call(*stub_, &Stub::RobotChannelAssociation, req);
}

void OtaClient::UnbindRobotChannel(const std::string& channel, const std::string& robot) {
  os::UnbindRobotChannelReq req;
  req.set_robot_uuid(robot);
  req.set_channel_name(channel);
  Call(*stub_, &Stub::UnbindRobotChannel, req);
}

os::GetUpgradeHistoryResp OtaClient::GetUpgradeHistory(const std::string& robot) {
  os::GetUpgradeHistoryReq req;
  req.set_robot_uuid(robot);
  return Call(*stub_, &Stub::GetUpgradeHistory, req);
}

os::GetChannelListResp OtaClient::GetChannelList() {
  return Call(*stub_, &Stub::GetChannelList, os::GetChannelListReq());
}

void OtaClient::DelChannel(const std::string& channel) {
  os::DelChannelReq req;
  req.set_channel_name(channel);
  Call(*stub_, &Stub::DelChannel, req);
}

// Stub here means AgentClient's own alias, the robot agent's service, not the OTA server's.
robot_ota_server::InstallResp AgentClient::Install() {
  return Call(*stub_, &Stub::Install, robot_ota_server::InstallReq());
}

}  // namespace cli::ota
