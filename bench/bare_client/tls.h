// The bare clients' TLS: the sandbox's CA file as the only root, and
// answers of any size, as the tool's channels take them.
#pragma once

#include <grpcpp/grpcpp.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace bare {

inline std::shared_ptr<grpc::ChannelCredentials> CaCredentials(const char* ca_path) {
  std::ifstream in(ca_path);
  std::stringstream ca;
  ca << in.rdbuf();
  grpc::SslCredentialsOptions opts;
  opts.pem_root_certs = ca.str();
  return grpc::SslCredentials(opts);
}

inline grpc::ChannelArguments Arguments() {
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(-1);
  return args;
}

}  // namespace bare
