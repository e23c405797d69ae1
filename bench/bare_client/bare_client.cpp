// The reference of bench/service_call.sh and bench/fleet.sh: the least a C++
// program can do to make the same call as `config file list` or `robots`
// (TLS with the sandbox's CA, one unary call, answer summed up in a line).
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>

#include <iostream>
#include <string>

#include "config_manage/config_manage.grpc.pb.h"
#include "robot_tunnel/robot_tunnel.grpc.pb.h"
#include "tls.h"

namespace {

// The fleet listing's answer as it arrives, never decoded: what any client
// must spend to have it, the floor of `robots`.
int FetchRobots(const std::shared_ptr<grpc::Channel>& channel) {
  grpc::GenericStub stub(channel);
  grpc::CompletionQueue cq;
  grpc::ClientContext ctx;
  grpc::Slice nothing(size_t{0});  // google.protobuf.Empty: no bytes
  grpc::ByteBuffer req(&nothing, 1), resp;
  grpc::Status st;
  auto call = stub.PrepareUnaryCall(&ctx, "/robot_tunnel.RobotService/ListRobots", req, &cq);
  call->StartCall();
  call->Finish(&resp, &st, &call);
  void* tag = nullptr;
  bool ok = false;
  if (!cq.Next(&tag, &ok) || !ok) return 2;
  if (!st.ok()) {
    std::cerr << st.error_message() << "\n";
    return 2;
  }
  std::cout << resp.Length() << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 4 ? argv[3] : "";
  if ((argc != 3 && argc != 4) || (argc == 4 && mode != "robots" && mode != "robots-fetch")) {
    std::cerr << "usage: bare_client HOST:PORT CA.pem [robots|robots-fetch]\n";
    return 2;
  }
  auto channel = grpc::CreateCustomChannel(argv[1], bare::CaCredentials(argv[2]), bare::Arguments());
  if (mode == "robots-fetch") return FetchRobots(channel);
  if (mode == "robots") {
    // The fleet listing, decoded and counted.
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
