// Every family's service handlers, keyed by command path without the
// program name ("robot ping", "config file list", ...).
#pragma once

#include <map>
#include <string>

#include "framework/command.h"

namespace services {

using HandlerMap = std::map<std::string, fw::Handler>;

HandlerMap AllHandlers();

}  // namespace services
