// Registration of every command family on the root command. Each family
// attaches its commands and flags; handlers that talk to services are reached
// through the service layer.
#pragma once

#include <string>
#include <string_view>

#include "framework/command.h"

namespace cmd {

// The last word of a command path ("s3 put" -> "put"): the name the
// registration gives the command whose handler the path keys.
inline std::string Verb(std::string_view path) {
  return std::string(path.substr(path.rfind(' ') + 1));
}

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

}  // namespace cmd

namespace cmd::config {
void AddBinding(fw::Command& config);
void AddFile(fw::Command& config);
void AddLabel(fw::Command& config);
void AddRender(fw::Command& config);
void AddRobotValue(fw::Command& config);
}  // namespace cmd::config
