#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

void AddFile(fw::Command& config) {
  fw::Command& file = config.Sub("file", "config file management");
  file.Sub("list", "list config files").Run(Service());

  fw::Command& create = file.Sub("create", "create config files").Run(Service());
  create.Flags().String("filename", 'n', "", "config file name").Required();
  create.Flags().String("description", 'd', "", "config file description").Required();
  create.Flags().String("tempath", 'p', "", "config template file path").Required();

  fw::Command& get = file.Sub("get", "get config file template").Run(Service());
  get.Flags().String("fileid", 'f', "", "config file id").Required();

  fw::Command& update = file.Sub("update", "update config files").Run(Service());
  update.Flags().String("fileid", 'f', "", "config file id").Required();
  update.Flags().String("filename", 'n', "", "config file name");
  update.Flags().String("description", 'd', "", "config file description");
  update.Flags().String("tempath", 'p', "", "config template file path");

  fw::Command& del = file.Sub("del", "del config files").Run(Service());
  del.Flags().StringSlice("filesId", 'f', "config file id").Required();
}

}  // namespace cmd::config
