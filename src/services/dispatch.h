// The service commands' handlers, by command path (without the program name).
#pragma once

#include <string>

#include "framework/command.h"

namespace services {

// Runs the handler for inv.command; throws base::Error like any handler.
void Dispatch(fw::Invocation& inv);

}  // namespace services
