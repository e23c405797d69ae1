#include "cmd/ota/ota.h"

#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

namespace ota {

UpdateOptions ParseUpdate(const fw::Invocation& inv) {
  return {inv.args, inv.Str(flag::kModuleType)};
}

}  // namespace ota

void AddOta(fw::Command& root) {
  using namespace ota;
  fw::Command& ota = root.Sub("ota", "Call ota command");
  fw::Command& update = ota.SubPath(kUpdate, "Update module version").Run(Service());
  update.Flags().String(flag::kModuleType, 't', "", "module type");
  ota.SubPath(kCreateRelease, "Create release").Run(Service());
  ota.SubPath(kGetRobotRelease, "Get robot Release",
              "Get robot Release, args is optional which is robot uuid")
      .Run(Service());
  ota.SubPath(kCreateChannel, "Create channel",
              "Create channel, args is json, like "
              "'{\"default_branch\":\"branch_name\",\"channel_name\":\"channel_name\","
              "\"modules\":[{\"module\":\"module1\",\"branch\":\"branch1\"},"
              "{\"module\":\"module2\",\"branch\":\"branch2\"}]}'")
      .Run(Service());
  ota.SubPath(kBindRobotChannel, "Bind robot channel",
              "Bind robot channel, args one is channel name, args two is optional which is robot "
              "uuid")
      .Run(Service());
  ota.SubPath(kGetRobotUpgradeHis, "Get robot upgrade his",
              "Get robot upgrade his, args is optional which is robot uuid")
      .Run(Service());
  ota.SubPath(kInstall, "Install channel release immediately").Run(Service());
  ota.SubPath(kUnbindRobotChannel, "Unbind robot channel",
              "Unbind robot channel, args one is channel name, args two is optional which is robot "
              "uuid")
      .Run(Service());
  ota.SubPath(kChannelList, "Get channel list").Run(Service());
  ota.SubPath(kDeleteChannel, "Delete channel, args is channel name").Run(Service());
}

}  // namespace cmd
