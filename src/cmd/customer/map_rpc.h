// Handlers that send a robot's map to the cloud: customer map upload and
// customer map import.
#pragma once

#include "framework/command.h"

namespace cmd::customer {
void AddMapTransferHandlers(fw::HandlerMap& map);
}  // namespace cmd::customer
