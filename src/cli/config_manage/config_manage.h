// Clients of the configuration-management service (file templates, labels,
// robot values, bindings, rendering) and of the robots' own configuration
// service for the trigger (robot names come from cli/robot/fleet.h). Each
// owns its stub, returns the answers and never prints; a failed call throws
// base::Error with the status text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/connect.h"
#include "config_manage/config_manage.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot_config_manage/robot_config_manage.grpc.pb.h"

namespace cli::config_manage {

namespace cm = ::config_manage;
using robotlibs::Uuid;
using Ids = std::vector<Uuid>;

class ConfigClient {
 public:
  using Stub = cm::ConfigManageService::StubInterface;
  explicit ConfigClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit ConfigClient(const Channel& ch) : ConfigClient(cm::ConfigManageService::NewStub(ch)) {}

  cm::CreateConfigFileResponse CreateFile(const cm::CreateConfigFileRequest& req);
  cm::GetConfigFileResponse GetFile(const Uuid& file);
  cm::ListConfigFileResponse ListFiles();
  void UpdateFile(const cm::UpdateConfigFileRequest& req);
  void DelFiles(const Ids& files);

  cm::CreateLabelValueResponse CreateLabel(const cm::CreateLabelValueRequest& req);
  cm::GetLabelValueResponse GetLabel(const Uuid& label);
  cm::ListLabelResponse ListLabels();
  cm::UpdateLabelValueResponse UpdateLabel(const cm::UpdateLabelValueRequest& req);
  void DelLabels(const Ids& labels);

  cm::CreateRobotValueResponse CreateRobotValue(const Uuid& robot, const std::string& value);
  cm::GetRobotValueResponse GetRobotValue(const Uuid& robot);
  cm::GetConfigsResponse GetConfigs(const Uuid& robot);
  cm::ListRobotResponse ListRobots();
  cm::UpdateRobotValueResponse UpdateRobotValue(const Uuid& robot, const std::string& value);
  void DelRobotValues(const Ids& robots);

  void BindRobotLabel(const Ids& labels, const Ids& robots);
  void RemoveRobotLabel(const Ids& labels, const Ids& robots);
  cm::GetConfigFromRobotResponse GetRobotConfig(const Uuid& file, const Uuid& robot);

 private:
  std::unique_ptr<Stub> stub_;
};

// One robot's configuration service through the tunnel gateway.
class RobotConfigClient {
 public:
  using Stub = robot_config_manage::RobotConfigManageService::StubInterface;
  explicit RobotConfigClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit RobotConfigClient(const Channel& ch)
      : RobotConfigClient(robot_config_manage::RobotConfigManageService::NewStub(ch)) {}

  // Has the robot fetch its configuration again; the status as it came.
  grpc::Status TriggerConfigsUpdate(const Uuid& robot);

 private:
  std::unique_ptr<Stub> stub_;
};

}  // namespace cli::config_manage
