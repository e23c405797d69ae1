// The local machine's host name; throws fw::Error ("hostname: ...").
#pragma once

#include <string>

namespace robotlibs::util {
std::string HostName();
}  // namespace robotlibs::util
