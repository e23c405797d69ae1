// The device commands' paths, flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <string>

#include "framework/command.h"

namespace cmd::device {

namespace path {
inline constexpr const char* kInit = "device init";
}  // namespace path

namespace flag {
inline constexpr const char* kCustomerId = "customerId";
}  // namespace flag

// The customer id stays text here: init parses it only after the robot's
// environment is known, so an unknown environment is reported first.
struct InitOptions {
  std::string customer_id;
};
InitOptions ParseInit(const fw::Invocation& inv);

}  // namespace cmd::device
