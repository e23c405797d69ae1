// `robots`: the gateway's list of connected robots, one robot's lines at a
// time as the gateway client reads them (cli/robot/fleet_reader.h).
#pragma once

#include <ostream>

#include "cli/robot/fleet.h"
#include "cmd/robot/robot.h"

namespace cmd::robot {

// Prints the connected robots with their names. Nothing is printed when the
// answer does not decode, as when it was decoded whole. A robot or tunnel
// id that is not a UUID fails the command after the lines before it.
void PrintRobotList(cli::robot::GatewayClient& gateway, const cli::robot::RobotNames& names,
                    const RobotsOptions& o, std::ostream& out);

}  // namespace cmd::robot
