// Handlers of the object commands.
#pragma once

#include "framework/command.h"

namespace cmd::s3 {
void AddHandlers(fw::HandlerMap& map);
}  // namespace cmd::s3
