// The identity of the machine the tool runs on, for commands that act on the
// local robot when no robot is named.
#pragma once

#include <string>

namespace cli {

// The hardware identity's UUID in canonical text; throws base::Error when the
// hardware identity library is missing or gives no valid UUID.
std::string GetRobotID();

}  // namespace cli
