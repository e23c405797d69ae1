// Service handlers of the robot family: queries of one robot through the
// tunnel gateway, its record on the robot API server, ping, and the list of
// connected robots.
#pragma once

#include <grpcpp/grpcpp.h>

#include "cli/call.h"
#include "cli/robot/fleet.h"
#include "cli/robot/robot.h"
#include "cmd/robot/robot.h"
#include "framework/command.h"

namespace cmd::robot {

void AddHandlers(fw::HandlerMap& map);

// The routing metadata of the robot commands (--robot-id, --tunnel-id).
void GetRobotOutgoingContext(grpc::ClientContext& ctx, const RobotOptions& o);
// The same as each call of a robot client prepares its context.
cli::Prepare Route(const RobotOptions& o);

// The handlers with their services given, so that a test can run one
// against substitutes; AddHandlers parses, connects and passes.
using cli::robot::ApiServerClient;
using cli::robot::GatewayClient;
using cli::robot::PingClient;
using cli::robot::RobotProxyClient;

// The robot's answer, printed whole (the lift system's secret masked).
void CancelAllTasks(const fw::IO& io, RobotProxyClient& robot);
void GetBuiltMap(const fw::IO& io, RobotProxyClient& robot);
void GetCurrentMap(const fw::IO& io, RobotProxyClient& robot);
void GetCurrentPath(const fw::IO& io, RobotProxyClient& robot);
void GetLiftConfig(const fw::IO& io, RobotProxyClient& robot);

void GetRobotInfo(const RobotOptions& o, const fw::IO& io, ApiServerClient& api);
void Ping(PingClient& ping);
void ListRobots(const RobotsOptions& o, const fw::IO& io, ApiServerClient& api,
                GatewayClient& gateway);

}  // namespace cmd::robot
