#include "services/dispatch.h"

#include <grpc/support/log.h>

#include <map>

#include "base/error.h"
#include "cli/trace_switch.h"
#include "cmd/service_abi.h"
#include "services/handlers.h"

namespace services {

namespace {

const std::map<std::string, fw::Handler>& Table() {
  static const std::map<std::string, fw::Handler> table = AllHandlers();
  return table;
}

}  // namespace

void Dispatch(fw::Invocation& inv) {
  std::string path = inv.command.Path();
  std::string id = path.substr(path.find(' ') + 1);
  auto it = Table().find(id);
  if (it == Table().end()) throw base::Error("not available yet: " + path);
  it->second(inv);
}

}  // namespace services

extern "C" __attribute__((visibility("default"))) void quillmere_run_service(
    fw::Invocation* inv, services::Outcome* out) {
  // The transport's own diagnostics would interleave with the tool's output;
  // what matters of them reaches the user in each call's status.
  gpr_set_log_function([](gpr_log_func_args*) {});
  // The library keeps its own copy of the trace's switch.
  robotlibs::trace::Scope trace(cli::TraceStream(inv->io));
  try {
    services::Dispatch(*inv);
    out->kind = services::Outcome::kOk;
  } catch (const base::UsageError& e) {
    out->kind = services::Outcome::kUsage;
    out->message = e.message();
  } catch (const std::exception& e) {
    out->kind = services::Outcome::kFailed;
    out->message = e.what();
  }
}
