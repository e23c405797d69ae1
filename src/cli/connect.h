// Client connections to the platform's services: TLS with the deployment's
// CA bundle (read afresh for every connection), plain text for the local OTA
// agent, and the robot-routing metadata that makes the tunnel gateway deliver
// a call to one robot. Connections are lazy: the first call connects and
// reports any network, name or certificate failure.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cli {

using Channel = std::shared_ptr<grpc::Channel>;

// How far a connection may receive ahead of what the program has taken.
// gRPC grows the window with the bandwidth it measures, which suits answers
// that are taken as fast as they come; a stream whose reader waits on
// something slower (a shell writing to a terminal) would pile up as much in
// memory, so its window stays small and the sender waits instead.
enum class ReceiveWindow { kGrowing, kBounded };

// TLS connection to host:port; throws base::Error when the CA bundle cannot be
// read ("open ...: ...") or holds no certificate ("credentials: failed to
// append certificates"), after logging "net.crt err: ...".
Channel connectGrpc(const std::string& address, const fw::IO& io,
                    ReceiveWindow window = ReceiveWindow::kGrowing);
Channel connectInsecureGrpc(const std::string& address, const fw::IO& io);

// The services of the selected environment; environment errors pass unchanged.
Channel ConnectTunnel(const fw::IO& io, ReceiveWindow window = ReceiveWindow::kGrowing);
Channel ConnectOtaServer(const fw::IO& io);
Channel ConnectConfigServer(const fw::IO& io);
Channel S3Connect(const fw::IO& io);
Channel ConnectApiServer(const fw::IO& io);
Channel ConnectCustomerApiServer(const fw::IO& io);

// An explicit endpoint, e.g. {"dns:host:443", true}.
struct GrpcEndpoint {
  std::string Target;
  bool Tls = true;
  Channel GetGrpcConnection(const fw::IO& io) const;
};

// Routing metadata: "hostname" exactly as given and "tunnel" when not empty
// (the robot commands' form), or the UUID's canonical text and no tunnel.
// The context must be fresh: nothing else is attached to it.
void SetRobotRouting(grpc::ClientContext& ctx, const std::string& robot_id,
                     const std::string& tunnel_id);
void SetRobotRouting(grpc::ClientContext& ctx, const robotlibs::Uuid& robot);

// Why text cannot travel as a gRPC metadata value, or empty when it can: the
// library aborts the process on anything but printable ASCII.
std::string MetadataValueProblem(const std::string& value);

// The text users see for a failed call: "rpc error: code = Unavailable desc = ...".
// An answer over the bound of the deployment settings names that setting
// and the bound instead of gRPC's own words.
std::string StatusText(const grpc::Status& status);

// Throws base::Error(StatusText(status)) unless status is OK.
void Check(const grpc::Status& status);

}  // namespace cli
