// The service library's side of completion: the values of one flag, from one
// round of calls through the clients (cli/live_values.h).
#include <grpc/support/log.h>

#include "cli/live_values.h"
#include "cmd/live_values.h"
#include "cmd/service_abi.h"

extern "C" __attribute__((visibility("default"))) bool quillmere_live_values(
    const services::LiveRequest* req, const fw::IO* io, std::string* out) {
  gpr_set_log_function([](gpr_log_func_args*) {});
  // No trace: the shell shows what completion writes.
  try {
    if (req->kind == cmd::live::kRobots) {
      *out = cli::live::Robots(*io, req->deadline);
      return true;
    }
    if (req->kind == cmd::live::kTunnels) {
      *out = cli::live::Tunnels(*io, req->robot_id, req->deadline);
      return true;
    }
    if (req->kind == cmd::live::kShells) {
      *out = cli::live::Shells(*io, req->robot_id, req->tunnel_id, req->deadline);
      return true;
    }
    if (req->kind == cmd::live::kS3Servers) {
      *out = cli::live::S3Servers(*io, req->deadline);
      return true;
    }
  } catch (...) {
    // A failed call, or settings or certificates that cannot be read: no
    // candidates.
  }
  out->clear();
  return false;
}
