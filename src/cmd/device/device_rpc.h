// Registers this robot with the robot API server of the environment the robot
// itself belongs to.
#pragma once

#include <functional>
#include <string>

#include "cli/robot/fleet.h"
#include "cmd/device/device.h"
#include "framework/command.h"

namespace cmd::device {

void AddHandlers(fw::HandlerMap& map);

// The robot's environment from the hardware value "robot_status" and, when
// that is "null", the marker file; TESTING when nothing else decides.
std::string RobotEnvironment(const std::string& robot_status, const std::string& marker_path);

// What init tells the platform of the machine it runs on; a test gives its
// own.
struct Machine {
  std::function<std::string()> robot_id;  // throws base::Error when unknown
  std::function<std::string()> host_name;
};

// The handler with its service given, so that a test can run it against a
// substitute; AddHandlers finds the robot's environment, connects to its
// robot API server and passes.
void Init(const InitOptions& o, const fw::IO& io, cli::robot::ApiServerClient& api,
          const Machine& machine);

}  // namespace cmd::device
