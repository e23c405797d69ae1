#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

void AddRobotValue(fw::Command& config) {
  fw::Command& value = config.Sub("robot-value", "Manage robot values");
  value.Sub("list", "list robot value").Run(Service());

  fw::Command& create = value.Sub("create", "create robot value").Run(Service());
  create.Flags().String("robotid", 'r', "", "config file name").Required();
  create.Flags().String("robotpath", 'p', "", "config template file path").Required();

  fw::Command& get = value.Sub("get", "get robot value").Run(Service());
  get.Flags().String("robotid", 'r', "", "robot id").Required();

  fw::Command& update = value.Sub("update", "update robot value").Run(Service());
  update.Flags().String("robotid", 'r', "", "config file name").Required();
  update.Flags().String("robotpath", 'p', "", "config template file path").Required();

  fw::Command& del = value.Sub("del", "del robot value").Run(Service());
  del.Flags().StringSlice("robotsId", 'r', "update configs to robots").Required();
}

}  // namespace cmd::config
