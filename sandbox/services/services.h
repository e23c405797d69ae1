// The sandbox's service implementations; each is registered on the server
// of one environment.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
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

// The OTA agent of the local machine, served in plain text apart from the
// environments.
std::vector<std::shared_ptr<grpc::Service>> OtaAgentServices(Environment& env);

// Ends every shell the sandbox started.
void StopAllShells();

}  // namespace sandbox
