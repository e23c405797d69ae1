#include "cli/live_values.h"

#include <exception>
#include <map>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/gofmt.h"
#include "cli/pty_client.h"
#include "cli/robot/fleet.h"
#include "cli/s3/meta_client.h"
#include "meta_backend/meta_backend.grpc.pb.h"
#include "robot-libs/protobuf/pb_address.h"
#include "robot-libs/protobuf/pb_text.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot_tunnel/robot_list_view.pb.h"

namespace cli::live {

namespace {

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

void AddCandidate(std::string& out, const std::string& value, const std::string& description) {
  if (Usable(value)) fw::AppendCandidate(out, value, OneLine(description));
}

}  // namespace

std::string Robots(const fw::IO& io, Deadline deadline) {
  robot::ApiServerClient api(ConnectApiServer(io), Until(deadline));
  robot::GatewayClient gateway(ConnectTunnel(io), Until(deadline));
  robot::RobotNames names;
  // Two servers, two handshakes: made side by side, the user waits for one.
  std::exception_ptr names_failed;
  std::thread asking([&] {
    try {
      names = api.Names({});
    } catch (...) {
      names_failed = std::current_exception();
    }
  });
  std::vector<std::string> ids;
  try {
    gateway.ForEachRobot(false, [&](const auto& r) {
      auto id = robotlibs::ToUUID(r.has_id() ? &r.id() : nullptr);
      if (id.ok()) ids.push_back(id.uuid.String());
    });
  } catch (...) {
    asking.join();
    throw;
  }
  asking.join();
  if (names_failed) std::rethrow_exception(names_failed);

  std::string out;
  out.reserve(ids.size() * 64);
  for (const auto& id : ids) {
    auto name = names.find(id);
    AddCandidate(out, id, name == names.end() ? "" : name->second);
  }
  return out;
}

std::string Tunnels(const fw::IO& io, const std::string& robot_id, Deadline deadline) {
  robot::GatewayClient gateway(ConnectTunnel(io), Until(deadline));
  std::string out;
  gateway.ForEachRobot(false, [&](const auto& r) {
    auto id = robotlibs::ToUUID(r.has_id() ? &r.id() : nullptr);
    // Routing takes the id as typed; the listing's canonical text matches
    // it in any case the user typed.
    if (!id.ok() || !base::EqualFoldAscii(id.uuid.String(), robot_id)) return;
    for (const auto& t : r.tunnels()) {
      auto tid = robotlibs::ToUUID(t.has_id() ? &t.id() : nullptr);
      if (tid.ok()) {
        AddCandidate(out, tid.uuid.String(),
                     robotlibs::PeerAddressText(t.has_peer() ? &t.peer() : nullptr));
      }
    }
  });
  return out;
}

std::string Shells(const fw::IO& io, const std::string& robot_id, const std::string& tunnel_id,
                   Deadline deadline) {
  // Text that cannot be metadata is no robot to ask.
  for (const auto* v : {&robot_id, &tunnel_id}) {
    std::string problem = MetadataValueProblem(*v);
    if (!problem.empty()) throw base::Error(problem);
  }
  PtyClient pty(ConnectTunnel(io), [&](grpc::ClientContext& ctx) {
    ctx.set_deadline(deadline);
    SetRobotRouting(ctx, robot_id, tunnel_id);
  });
  auto sessions = pty.ListSessions();
  std::string out;
  for (const auto& s : sessions.activesessions()) {
    auto id = robotlibs::ToUUID(s.has_sessionid() ? &s.sessionid() : nullptr);
    if (id.ok()) {
      AddCandidate(out, id.uuid.String(),
                   s.has_create_time() ? robotlibs::SingleLineText(s.create_time()) : "");
    }
  }
  return out;
}

std::string S3Servers(const fw::IO& io, Deadline deadline) {
  auto resp = s3::MetaClient::Connect(io).ListS3Servers(Until(deadline));
  // Only the key and its bucket: the credentials in the answer stay here.
  // The answer's map has no order of its own.
  std::map<std::string, std::string> keys;
  for (const auto& [key, token] : resp.s3servers()) keys[key] = token.bucket();
  std::string out;
  for (const auto& [key, bucket] : keys) AddCandidate(out, key, bucket);
  return out;
}

}  // namespace cli::live
