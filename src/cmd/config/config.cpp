#include "cmd/config/config.h"

#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

namespace config {

Ids ParseIds(const fw::Invocation& inv, const char* flag) {
  Ids ids;
  for (const auto& text : inv.List(flag)) ids.push_back(robotlibs::ParseUuidOrThrow(text));
  return ids;
}

TriggerOptions ParseTrigger(const fw::Invocation& inv) {
  return {ParseIds(inv, flag::kRobotsId)};
}

}  // namespace config

void AddConfig(fw::Command& root) {
  fw::Command& config = root.Sub("config", "robot config");
  fw::Command& trigger = config.Sub(Verb(config::kTrigger), "trigger robot update").Run(Service());
  trigger.Flags().StringSlice(config::flag::kRobotsId, 'r', "update configs to robots").Required();
  config::AddFile(config);
  config::AddLabel(config);
  config::AddRobotValue(config);
  config::AddBinding(config);
  config::AddRender(config);
}

}  // namespace cmd
