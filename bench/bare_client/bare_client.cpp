// The reference of bench/service_call.sh: the least a C++ program can do to
// make the same call as `config file list` (TLS with the sandbox's CA, one
// unary call, answer printed in a line).
#include <grpcpp/grpcpp.h>

#include <iostream>

#include "config_manage/config_manage.grpc.pb.h"
#include "robot_tunnel/robot_tunnel.grpc.pb.h"
#include "tls.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: bare_client HOST:PORT CA.pem [robots]\n";
    return 2;
  }
  auto channel = grpc::CreateCustomChannel(argv[1], bare::CaCredentials(argv[2]), bare::Arguments());
  if (argc == 4) {
    // The fleet listing, decoded and counted: the floor of `robots`.
    auto gw = robot_tunnel::RobotService::NewStub(channel);
    grpc::ClientContext ctx;
    robot_tunnel::ListRobotsResponse resp;
    auto st = gw->ListRobots(&ctx, google::protobuf::Empty(), &resp);
    if (!st.ok()) {
      std::cerr << st.error_message() << "\n";
      return 2;
    }
    std::cout << resp.robots_size() << "\n";
    return 0;
  }
  auto stub = config_manage::ConfigManageService::NewStub(channel);
  grpc::ClientContext ctx;
  config_manage::ListConfigFileRequest req;
  config_manage::ListConfigFileResponse resp;
  auto st = stub->ListConfigFile(&ctx, req, &resp);
  if (!st.ok()) {
    std::cerr << st.error_message() << "\n";
    return 2;
  }
  std::cout << resp.ShortDebugString().size() << "\n";
  return 0;
}
