// The service library's side of completion: one round of calls for the
// values of one flag, every call bounded by the request's deadline.
#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>

#include <map>
#include <cctype>
#include <thread>
#include <unordered_map>

#include "cli/connect.h"
#include "cmd/live_values.h"
#include "cmd/robot/robot.h"
#include "cmd/robot/robot_rpc.h"
#include "meta_backend/meta_backend.grpc.pb.h"
#include "robot-libs/protobuf/pb_address.h"
#include "robot-libs/protobuf/pb_text.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot_api_server/robot_api_server.grpc.pb.h"
#include "robot_pty/robot_pty.grpc.pb.h"
#include "robot_tunnel/robot_tunnel.grpc.pb.h"
#include "services/abi.h"

namespace services {

namespace {

using Candidates = std::string;  // candidate lines

// What a server sends ends up in a shell's completion list: a value the
// shell could not take as one word is left out, and a description keeps to
// one printable line.
bool Usable(const std::string& value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::string OneLine(std::string text) {
  for (auto& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return text;
}

void Add(Candidates& out, const std::string& value, const std::string& description) {
  if (Usable(value)) fw::AppendCandidate(out, value, OneLine(description));
}

bool EqualFoldAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

class Deadline {
 public:
  explicit Deadline(std::chrono::system_clock::time_point at) : at_(at) {}
  // A fresh context that gives up at the deadline.
  std::unique_ptr<grpc::ClientContext> Context() const {
    auto ctx = std::make_unique<grpc::ClientContext>();
    ctx->set_deadline(at_);
    return ctx;
  }

 private:
  std::chrono::system_clock::time_point at_;
};

bool Robots(const Deadline& d, const fw::IO& io, Candidates& out) {
  auto api = robot_api_server::RobotApiServer::NewStub(cli::ConnectApiServer(io));
  auto gateway = robot_tunnel::RobotService::NewStub(cli::ConnectTunnel(io));
  google::protobuf::ArenaOptions options;
  options.start_block_size = 1 << 20;
  options.max_block_size = 16 << 20;
  google::protobuf::Arena arena(options);
  auto& infos = *google::protobuf::Arena::CreateMessage<robot_api_server::GetRobotInfosResp>(&arena);
  auto& list = *google::protobuf::Arena::CreateMessage<robot_tunnel::ListRobotsResponse>(&arena);
  // Two servers, two handshakes: made side by side, the user waits for one.
  bool names_ok = false;
  std::thread asking([&] { names_ok = api->GetRobotInfos(d.Context().get(), {}, &infos).ok(); });
  bool list_ok = gateway->ListRobots(d.Context().get(), {}, &list).ok();
  asking.join();
  if (!names_ok || !list_ok) return false;
  std::unordered_map<std::string, const std::string*> names;
  names.reserve(static_cast<size_t>(infos.robotinfos_size()));
  for (const auto& info : infos.robotinfos()) names[info.robotid()] = &info.name();
  out.reserve(static_cast<size_t>(list.robots_size()) * 64);
  for (const auto& robot : list.robots()) {
    auto id = robotlibs::ToUUID(robot.has_id() ? &robot.id() : nullptr);
    if (!id.ok()) continue;
    std::string text = id.uuid.String();
    auto name = names.find(text);
    Add(out, text, name == names.end() ? "" : *name->second);
  }
  return true;
}

bool Tunnels(const Deadline& d, const LiveRequest& req, const fw::IO& io, Candidates& out) {
  auto gateway = robot_tunnel::RobotService::NewStub(cli::ConnectTunnel(io));
  robot_tunnel::ListRobotsResponse list;
  if (!gateway->ListRobots(d.Context().get(), {}, &list).ok()) return false;
  for (const auto& robot : list.robots()) {
    auto id = robotlibs::ToUUID(robot.has_id() ? &robot.id() : nullptr);
    // Routing takes the id as typed; the listing's canonical text matches
    // it in any case the user typed.
    if (!id.ok() || !EqualFoldAscii(id.uuid.String(), req.robot_id)) continue;
    for (const auto& t : robot.tunnels()) {
      auto tid = robotlibs::ToUUID(t.has_id() ? &t.id() : nullptr);
      if (tid.ok()) Add(out, tid.uuid.String(), robotlibs::PeerAddressText(t.has_peer() ? &t.peer() : nullptr));
    }
  }
  return true;
}

bool Shells(const Deadline& d, const LiveRequest& req, const fw::IO& io, Candidates& out) {
  if (!cli::MetadataValueProblem(req.robot_id).empty() ||
      !cli::MetadataValueProblem(req.tunnel_id).empty()) {
    return false;
  }
  auto pty = robot_pty::PtyService::NewStub(cli::ConnectTunnel(io));
  auto ctx = d.Context();
  cli::SetRobotRouting(*ctx, req.robot_id, req.tunnel_id);
  robot_pty::ListSessionsResponse resp;
  if (!pty->ListSessions(ctx.get(), {}, &resp).ok()) return false;
  for (const auto& s : resp.activesessions()) {
    auto id = robotlibs::ToUUID(s.has_sessionid() ? &s.sessionid() : nullptr);
    if (id.ok()) {
      Add(out, id.uuid.String(), s.has_create_time() ? robotlibs::SingleLineText(s.create_time()) : "");
    }
  }
  return true;
}

bool S3Servers(const Deadline& d, const fw::IO& io, Candidates& out) {
  auto meta = meta_backend::MetaService::NewStub(cli::S3Connect(io));
  meta_backend::ListS3ServersResponse resp;
  if (!meta->ListS3Servers(d.Context().get(), {}, &resp).ok()) return false;
  // Only the key and its bucket: the credentials in the answer stay here.
  // The answer's map has no order of its own.
  std::map<std::string, std::string> keys;
  for (const auto& [key, token] : resp.s3servers()) keys[key] = token.bucket();
  for (const auto& [key, bucket] : keys) Add(out, key, bucket);
  return true;
}

}  // namespace

}  // namespace services

extern "C" __attribute__((visibility("default"))) bool quillmere_live_values(
    const services::LiveRequest* req, const fw::IO* io, std::string* out) {
  gpr_set_log_function([](gpr_log_func_args*) {});
  try {
    services::Deadline d(req->deadline);
    if (req->kind == cmd::live::kRobots) return services::Robots(d, *io, *out);
    if (req->kind == cmd::live::kTunnels) return services::Tunnels(d, *req, *io, *out);
    if (req->kind == cmd::live::kShells) return services::Shells(d, *req, *io, *out);
    if (req->kind == cmd::live::kS3Servers) return services::S3Servers(d, *io, *out);
  } catch (...) {
    // Settings or certificates that cannot be read: no candidates.
  }
  out->clear();
  return false;
}
