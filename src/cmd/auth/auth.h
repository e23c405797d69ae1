// The auth commands' paths, flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <string>

#include "framework/command.h"

namespace cmd::auth {

namespace path {
inline constexpr const char* kOauth = "auth oauth";
inline constexpr const char* kPassword = "auth password";
inline constexpr const char* kWhoami = "auth whoami";
}  // namespace path

namespace flag {
inline constexpr const char* kIdentifier = "identifier";
inline constexpr const char* kPassword = "password";
}  // namespace flag

struct PasswordOptions {
  std::string identifier, password;
};
PasswordOptions ParsePassword(const fw::Invocation& inv);

}  // namespace cmd::auth
