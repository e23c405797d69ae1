// Handlers of the map and zone commands.
#pragma once

#include "services/handlers.h"

namespace cmd::customer {
void AddHandlers(services::HandlerMap& map);
}  // namespace cmd::customer
