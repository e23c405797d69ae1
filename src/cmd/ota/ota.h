// The ota commands' flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <string>
#include <vector>

#include "framework/command.h"

namespace cmd::ota {

// Command paths of the commands that call the OTA server or agent, as the
// registration (the last word, cmd::Verb) and the handler table know them.
inline constexpr const char* kUpdate = "ota update";
inline constexpr const char* kCreateRelease = "ota create-release";
inline constexpr const char* kGetRobotRelease = "ota get-robot-release";
inline constexpr const char* kCreateChannel = "ota create-channel";
inline constexpr const char* kBindRobotChannel = "ota bind-robot-channel";
inline constexpr const char* kGetRobotUpgradeHis = "ota get-robot-upgrade-his";
inline constexpr const char* kInstall = "ota install";
inline constexpr const char* kUnbindRobotChannel = "ota unbind-robot-channel";
inline constexpr const char* kChannelList = "ota channel-list";
inline constexpr const char* kDeleteChannel = "ota delete-channel";

namespace flag {
inline constexpr const char* kModuleType = "module-type";
}  // namespace flag

// The other verbs take positional words only: their count is checked by the
// handler once the connection is set up, so a bad count still needs one.
struct UpdateOptions {
  std::vector<std::string> args;  // module, branch, default branch, then name/version pairs
  std::string module_type;
  bool operator==(const UpdateOptions&) const = default;
};
UpdateOptions ParseUpdate(const fw::Invocation& inv);

}  // namespace cmd::ota
