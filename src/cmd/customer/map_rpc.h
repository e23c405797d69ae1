// Handlers that send a robot's map to the cloud: customer map upload and
// customer map import.
#pragma once

#include "services/handlers.h"

namespace cmd::customer {
void AddMapTransferHandlers(services::HandlerMap& map);
}  // namespace cmd::customer
