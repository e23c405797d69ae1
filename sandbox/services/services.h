// The sandbox's service implementations; each is registered on the server
// of one environment.
#pragma once

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sandbox/platform.h"

namespace sandbox {

// Adds the services of one environment to the builder; the returned objects
// must outlive the server.
std::vector<std::shared_ptr<grpc::Service>> GatewayServices(Environment& env);
std::vector<std::shared_ptr<grpc::Service>> RobotServices(Environment& env);
std::vector<std::shared_ptr<grpc::Service>> PtyServices(Environment& env);
// Configuration management, and each robot's configuration service.
std::vector<std::shared_ptr<grpc::Service>> ConfigManageServices(Environment& env);
std::vector<std::shared_ptr<grpc::Service>> OtaServices(Environment& env);

// The sandbox's object store and where its robots keep their files.
struct ObjectStore {
  // "127.0.0.1:PORT", or any S3 store's "host:port" / "http(s)://host:port";
  // empty when the store did not start
  std::string endpoint;
  std::string access_key, secret_key;
  std::string ca_bundle;  // trusted roots of an HTTPS store; empty: the system's
  std::map<std::string, std::string> buckets;  // server key -> bucket
  std::string robots_dir;
  bool seed = true;  // seed records and objects at start
  int64_t extra_object = 0;  // bytes of one more stored object ("bench/object.bin")
};

// The object-metadata backend and each robot's upload service; seeds gets
// the records it starts with.
std::vector<std::shared_ptr<grpc::Service>> MetaServices(Environment& env,
                                                         const ObjectStore& store,
                                                         nlohmann::json& seeds);

// The customer API server: maps, zones and their parts, kept in
// state_dir/customer/<ENV>.json; seeds gets a description of the records a
// fresh environment starts with.
std::vector<std::shared_ptr<grpc::Service>> CustomerServices(Environment& env,
                                                             const std::string& state_dir,
                                                             nlohmann::json& seeds);

// The OTA agent of the local machine, served in plain text apart from the
// environments.
std::vector<std::shared_ptr<grpc::Service>> OtaAgentServices(Environment& env);

// Ends every shell the sandbox started.
void StopAllShells();

}  // namespace sandbox
