/*
 * Runs the robot verbs: each handler parses its options, connects to the tunnel gateway or the API
 * server, and passes the client to a function that makes the call and prints or logs the result.
 * Routing is not applied on connecting; Route gives the client a callback that fills in the
 * metadata as each call's context is prepared. An exception from a call leaves before the printing
 * step, so a refused query prints no answer.
 */
#include "cmd/robot/robot_rpc.h"

#include <chrono>
#include <ostream>

#include "base/gofmt.h"
#include "cli/connect.h"
#include "cmd/robot/robot_list.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_text.h"

namespace cmd::robot {

namespace {

// Shown instead of the lift system's application secret.
constexpr const char* kSecretMask = "******";

// An answer with no fields set still prints its newline, so each query gives one line.
void PrintAnswer(const fw::IO& io, const google::protobuf::Message& msg) {
  *io.out << robotlibs::SingleLineText(msg) << "\n";
}

}  // namespace

void CancelAllTasks(const fw::IO& io, RobotProxyClient& robot) {
  PrintAnswer(io, robot.CancelAllTask());
}

void GetBuiltMap(const fw::IO& io, RobotProxyClient& robot) {
  PrintAnswer(io, robot.GetBuildMap());
}

void GetCurrentMap(const fw::IO& io, RobotProxyClient& robot) {
  PrintAnswer(io, robot.GetCurMap());
}

void GetCurrentPath(const fw::IO& io, RobotProxyClient& robot) {
  PrintAnswer(io, robot.GetCurPath());
}

void GetLiftConfig(const fw::IO& io, RobotProxyClient& robot) {
  auto resp = robot.GetLiftConfig();
  // An absent or empty secret is left alone: masking it would make the output claim that one is
  // configured, and mutable_config would create a config the robot did not send.
  if (resp.has_config() && !resp.config().wl_app_secret().empty()) {
    resp.mutable_config()->set_wl_app_secret(kSecretMask);
  }
  PrintAnswer(io, resp);
}

void GetRobotInfo(const RobotOptions& o, const fw::IO& io, ApiServerClient& api) {
  // A list of one id asks for that robot alone, whereas the empty list in ListRobots asks for all
  // names.
  PrintAnswer(io, api.GetRobotInfos({o.robot_id}));
}

void Ping(PingClient& ping) {
  // The steady clock keeps the measured time right when the system time is adjusted meanwhile.
  auto start = std::chrono::steady_clock::now();
  std::string data = ping.Ping("hello");
  auto cost = base::FormatDuration(std::chrono::steady_clock::now() - start);
  // A different echo is only logged as a failure; nothing is thrown for it here.
  if (data == "hello") {
    robotlibs::log::Infof("ping success, time cost: %v", cost);
  } else {
    robotlibs::log::Infof("ping failed, time cost: %v", cost);
  }
}

void ListRobots(const RobotsOptions& o, const fw::IO& io, ApiServerClient& api,
                GatewayClient& gateway) {
  // The names are fetched while the arguments are evaluated, before the gateway is asked, so a
  // failure there prints nothing. The temporary map lives until the whole call returns, which the
  // listing's reference to it needs.
  PrintRobotList(gateway, api.Names({}), o, *io.out);
}

void GetRobotOutgoingContext(grpc::ClientContext& ctx, const RobotOptions& o) {
  // Flag text becomes metadata here and nowhere else.
  for (const auto* v : {&o.robot_id, &o.tunnel_id}) {
    std::string problem = cli::MetadataValueProblem(*v);
    if (problem.empty()) continue;
    // Compares addresses, not text, so the right flag is named even when both values are equal.
    const std::string& name = v == &o.robot_id ? o.robot_flag : o.tunnel_flag;
    throw base::Error("invalid argument " + base::Quote(*v) + " for " + base::Quote(name) +
                      " flag: " + problem);
  }
  // Reached only when both values have passed, so a refused value leaves the context without
  // routing.
  cli::SetRobotRouting(ctx, o.robot_id, o.tunnel_id);
}

cli::Prepare Route(const RobotOptions& o) {
  // Captures the options by copy, because the callback may be called after the caller's own are
  // gone.
  return [o](grpc::ClientContext& ctx) { GetRobotOutgoingContext(ctx, o); };
}

namespace {

// A query of the robot's ROS proxy through the tunnel gateway.
template <void (*Run)(const fw::IO&, RobotProxyClient&)>
void ProxyQuery(fw::Invocation& inv) {
  // Parsed before connecting, though a value unfit for metadata is reported only when Run makes
  // its call.
  auto o = ParseRobot(inv);
  RobotProxyClient robot(cli::ConnectTunnel(inv.io), Route(o));
  Run(inv.io, robot);
}

}  // namespace

void AddHandlers(fw::HandlerMap& map) {
  map[path::kCancelAllTasks] = ProxyQuery<CancelAllTasks>;
  map[path::kGetBuiltMap] = ProxyQuery<GetBuiltMap>;
  map[path::kGetCurrentMap] = ProxyQuery<GetCurrentMap>;
  map[path::kGetCurrentPath] = ProxyQuery<GetCurrentPath>;
  map[path::kGetLiftConfig] = ProxyQuery<GetLiftConfig>;
  map[path::kGetRobotInfo] = [](fw::Invocation& inv) {
    auto o = ParseRobot(inv);
    // No Route here: the robot id travels in the request itself, and the tunnel id is not used.
    ApiServerClient api(cli::ConnectApiServer(inv.io));
    GetRobotInfo(o, inv.io, api);
  };
  map[path::kPing] = [](fw::Invocation& inv) {
    auto o = ParseRobot(inv);
    PingClient ping(cli::ConnectTunnel(inv.io), Route(o));
    Ping(ping);
  };
  map[path::kRobots] = [](fw::Invocation& inv) {
    auto o = ParseRobots(inv);
    // Connects without routing, since the listing concerns the gateway and not one robot.
    GatewayClient gateway(cli::ConnectTunnel(inv.io));
    ApiServerClient api(cli::ConnectApiServer(inv.io));
    ListRobots(o, inv.io, api, gateway);
  };
}

}  // namespace cmd::robot
