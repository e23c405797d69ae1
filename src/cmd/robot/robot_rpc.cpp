#include "cmd/robot/robot_rpc.h"

#include <grpcpp/generic/generic_stub.h>

#include <chrono>
#include <ostream>

#include "cli/connect.h"
#include "cmd/robot/robot.h"
#include "cmd/robot/robot_list.h"
#include "base/gofmt.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_text.h"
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
  auto cost = base::FormatDuration(std::chrono::steady_clock::now() - start);
  if (resp.data() == "hello") {
    robotlibs::log::Infof("ping success, time cost: %v", cost);
  } else {
    robotlibs::log::Infof("ping failed, time cost: %v", cost);
  }
}

// One unary call whose answer is kept as the bytes that arrived.
grpc::ByteBuffer CallForBytes(const cli::Channel& channel, const std::string& method,
                              const google::protobuf::MessageLite& request) {
  std::string body = request.SerializeAsString();
  grpc::Slice slice(body);
  grpc::ByteBuffer req(&slice, 1), answer;
  grpc::GenericStub stub(channel);
  grpc::CompletionQueue cq;
  grpc::ClientContext ctx;
  grpc::Status status;
  auto call = stub.PrepareUnaryCall(&ctx, method, req, &cq);
  call->StartCall();
  call->Finish(&answer, &status, nullptr);
  void* tag;
  bool ok;
  cq.Next(&tag, &ok);
  cq.Shutdown();
  while (cq.Next(&tag, &ok)) {
  }
  cli::Check(status);
  return answer;
}

void ListRobots(fw::Invocation& inv) {
  auto o = ParseRobots(inv);
  auto tunnel_channel = cli::ConnectTunnel(inv.io);
  auto api_channel = cli::ConnectApiServer(inv.io);
  auto api = robot_api_server::RobotApiServer::NewStub(api_channel);

  // Every robot's record, in an arena: tens of thousands of small objects
  // given back at once.
  google::protobuf::ArenaOptions arena_options;
  arena_options.start_block_size = 256 << 10;
  arena_options.max_block_size = 1 << 20;
  google::protobuf::Arena arena(arena_options);
  auto& infos = *google::protobuf::Arena::CreateMessage<robot_api_server::GetRobotInfosResp>(&arena);
  {
    grpc::ClientContext ctx;
    cli::Check(api->GetRobotInfos(&ctx, robot_api_server::GetRobotInfosReq(), &infos));
  }
  RobotNames names;
  names.reserve(static_cast<size_t>(infos.robotinfos_size()));
  for (const auto& info : infos.robotinfos()) names[info.robotid()] = info.name();

  grpc::ByteBuffer answer =
      CallForBytes(tunnel_channel, "/robot_tunnel.RobotService/ListRobots", google::protobuf::Empty());
  PrintRobotList(answer, names, o, *inv.io.out);
}

}  // namespace

void GetRobotOutgoingContext(grpc::ClientContext& ctx, const RobotOptions& o) {
  // Flag text becomes metadata here and nowhere else.
  for (const auto* v : {&o.robot_id, &o.tunnel_id}) {
    std::string problem = cli::MetadataValueProblem(*v);
    if (problem.empty()) continue;
    const std::string& name = v == &o.robot_id ? o.robot_flag : o.tunnel_flag;
    throw base::Error("invalid argument " + base::Quote(*v) + " for " + base::Quote(name) +
                    " flag: " + problem);
  }
  cli::SetRobotRouting(ctx, o.robot_id, o.tunnel_id);
}

void AddHandlers(fw::HandlerMap& map) {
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
