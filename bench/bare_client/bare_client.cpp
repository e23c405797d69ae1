// The reference of bench/service_call.sh: the least a C++ program can do to
// make the same call as `config file list` (TLS with the sandbox's CA, one
// unary call, answer printed in a line).
#include <grpcpp/grpcpp.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "config_manage/config_manage.grpc.pb.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: bare_client HOST:PORT CA.pem\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  std::stringstream ca;
  ca << in.rdbuf();
  grpc::SslCredentialsOptions opts;
  opts.pem_root_certs = ca.str();
  auto stub = config_manage::ConfigManageService::NewStub(
      grpc::CreateChannel(argv[1], grpc::SslCredentials(opts)));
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
