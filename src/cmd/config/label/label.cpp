#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

void AddLabel(fw::Command& config) {
  fw::Command& label = config.Sub("label", "label config");
  label.Sub("list", "list label value").Run(Service());

  fw::Command& create = label.Sub("create", "create label value").Run(Service());
  create.Flags().String("labelname", 'n', "", "config file name").Required();
  create.Flags().String("labelpath", 'p', "", "config template file path").Required();

  fw::Command& get = label.Sub("get", "get label value").Run(Service());
  get.Flags().String("labelid", 'l', "", "config file name").Required();

  fw::Command& update = label.Sub("update", "update label value").Run(Service());
  update.Flags().String("labelid", 'l', "", "config file name").Required();
  update.Flags().String("labelname", 'n', "", "config file name");
  update.Flags().String("labelpath", 'p', "", "config template file path");

  fw::Command& del = label.Sub("del", "del label value").Run(Service());
  del.Flags().StringSlice("labelsId", 'l', "config file label id").Required();
}

}  // namespace cmd::config
