// Registers this robot with the robot API server of the environment the robot
// itself belongs to.
#pragma once

#include "framework/command.h"

namespace cmd::device {

void AddHandlers(fw::HandlerMap& map);

// The robot's environment from the hardware value "robot_status" and, when
// that is "null", the marker file; TESTING when nothing else decides.
std::string RobotEnvironment(const std::string& robot_status, const std::string& marker_path);

}  // namespace cmd::device
