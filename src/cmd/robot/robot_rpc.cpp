#include "cmd/robot/robot_rpc.h"

#include <chrono>
#include <unordered_map>
#include <ostream>

#include "cli/connect.h"
#include "cmd/robot/robot.h"
#include "framework/gofmt.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_address.h"
#include "robot-libs/protobuf/pb_text.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot_api_server/robot_api_server.grpc.pb.h"
#include "robot_ping/robot_ping.grpc.pb.h"
#include "robot_tunnel/robot_tunnel.grpc.pb.h"
#include "rosproxy/rosproxy.grpc.pb.h"

namespace cmd::robot {

namespace {

// Shown instead of the lift system's application secret.
constexpr const char* kSecretMask = "******";

void Print(const fw::Invocation& inv, const google::protobuf::Message& msg) {
  *inv.io.out << robotlibs::SingleLineText(msg) << "\n";
}

// One robot-side query: the tunnel connection, the routing metadata, an
// empty request, and the whole answer printed.
template <typename Req, typename Resp>
using Method = grpc::Status (rosproxy::RobotProxy::Stub::*)(grpc::ClientContext*, const Req&,
                                                             Resp*);

template <typename Req, typename Resp>
fw::Handler Query(Method<Req, Resp> method, void (*redact)(Resp&) = nullptr) {
  return [method, redact](fw::Invocation& inv) {
    auto o = ParseRobot(inv);
    auto stub = rosproxy::RobotProxy::NewStub(cli::ConnectTunnel(inv.io));
    grpc::ClientContext ctx;
    GetRobotOutgoingContext(ctx, o);
    Req req;
    Resp resp;
    cli::Check(((*stub).*method)(&ctx, req, &resp));
    if (redact) redact(resp);
    Print(inv, resp);
  };
}

void MaskLiftSecret(rosproxy::GetLiftConfigResp& resp) {
  if (resp.has_config() && !resp.config().wl_app_secret().empty()) {
    resp.mutable_config()->set_wl_app_secret(kSecretMask);
  }
}

void GetRobotInfo(fw::Invocation& inv) {
  auto o = ParseRobot(inv);
  auto stub = robot_api_server::RobotApiServer::NewStub(cli::ConnectApiServer(inv.io));
  grpc::ClientContext ctx;
  robot_api_server::GetRobotInfosReq req;
  req.add_robotids(o.robot_id);
  robot_api_server::GetRobotInfosResp resp;
  cli::Check(stub->GetRobotInfos(&ctx, req, &resp));
  Print(inv, resp);
}

void Ping(fw::Invocation& inv) {
  auto o = ParseRobot(inv);
  auto stub = robot_ping::RobotPingService::NewStub(cli::ConnectTunnel(inv.io));
  auto start = std::chrono::steady_clock::now();
  grpc::ClientContext ctx;
  GetRobotOutgoingContext(ctx, o);
  robot_ping::PingRequest req;
  req.set_data("hello");
  robot_ping::PingResponse resp;
  cli::Check(stub->Ping(&ctx, req, &resp));
  auto cost = fw::FormatDuration(std::chrono::steady_clock::now() - start);
  if (resp.data() == "hello") {
    robotlibs::log::Infof("ping success, time cost: %v", cost);
  } else {
    robotlibs::log::Infof("ping failed, time cost: %v", cost);
  }
}

// Every occurrence of what removed from s.
std::string Without(std::string s, const std::string& what) {
  if (what.empty()) return s;
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos)) {
    s.erase(pos, what.size());
  }
  return s;
}

void ListRobots(fw::Invocation& inv) {
  auto o = ParseRobots(inv);
  auto tunnel_channel = cli::ConnectTunnel(inv.io);
  auto api_channel = cli::ConnectApiServer(inv.io);
  auto api = robot_api_server::RobotApiServer::NewStub(api_channel);
  auto gateway = robot_tunnel::RobotService::NewStub(tunnel_channel);

  // A fleet's answers are decoded into one arena: hundreds of thousands of
  // small objects, released in a few blocks instead of one by one.
  google::protobuf::ArenaOptions arena_options;
  arena_options.start_block_size = 1 << 20;
  arena_options.max_block_size = 16 << 20;
  google::protobuf::Arena arena(arena_options);
  auto& infos = *google::protobuf::Arena::CreateMessage<robot_api_server::GetRobotInfosResp>(&arena);
  {
    grpc::ClientContext ctx;
    cli::Check(api->GetRobotInfos(&ctx, robot_api_server::GetRobotInfosReq(), &infos));
  }
  std::unordered_map<std::string, std::string> names;
  names.reserve(static_cast<size_t>(infos.robotinfos_size()));
  for (const auto& info : infos.robotinfos()) names[info.robotid()] = info.name();

  auto& list = *google::protobuf::Arena::CreateMessage<robot_tunnel::ListRobotsResponse>(&arena);
  {
    grpc::ClientContext ctx;
    cli::Check(gateway->ListRobots(&ctx, google::protobuf::Empty(), &list));
  }
  bool simple = o.simple;
  bool methods = o.print_methods;
  std::ostream& out = *inv.io.out;
  using robotlibs::TimeZoneChoice;
  for (const auto& robot : list.robots()) {
    auto id = robotlibs::ToUUIDOrThrow(robot.has_id() ? &robot.id() : nullptr).String();
    auto name = names.find(id);
    out << "Robot[" << (name == names.end() ? "" : name->second) << "][" << id << "]:\n";
    if (simple) continue;
    for (const auto& t : robot.tunnels()) {
      auto tid = robotlibs::ToUUIDOrThrow(t.has_id() ? &t.id() : nullptr).String();
      out << "\tTunnel[" << tid << "] "
          << robotlibs::PeerAddressText(t.has_peer() ? &t.peer() : nullptr) << " [Create: "
          << robotlibs::FullTimeText(t.createat(), TimeZoneChoice::kLocal)
          << " R@" << robotlibs::FullTimeText(t.lastrecv(), TimeZoneChoice::kLocal)
          << ",W@" << robotlibs::FullTimeText(t.lastsend(), TimeZoneChoice::kLocal) << "]:\n";
      for (const auto& s : t.services()) {
        out << "\t\tService " << s.name() << " (Ver=" << s.version() << "):\n";
        if (!methods) continue;
        for (const auto& m : s.methods()) {
          out << "\t\t\t" << Without(m.name(), s.name()) << "(" << m.input() << ") " << m.output()
              << "\n";
        }
        for (const auto& st : s.streams()) {
          out << "\t\t\t" << Without(st.name(), s.name()) << "(" << st.input()
              << (st.clientstreams() ? "[S]" : "") << ") " << st.output()
              << (st.serverstreams() ? "[S]" : "") << "\n";
        }
        out << "\n";
      }
    }
  }
}

}  // namespace

void GetRobotOutgoingContext(grpc::ClientContext& ctx, const RobotOptions& o) {
  // Flag text becomes metadata here and nowhere else.
  for (const auto* v : {&o.robot_id, &o.tunnel_id}) {
    std::string problem = cli::MetadataValueProblem(*v);
    if (problem.empty()) continue;
    const std::string& name = v == &o.robot_id ? o.robot_flag : o.tunnel_flag;
    throw fw::Error("invalid argument " + fw::Quote(*v) + " for " + fw::Quote(name) +
                    " flag: " + problem);
  }
  cli::SetRobotRouting(ctx, o.robot_id, o.tunnel_id);
}

void AddHandlers(services::HandlerMap& map) {
  using rosproxy::RobotProxy;
  map["robot cancel-all-tasks"] = Query(&RobotProxy::Stub::CancelAllTask);
  map["robot get-built-map"] = Query(&RobotProxy::Stub::GetBuildMap);
  map["robot get-current-map"] = Query(&RobotProxy::Stub::GetCurMap);
  map["robot get-current-path"] = Query(&RobotProxy::Stub::GetCurPath);
  map["robot get-lift-config"] = Query<rosproxy::GetLiftConfigReq, rosproxy::GetLiftConfigResp>(
      &RobotProxy::Stub::GetLiftConfig, MaskLiftSecret);
  map["robot get-robot-info"] = GetRobotInfo;
  map["robot ping"] = Ping;
  map["robots"] = ListRobots;
}

}  // namespace cmd::robot
