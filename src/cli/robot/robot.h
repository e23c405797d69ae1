// Services of one robot, reached through the tunnel gateway: the robot's
// ROS proxy (tasks, maps, paths, lift settings) and its ping service. The
// route given at construction delivers each call to the robot. Each client
// owns its stub, returns the answers and never prints; a failed call throws
// base::Error with the status text.
#pragma once

#include <memory>
#include <string>

#include "cli/call.h"
#include "cli/connect.h"
#include "robot_ping/robot_ping.grpc.pb.h"
#include "rosproxy/rosproxy.grpc.pb.h"

namespace cli::robot {

class RobotProxyClient {
 public:
  using Stub = rosproxy::RobotProxy::StubInterface;
  RobotProxyClient(std::unique_ptr<Stub> stub, Prepare route)
      : stub_(std::move(stub)), route_(std::move(route)) {}
  RobotProxyClient(const Channel& ch, Prepare route)
      : RobotProxyClient(rosproxy::RobotProxy::NewStub(ch), std::move(route)) {}

  // Each sends the empty request.
  rosproxy::CurTaskOpResp CancelAllTask();
  rosproxy::GetBuildMapResp GetBuildMap();
  rosproxy::CurMapResp GetCurMap();
  rosproxy::GetCurPathResp GetCurPath();
  rosproxy::GetLiftConfigResp GetLiftConfig();

 private:
  std::unique_ptr<Stub> stub_;
  Prepare route_;
};

class PingClient {
 public:
  using Stub = robot_ping::RobotPingService::StubInterface;
  PingClient(std::unique_ptr<Stub> stub, Prepare route)
      : stub_(std::move(stub)), route_(std::move(route)) {}
  PingClient(const Channel& ch, Prepare route)
      : PingClient(robot_ping::RobotPingService::NewStub(ch), std::move(route)) {}

  // The data the robot sends back.
  std::string Ping(const std::string& data);

 private:
  std::unique_ptr<Stub> stub_;
  Prepare route_;
};

}  // namespace cli::robot
