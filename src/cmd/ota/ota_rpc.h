// Service handlers of the ota family: modules, channels, releases, robot
// bindings and upgrade history on the OTA server, and the install request to
// the local OTA agent. Unlike the other families, a failed call is logged and
// the command still ends normally; only a connection that cannot be set up
// fails it.
#pragma once

#include <string>

#include "ota_server/ota_server.pb.h"
#include "services/handlers.h"

namespace cmd::ota {

void AddHandlers(services::HandlerMap& map);

// A module list the way the upgrade history shows it: a JSON array of
// {"name","packages","type"} with empty members left out, <, > and &
// escaped, and null for an empty list.
std::string ModulesJson(const google::protobuf::RepeatedPtrField<ota_server::Module>& modules);

}  // namespace cmd::ota
