// Handlers of the map and zone commands.
#pragma once

#include "framework/command.h"

namespace cmd::customer {
void AddHandlers(fw::HandlerMap& map);
}  // namespace cmd::customer
