#include "cmd/families.h"

namespace cmd {

void AddConfig(fw::Command& root) {
  fw::Command& config = root.Sub("config", "robot config");
  fw::Command& trigger = config.Sub("trigger", "trigger robot update").Run(NotAvailable());
  trigger.Flags().StringSlice("robotsId", 'r', "update configs to robots").Required();
  config::AddFile(config);
  config::AddLabel(config);
  config::AddRobotValue(config);
  config::AddBinding(config);
  config::AddRender(config);
}

}  // namespace cmd
