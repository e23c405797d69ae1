// Every family's service handlers, keyed by command path without the
// program name ("robot ping", "config file list", ...).
#pragma once

#include "framework/command.h"

namespace services {

fw::HandlerMap AllHandlers();

}  // namespace services
