// The local machine's host name; throws base::Error ("hostname: ...").
#pragma once

#include <string>

namespace robotlibs::util {
std::string HostName();
}  // namespace robotlibs::util
