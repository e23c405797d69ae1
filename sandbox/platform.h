// The state of one sandbox environment (its fleet and the robots' sessions),
// the request record and the scripted faults every service consults.
//
// Each service handler starts with Environment::Begin() (a platform service)
// or Environment::BeginOnRobot() (a service a robot offers through the
// gateway): it records the request, applies a scripted delay or failure and,
// on a robot, resolves the robot named by the routing metadata the way a
// tunnel gateway would.
#pragma once

#include <grpcpp/grpcpp.h>
#include <google/protobuf/message.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "robot-libs/protobuf/uuid.h"

namespace sandbox {

struct TunnelSeed {
  robotlibs::Uuid id;
  std::string peer_ip;  // textual IPv4/IPv6 ("" for none)
  std::string zone;
  uint32_t port = 0;
  bool mapped_v4 = false;  // send an IPv4 address in 16-byte mapped form
  bool services = true;    // offers the robot services, or none at all
  int64_t created = 0, last_send = 0, last_recv = 0;  // unix seconds
};

struct Robot {
  robotlibs::Uuid id;
  std::string name;          // as the robot API server knows it ("" = unknown there)
  bool on_gateway = true;    // connected to the tunnel gateway
  bool online = true;        // answers calls routed to it
  std::vector<TunnelSeed> tunnels;
  std::string customer;      // customer id text, for RobotInit
  std::string hostname;
};

// Appends one JSON line per request to a file shared by all environments.
class Recorder {
 public:
  explicit Recorder(std::string path) : path_(std::move(path)) {}
  // An event names what happened on a stream without a message
  // ("half-close"); it is left out when empty.
  void Record(const std::string& env, const std::string& method,
              const std::multimap<grpc::string_ref, grpc::string_ref>& metadata,
              const google::protobuf::Message* request, const std::string& event = "");

 private:
  std::mutex mu_;
  std::string path_;
};

// Scripted misbehaviour, read from faults.json in the state folder whenever
// it changes:
//   {"faults": [{"method": "/pkg.Svc/Method", "env": "TESTING", "robot": "<id>",
//                "code": 14, "message": "...", "delay_ms": 200, "times": 1,
//                "end_stream_after_ms": 300, "echo_extra": "x",
//                "attach_response": true, "install_result": 1,
//                "store_endpoint": "127.0.0.1:9", "store_access_key": "X",
//                "corrupt_ids": true, "invalid_utf8": true,
//                "answer_value": "{...}"}],
//    "offline": ["<robot id>", ...]}
// Every key but "method" is optional; "times" limits how often it fires.
struct Fault {
  std::string method, env, robot;
  std::optional<int> code;
  std::string message;
  int delay_ms = 0;
  int end_stream_after_ms = -1;
  std::string echo_extra;
  bool attach_response = false;  // answer ATTACH with ATTACH_RESPONSE
  std::optional<int> install_result;  // the OTA agent's InstallRetCode
  // Storage tokens handed out name this endpoint / access key instead.
  std::string store_endpoint, store_access_key;
  // The answer goes out with every id cut to 15 bytes.
  bool corrupt_ids = false;
  // The gateway's robot list goes out with every method name ending in a
  // byte that is not UTF-8, as a robot that registered one would make it.
  bool invalid_utf8 = false;
  // A stored value document answered as these bytes instead, as a service
  // holding a hostile or broken document would.
  std::optional<std::string> answer_value;
};

// What a handler's preamble found. A status that is not OK is the call's
// answer and the handler ends with it.
struct Call {
  grpc::Status status;
  Robot robot;                 // the robot a BeginOnRobot call is routed to
  std::optional<Fault> fault;  // the scripted fault that matched, if any
  bool ok() const { return status.ok(); }
};

class Faults {
 public:
  explicit Faults(std::string path) : path_(std::move(path)) {}
  // The fault that applies to this call, if any (consuming one of its "times").
  std::optional<Fault> Match(const std::string& env, const std::string& method,
                             const std::string& robot);
  bool Offline(const std::string& robot_id);

 private:
  void Reload();
  std::mutex mu_;
  std::string path_;
  long long mtime_ns_ = -1;
  std::vector<Fault> faults_;
  std::vector<int> remaining_;  // -1 = unlimited
  std::vector<std::string> offline_;
};

class Environment {
 public:
  Environment(std::string name, Recorder& rec, Faults& faults);

  const std::string& name() const { return name_; }

  // Records the call and applies scripted faults. request is null for a
  // stream, whose messages are recorded one by one.
  Call Begin(grpc::ServerContextBase* ctx, const std::string& method,
             const google::protobuf::Message* request);
  // The same for a call routed to a robot: the robot must be connected and
  // online, and a tunnel, when one is named, must be one of its own.
  Call BeginOnRobot(grpc::ServerContextBase* ctx, const std::string& method,
                    const google::protobuf::Message* request);

  // Records one message a client sent on a stream that BeginOnRobot
  // opened, or the client's half-close of it.
  void RecordMessage(grpc::ServerContextBase* ctx, const std::string& method,
                     const google::protobuf::Message& message);
  void RecordHalfClose(grpc::ServerContextBase* ctx, const std::string& method);

  std::vector<Robot> Robots();
  void UpsertRobot(const Robot& r);
  // Adds n robots with two tunnels each and long, realistic names.
  void AddFleet(int n);

 private:
  // Records the call, then matches and waits out a scripted fault.
  Call Open(grpc::ServerContextBase* ctx, const std::string& method,
            const google::protobuf::Message* request);
  // Resolves the robot the metadata names, as the gateway would.
  grpc::Status Route(grpc::ServerContextBase* ctx, Robot& robot);

  std::string name_;
  Recorder& rec_;
  Faults& faults_;
  std::mutex mu_;
  std::vector<Robot> robots_;
};

// The fleet every environment starts with; ids differ per environment.
std::vector<Robot> SeedFleet(const std::string& env);

// Deterministic id of seed robot n (1-based) of an environment.
robotlibs::Uuid SeedId(const std::string& env, int n);

}  // namespace sandbox
