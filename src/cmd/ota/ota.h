// The ota commands' flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <string>
#include <vector>

#include "framework/command.h"

namespace cmd::ota {

namespace flag {
inline constexpr const char* kModuleType = "module-type";
}  // namespace flag

// The other verbs take positional words only: their count is checked by the
// handler once the connection is set up, so a bad count still needs one.
struct UpdateOptions {
  std::vector<std::string> args;  // module, branch, default branch, then name/version pairs
  std::string module_type;
};
UpdateOptions ParseUpdate(const fw::Invocation& inv);

}  // namespace cmd::ota
