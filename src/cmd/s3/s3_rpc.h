// Handlers of the object commands.
#pragma once

#include "services/handlers.h"

namespace cmd::s3 {
void AddHandlers(services::HandlerMap& map);
}  // namespace cmd::s3
