// Service handlers of the config family: files, labels, robot values,
// bindings, rendering and the trigger.
#pragma once

#include "services/handlers.h"

namespace cmd::config {

void AddHandlers(services::HandlerMap& map);

}  // namespace cmd::config
