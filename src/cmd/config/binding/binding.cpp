#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

void AddBinding(fw::Command& config) {
  fw::Command& binding = config.Sub("binding", "binding config");

  fw::Command& associate =
      binding.Sub("associate", "associate robot to label").Run(Service());
  associate.Flags().StringSlice("robotsId", 'r', "update configs to robots").Required();
  associate.Flags().StringSlice("labelsId", 'l', "config file label id").Required();

  fw::Command& disassociate =
      binding.Sub("disassociate", "disassociate robot from lable").Run(Service());
  disassociate.Flags().StringSlice("robotsId", 'r', "update configs to robots").Required();
  disassociate.Flags().StringSlice("labelsid", 'l', "config file label id").Required();
}

}  // namespace cmd::config
