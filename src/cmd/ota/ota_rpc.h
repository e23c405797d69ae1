// Service handlers of the ota family: modules, channels, releases, robot
// bindings and upgrade history on the OTA server, and the install request to
// the local OTA agent. Unlike the other families, a failed call is logged and
// the command still ends normally; only a connection that cannot be set up
// fails it.
#pragma once

#include <string>
#include <vector>

#include "cli/ota/ota.h"
#include "cmd/ota/ota.h"
#include "ota_server/ota_server.pb.h"
#include "framework/command.h"

namespace cmd::ota {

void AddHandlers(fw::HandlerMap& map);

// The handlers with their service given, so that a test can run one against
// a substitute; AddHandlers connects and passes the command's words.
using Args = std::vector<std::string>;
void Update(const UpdateOptions& o, cli::ota::OtaClient& ota);
void CreateRelease(const Args& args, const fw::IO& io, cli::ota::OtaClient& ota);
void GetRobotRelease(const Args& args, const fw::IO& io, cli::ota::OtaClient& ota);
void CreateChannel(const Args& args, cli::ota::OtaClient& ota);
void BindRobotChannel(const Args& args, cli::ota::OtaClient& ota);
void UnbindRobotChannel(const Args& args, cli::ota::OtaClient& ota);
void GetUpgradeHistory(const Args& args, const fw::IO& io, cli::ota::OtaClient& ota);
void ChannelList(const fw::IO& io, cli::ota::OtaClient& ota);
void DeleteChannel(const Args& args, cli::ota::OtaClient& ota);
void Install(cli::ota::AgentClient& agent);

// A module list the way the upgrade history shows it: a JSON array of
// {"name","packages","type"} with empty members left out, <, > and &
// escaped, and null for an empty list.
std::string ModulesJson(const google::protobuf::RepeatedPtrField<ota_server::Module>& modules);

}  // namespace cmd::ota
