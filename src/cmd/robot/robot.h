// The robot and robots commands' paths, flags and their parsed options,
// shared by the registration and the handlers.
#pragma once

#include <string>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::robot {

namespace path {
inline constexpr const char* kGetRobotInfo = "robot get-robot-info";
inline constexpr const char* kCancelAllTasks = "robot cancel-all-tasks";
inline constexpr const char* kGetBuiltMap = "robot get-built-map";
inline constexpr const char* kGetCurrentMap = "robot get-current-map";
inline constexpr const char* kGetCurrentPath = "robot get-current-path";
inline constexpr const char* kGetLiftConfig = "robot get-lift-config";
inline constexpr const char* kPing = "robot ping";
inline constexpr const char* kShellList = "robot shell list";
inline constexpr const char* kShellCreate = "robot shell create";
inline constexpr const char* kShellAttach = "robot shell attach";
inline constexpr const char* kShellClose = "robot shell close";
inline constexpr const char* kRobots = "robots";
}  // namespace path

namespace flag {
inline constexpr const char* kRobotId = "robot-id";
inline constexpr const char* kTunnelId = "tunnel-id";
inline constexpr const char* kShellId = "shell-id";
inline constexpr const char* kSimple = "simple";
inline constexpr const char* kPrintMethods = "print-methods";
}  // namespace flag

// The routing of every robot verb, sent as typed. A value that cannot be
// metadata fails the command only when a call is about to use it; the
// flags' display names are kept for that message.
struct RobotOptions {
  std::string robot_id, tunnel_id;
  std::string robot_flag, tunnel_flag;
};
RobotOptions ParseRobot(const fw::Invocation& inv);

// attach and close: the session id, parsed before anything is opened.
struct ShellOptions {
  robotlibs::Uuid shell_id;
  RobotOptions robot;
};
ShellOptions ParseShell(const fw::Invocation& inv);

struct RobotsOptions {
  bool simple = false;
  bool print_methods = false;
};
RobotsOptions ParseRobots(const fw::Invocation& inv);

}  // namespace cmd::robot
