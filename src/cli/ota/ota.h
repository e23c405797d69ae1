// The OTA server (modules, channels, releases, robot bindings, upgrade
// history) and the robot's local OTA agent. Each client owns its stub,
// returns the answers and never prints; a failed call throws base::Error with
// the status text.
#pragma once

#include <memory>
#include <string>

#include "cli/connect.h"
#include "ota_server/ota_server.grpc.pb.h"
#include "robot_ota_server/robot_ota_server.grpc.pb.h"

namespace cli::ota {

class OtaClient {
 public:
  using Stub = ota_server::OtaServer::StubInterface;
  explicit OtaClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit OtaClient(const Channel& ch) : OtaClient(ota_server::OtaServer::NewStub(ch)) {}

  void UpdatePackage(const ota_server::UpdatePackageReq& req);
  void CreateRelease(const std::string& channel, const std::string& version);
  ota_server::GetRobotReleaseResp GetRobotRelease(const std::string& robot);
  void CreateChannel(const ota_server::CreateChannelReq& req);
  void BindRobotChannel(const std::string& channel, const std::string& robot);
  void UnbindRobotChannel(const std::string& channel, const std::string& robot);
  ota_server::GetUpgradeHistoryResp GetUpgradeHistory(const std::string& robot);
  ota_server::GetChannelListResp GetChannelList();
  void DelChannel(const std::string& channel);

 private:
  std::unique_ptr<Stub> stub_;
};

class AgentClient {
 public:
  using Stub = robot_ota_server::RobotOtaServer::StubInterface;
  explicit AgentClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit AgentClient(const Channel& ch)
      : AgentClient(robot_ota_server::RobotOtaServer::NewStub(ch)) {}

  robot_ota_server::InstallResp Install();

 private:
  std::unique_ptr<Stub> stub_;
};

}  // namespace cli::ota
