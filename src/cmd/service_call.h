// Commands that talk to services run in a shared library of their own,
// loaded the first time such a command runs, so that the gRPC stack is never
// mapped for help, completion, tree or env.
#pragma once

#include "framework/command.h"
#include "cmd/service_abi.h"

namespace cmd {

// Handler that runs the command's service implementation.
fw::Handler Service();

// True for a handler made by Service(): the command needs a service handler.
bool IsService(const fw::Handler& h);

// The library's completion entry; throws base::Error when it cannot be loaded.
services::LiveFn LoadLiveValues();

}  // namespace cmd
