// Registration of every command family on the root command. Each family
// attaches its commands and flags; handlers that talk to services are reached
// through the service layer.
#pragma once

#include <string>
#include <string_view>

#include "framework/command.h"

namespace cmd {

// The one root command, built on first use and never changed afterwards.
const fw::Command& RootCommand();

void AddTree(fw::Command& root);
void AddAuth(fw::Command& root);
void AddDevice(fw::Command& root);
void AddRobot(fw::Command& root);
void AddRobots(fw::Command& root);
void AddOta(fw::Command& root);
void AddS3(fw::Command& root);
void AddConfig(fw::Command& root);
void AddCustomer(fw::Command& root);
void AddEnv(fw::Command& root);

// The last word of a command path ("ping" of "robot ping"): the name a
// family registers under its group for a path it writes once.
inline std::string Verb(std::string_view path) {
  auto space = path.rfind(' ');
  return std::string(space == std::string_view::npos ? path : path.substr(space + 1));
}

}  // namespace cmd

namespace cmd::config {
void AddBinding(fw::Command& config);
void AddFile(fw::Command& config);
void AddLabel(fw::Command& config);
void AddRender(fw::Command& config);
void AddRobotValue(fw::Command& config);
}  // namespace cmd::config
