// Service handlers of the remote shell commands: list, create, attach and
// close the pseudo-terminal sessions of one robot.
#pragma once

#include "framework/command.h"

namespace cmd::robot {

void AddShellHandlers(fw::HandlerMap& map);

}  // namespace cmd::robot
