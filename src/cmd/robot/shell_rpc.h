// Service handlers of the remote shell commands: list, create, attach and
// close the pseudo-terminal sessions of one robot.
#pragma once

#include "services/handlers.h"

namespace cmd::robot {

void AddShellHandlers(services::HandlerMap& map);

}  // namespace cmd::robot
