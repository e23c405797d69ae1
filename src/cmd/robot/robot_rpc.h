// Service handlers of the robot family: queries of one robot through the
// tunnel gateway, its record on the robot API server, ping, and the list of
// connected robots.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cmd/robot/robot.h"
#include "framework/command.h"

namespace cmd::robot {

void AddHandlers(fw::HandlerMap& map);

// The routing metadata of the robot commands (--robot-id, --tunnel-id).
void GetRobotOutgoingContext(grpc::ClientContext& ctx, const RobotOptions& o);

}  // namespace cmd::robot
