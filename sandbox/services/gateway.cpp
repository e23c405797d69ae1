// The tunnel gateway's robot list and the robot API server.
#include <arpa/inet.h>

#include "robot_api_server/robot_api_server.grpc.pb.h"
#include "robot_tunnel/robot_tunnel.grpc.pb.h"
#include "sandbox/services/services.h"

namespace sandbox {

namespace {

// The message carries the 16 raw bytes of the id, not its text form.
void SetUuid(utils::UUID* out, const robotlibs::Uuid& id) {
  out->set_uuid(std::string(id.bytes.begin(), id.bytes.end()));
}

// Fills in the port in any case, but the address only when the seed's text is a valid IPv4 or IPv6
// address. With an empty or unreadable text the address stays unset and no error is raised.
void SetPeer(utils::PeerAddress* peer, const TunnelSeed& t) {
  peer->set_port(t.port);
  if (t.peer_ip.empty()) return;
  unsigned char buf[16];
  // inet_pton returns 1 only for a valid address and writes it in network byte order: 4 bytes for
  // IPv4, 16 for IPv6, so one buffer of 16 serves both.
  if (inet_pton(AF_INET, t.peer_ip.c_str(), buf) == 1) {
    if (t.mapped_v4) {
      unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
      std::copy(buf, buf + 4, mapped + 12);
      peer->mutable_address()->mutable_v6()->set_ip(std::string(mapped, mapped + 16));
    } else {
      peer->mutable_address()->mutable_v4()->set_ip(std::string(buf, buf + 4));
    }
  } else if (inet_pton(AF_INET6, t.peer_ip.c_str(), buf) == 1) {
    auto* v6 = peer->mutable_address()->mutable_v6();
    v6->set_ip(std::string(buf, buf + 16));
    // Only a real IPv6 address gets the zone; the mapped form above leaves it unset.
    v6->set_zone(t.zone);
  }
}

// What a robot's tunnel offers, as the gateway reports it.
void AddRobotServices(robot_tunnel::Tunnel* tunnel) {
  // A method is its path, input type and output type. A stream has two flags between path and
  // types: server streaming first, then client streaming. The loops below unpack the fields in
  // this order, so swapping the flags would compile and still be wrong.
  struct Svc {
    const char* name;
    std::vector<std::tuple<const char*, const char*, const char*>> methods;
    std::vector<std::tuple<const char*, bool, bool, const char*, const char*>> streams;
  };
  const Svc svcs[] = {
      {"rosproxy.RobotProxy",
       {{"/rosproxy.RobotProxy/CancelAllTask", "rosproxy.CurTaskOpReq", "rosproxy.CurTaskOpResp"},
        {"/rosproxy.RobotProxy/GetBuildMap", "rosproxy.GetBuildMapReq", "rosproxy.GetBuildMapResp"},
        {"/rosproxy.RobotProxy/GetCurMap", "rosproxy.CurMapReq", "rosproxy.CurMapResp"},
        {"/rosproxy.RobotProxy/GetCurPath", "rosproxy.GetCurPathReq", "rosproxy.GetCurPathResp"},
        {"/rosproxy.RobotProxy/GetLiftConfig", "rosproxy.GetLiftConfigReq",
         "rosproxy.GetLiftConfigResp"}},
       {}},
      {"robot_pty.PtyService",
       {{"/robot_pty.PtyService/CreateSession", "robot_pty.CreateSessionsRequest",
         "robot_pty.CreateSessionsResponse"},
        {"/robot_pty.PtyService/ListSessions", "google.protobuf.Empty",
         "robot_pty.ListSessionsResponse"},
        {"/robot_pty.PtyService/CloseSession", "robot_pty.CloseSessionRequest",
         "robot_pty.CloseSessionResponse"}},
       {{"/robot_pty.PtyService/AttachSession", true, true, "robot_pty.PtyMsg",
         "robot_pty.PtyMsg"}}},
      {"robot_ping.RobotPingService",
       {{"/robot_ping.RobotPingService/Ping", "robot_ping.PingRequest", "robot_ping.PingResponse"}},
       {}},
      {"robot_config_manage.RobotConfigManageService",
       {{"/robot_config_manage.RobotConfigManageService/TriggerConfigsUpdate",
         "google.protobuf.Empty", "google.protobuf.Empty"}},
       {}},
      {"robot_upload_data.RobotUploadDataService",
       {{"/robot_upload_data.RobotUploadDataService/UploadFile",
         "robot_upload_data.UploadFileRequest", "robot_upload_data.UploadFileResponse"}},
       {}},
  };
  for (const auto& s : svcs) {
    auto* d = tunnel->add_services();
    d->set_name(s.name);
    d->set_version("1.0.0");
    for (const auto& [n, in, out] : s.methods) {
      auto* m = d->add_methods();
      // n is a C string, so n + 1 skips its first character, the slash. Each path in the table
      // therefore has to begin with one.
      m->set_name(n + 1);  // "pkg.Service/Method", as the robot registers it
      m->set_input(in);
      m->set_output(out);
    }
    for (const auto& [n, server, client, in, out] : s.streams) {
      auto* st = d->add_streams();
      st->set_name(n + 1);
      st->set_serverstreams(server);
      st->set_clientstreams(client);
      st->set_input(in);
      st->set_output(out);
    }
  }
}

// Lists the environment's robots with their tunnels. It keeps only a reference, so the environment
// has to outlive the service.
class RobotServiceImpl final : public robot_tunnel::RobotService::Service {
 public:
  explicit RobotServiceImpl(Environment& env) : env_(env) {}

  grpc::Status ListRobots(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                          robot_tunnel::ListRobotsResponse* resp) override {
    auto call = env_.Begin(ctx, "/robot_tunnel.RobotService/ListRobots", req);
    // When Begin does not let the call through, its status is the answer and the response stays
    // empty.
    if (!call.ok()) return call.status;
    for (const auto& r : env_.Robots()) {
      if (!r.on_gateway) continue;
      auto* robot = resp->add_robots();
      SetUuid(robot->mutable_id(), r.id);
      for (const auto& t : r.tunnels) {
        auto* tunnel = robot->add_tunnels();
        SetUuid(tunnel->mutable_id(), t.id);
        SetPeer(tunnel->mutable_peer(), t);
        tunnel->mutable_createat()->set_seconds(t.created);
        tunnel->mutable_lastsend()->set_seconds(t.last_send);
        tunnel->mutable_lastrecv()->set_seconds(t.last_recv);
        if (t.services) AddRobotServices(tunnel);
        // The byte 0xff never occurs in valid UTF-8, so this fault spoils every method name of the
        // tunnel. It has to run after the services are added, and a tunnel without services is
        // left as it was; stream names are not touched.
        if (call.fault && call.fault->invalid_utf8) {
          for (auto& s : *tunnel->mutable_services()) {
            for (auto& m : *s.mutable_methods()) m.mutable_name()->push_back('\xff');
          }
        }
      }
    }
    return grpc::Status::OK;
  }

 private:
  Environment& env_;
};

// Both calls work on the environment's robots: what RobotInit writes there, GetRobotInfos and the
// gateway's robot list read.
class RobotApiServerImpl final : public robot_api_server::RobotApiServer::Service {
 public:
  explicit RobotApiServerImpl(Environment& env) : env_(env) {}

  grpc::Status GetRobotInfos(grpc::ServerContext* ctx,
                             const robot_api_server::GetRobotInfosReq* req,
                             robot_api_server::GetRobotInfosResp* resp) override {
    auto call = env_.Begin(ctx, "/robot_api_server.RobotApiServer/GetRobotInfos", req);
    if (!call.ok()) return call.status;
    for (const auto& r : env_.Robots()) {
      // A robot without a name is left out even when the request asks for its id.
      if (r.name.empty()) continue;
      // No ids in the request means all robots. Otherwise the id must equal the robot's id text
      // exactly, and an id that matches no robot adds nothing and causes no error.
      bool wanted = req->robotids().empty();
      for (const auto& id : req->robotids()) wanted = wanted || id == r.id.String();
      if (!wanted) continue;
      auto* info = resp->add_robotinfos();
      info->set_robotid(r.id.String());
      // answer_value: every robot answers with that name.
      info->set_name(call.fault && call.fault->answer_value ? *call.fault->answer_value : r.name);
      info->set_producttype("service-robot");
      if (!r.customer.empty()) {
        std::string err;
        // A customer text that does not parse leaves the field unset; the robot is still listed.
        if (auto c = robotlibs::ParseUuid(r.customer, err)) SetUuid(info->mutable_customerid(), *c);
      }
    }
    return grpc::Status::OK;
  }

  grpc::Status RobotInit(grpc::ServerContext* ctx, const robot_api_server::RobotInitReq* req,
                         google::protobuf::Empty*) override {
    auto call = env_.Begin(ctx, "/robot_api_server.RobotApiServer/RobotInit", req);
    if (!call.ok()) return call.status;
    std::string err;
    auto id = robotlibs::ParseUuid(req->robotid(), err);
    if (!id) return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "RobotId: " + err);
    // The length is checked before the copy below, which writes as many bytes as the request holds
    // into a fixed array.
    if (req->customerid().uuid().size() != 16) {
      return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "CustomerId must hold 16 bytes");
    }
    robotlibs::Uuid customer;
    std::copy(req->customerid().uuid().begin(), req->customerid().uuid().end(),
              customer.bytes.begin());
    Robot r;
    // A known robot is copied first, so its tunnels and other fields not set below survive a
    // repeated init. For an unknown id r keeps its defaults.
    for (const auto& x : env_.Robots()) {
      if (x.id == *id) r = x;
    }
    r.id = *id;
    r.hostname = req->hostname();
    // Without a hostname the robot is named by the first eight characters of its id's text, so the
    // name is not empty and GetRobotInfos will list it.
    r.name = req->hostname().empty() ? id->String().substr(0, 8) : req->hostname();
    // The customer is kept as text, which GetRobotInfos parses back into an id.
    r.customer = customer.String();
    r.on_gateway = true;
    r.online = true;
    // Only a robot without tunnels gets this local one, so calling RobotInit again neither adds a
    // second tunnel nor changes the id of the first.
    if (r.tunnels.empty()) {
      TunnelSeed t;
      t.id = robotlibs::NewRandomUuid();
      t.peer_ip = "127.0.0.1";
      t.port = 50000;
      t.created = t.last_send = t.last_recv = time(nullptr);
      r.tunnels.push_back(t);
    }
    // All edits so far were made on a local copy; the environment sees them only through this
    // call.
    env_.UpsertRobot(r);
    return grpc::Status::OK;
  }

 private:
  Environment& env_;
};

}  // namespace

// Both services share one environment by reference, so it must outlive the returned pointers.
std::vector<std::shared_ptr<grpc::Service>> GatewayServices(Environment& env) {
  return {std::make_shared<RobotServiceImpl>(env), std::make_shared<RobotApiServerImpl>(env)};
}

}  // namespace sandbox
