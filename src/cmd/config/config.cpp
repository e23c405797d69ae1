#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

void AddConfig(fw::Command& root) {
  fw::Command& config = root.Sub("config", "robot config");
  fw::Command& trigger = config.Sub("trigger", "trigger robot update").Run(Service());
  trigger.Flags().StringSlice("robotsId", 'r', "update configs to robots").Required();
  config::AddFile(config);
  config::AddLabel(config);
  config::AddRobotValue(config);
  config::AddBinding(config);
  config::AddRender(config);
}

}  // namespace cmd
