/*
 * Builds the ota branch of the command tree, giving each verb its help text and registering it
 * with Service() as its runner. The one flag in the branch, update's module type, is declared here
 * and read back by ParseUpdate under the same constant. Verbs are cut from the path constants that
 * also key the handler table, so a command and its handler stay matched through a single string.
 */
#include "cmd/ota/ota.h"

#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

namespace ota {

// Only copies: the words are neither counted nor paired here, as Update does both.
UpdateOptions ParseUpdate(const fw::Invocation& inv) {
  return {inv.args, inv.Str(flag::kModuleType)};
}

}  // namespace ota

void AddOta(fw::Command& root) {
  using namespace ota;
  fw::Command& ota = root.Sub("ota", "Call ota command");
  // The path "ota update" gives the verb "update", the parent command already being "ota".
  fw::Command& update = ota.Sub(Verb(kUpdate), "Update module version").Run(Service());
  update.Flags().String(flag::kModuleType, 't', "", "module type");
  ota.Sub(Verb(kCreateRelease), "Create release").Run(Service());
  ota.Sub(Verb(kGetRobotRelease), "Get robot Release",
          "Get robot Release, args is optional which is robot uuid")
      .Run(Service());
  ota.Sub(Verb(kCreateChannel), "Create channel",
          "Create channel, args is json, like "
          "'{\"default_branch\":\"branch_name\",\"channel_name\":\"channel_name\","
          "\"modules\":[{\"module\":\"module1\",\"branch\":\"branch1\"},"
          "{\"module\":\"module2\",\"branch\":\"branch2\"}]}'")
      .Run(Service());
  ota.Sub(Verb(kBindRobotChannel), "Bind robot channel",
          "Bind robot channel, args one is channel name, args two is optional which is robot "
          "uuid")
      .Run(Service());
  ota.Sub(Verb(kGetRobotUpgradeHis), "Get robot upgrade his",
          "Get robot upgrade his, args is optional which is robot uuid")
      .Run(Service());
  ota.Sub(Verb(kInstall), "Install channel release immediately").Run(Service());
  ota.Sub(Verb(kUnbindRobotChannel), "Unbind robot channel",
          "Unbind robot channel, args one is channel name, args two is optional which is robot "
          "uuid")
      .Run(Service());
  ota.Sub(Verb(kChannelList), "Get channel list").Run(Service());
  ota.Sub(Verb(kDeleteChannel), "Delete channel, args is channel name").Run(Service());
}

}  // namespace cmd
