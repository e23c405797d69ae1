// The fleet as the platform knows it: the tunnel gateway's list of
// connected robots and the robot API server's records of them (names,
// registration). Each client owns its stub, returns the answers and never
// prints; a failed call throws base::Error with the status text.
#pragma once

#include <grpcpp/support/byte_buffer.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/call.h"
#include "cli/connect.h"
#include "cli/robot/fleet_reader.h"
#include "robot_api_server/robot_api_server.grpc.pb.h"
#include "robot_tunnel/robot_tunnel.grpc.pb.h"

namespace cli::robot {

class GatewayClient {
 public:
  using Stub = robot_tunnel::RobotService::StubInterface;
  // prepare (a deadline) is applied to every call.
  explicit GatewayClient(const Channel& ch, Prepare prepare = nullptr);
  // A stand-in service: the answer's bytes are then its answer serialized.
  explicit GatewayClient(std::unique_ptr<Stub> stub, Prepare prepare = nullptr)
      : stub_(std::move(stub)), prepare_(std::move(prepare)) {}

  // The connected robots, decoded whole into *into (which may live in an
  // arena).
  void ListRobots(robot_tunnel::ListRobotsResponse* into);
  // The connected robots in the answer's order, read from the bytes that
  // arrived one at a time into one reused message (fleet_reader.h): fn is
  // called with each robot_tunnel::Robot, or, without the method lists
  // (most of a fleet's answer), with each robot_tunnel::view::Robot. An
  // answer that does not decode fails after fn has seen the robots before
  // the fault.
  template <typename Fn>
  void ForEachRobot(bool with_methods, Fn&& fn) {
    if (with_methods) {
      EachRobot(RobotFn(std::forward<Fn>(fn)));
    } else {
      EachRobot(RobotViewFn(std::forward<Fn>(fn)));
    }
  }

 private:
  void EachRobot(const RobotFn& fn);
  void EachRobot(const RobotViewFn& fn);
  // The answer as the bytes that arrived.
  grpc::ByteBuffer ListRobotsAnswer();

  Channel channel_;
  std::unique_ptr<Stub> stub_;
  Prepare prepare_;
};

// Robot id text (as the robot API server writes it) to robot name.
using RobotNames = std::map<std::string, std::string>;

// The robot API server, connected on first use: most commands that show
// names ask only after their own call has succeeded.
class ApiServerClient {
 public:
  using Stub = robot_api_server::RobotApiServer::StubInterface;
  using Connect = std::function<std::unique_ptr<Stub>()>;
  explicit ApiServerClient(Connect connect, Prepare prepare = nullptr)
      : connect_(std::move(connect)), prepare_(std::move(prepare)) {}
  // The selected environment's server.
  explicit ApiServerClient(const fw::IO& io, Prepare prepare = nullptr);
  explicit ApiServerClient(std::unique_ptr<Stub> stub, Prepare prepare = nullptr)
      : stub_(std::move(stub)), prepare_(std::move(prepare)) {}
  // The server on this connection.
  explicit ApiServerClient(const Channel& ch, Prepare prepare = nullptr);

  // The records of these robots (all robots for an empty list) into *into
  // (which may live in an arena).
  void GetRobotInfos(const std::vector<std::string>& robot_ids,
                     robot_api_server::GetRobotInfosResp* into);
  robot_api_server::GetRobotInfosResp GetRobotInfos(const std::vector<std::string>& robot_ids);

  // The names of these robots (all robots for an empty list).
  RobotNames Names(const std::vector<std::string>& robot_ids);
  // No table, and no call, when no id converts.
  std::optional<RobotNames> NamesOf(const google::protobuf::RepeatedPtrField<utils::UUID>& ids);

  // Registers a robot with the platform.
  google::protobuf::Empty RobotInit(const robot_api_server::RobotInitReq& req);

 private:
  Stub& stub();

  Connect connect_;
  std::unique_ptr<Stub> stub_;
  Prepare prepare_;
};

}  // namespace cli::robot
