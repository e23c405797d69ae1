/*
 * Declares the robot-value commands under config and parses their flags into options. Create and
 * update take the same two flags, a robot id and a path, so the one parser ParseRobotValue fits
 * both. Robot ids become UUIDs here, while the path is passed on as text and is not opened.
 */
#include "cmd/config/config.h"
#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd::config {

RobotValueOptions ParseRobotValue(const fw::Invocation& inv) {
  return {robotlibs::ParseUuidOrThrow(inv.Str(flag::kRobotId)), inv.Str(flag::kRobotPath)};
}

RobotValueGetOptions ParseRobotValueGet(const fw::Invocation& inv) {
  return {robotlibs::ParseUuidOrThrow(inv.Str(flag::kRobotId))};
}

RobotValueDelOptions ParseRobotValueDel(const fw::Invocation& inv) {
  return {ParseIds(inv, flag::kRobotsId)};
}

void AddRobotValue(fw::Command& config) {
  using namespace flag;
  fw::Command& value = config.Sub("robot-value", "Manage robot values");
  value.Sub(Verb(kRobotValueList), "list robot value").Run(Service());

  fw::Command& create = value.Sub(Verb(kRobotValueCreate), "create robot value").Run(Service());
  create.Flags().String(kRobotId, 'r', "", "config file name").Required();
  create.Flags().String(kRobotPath, 'p', "", "config template file path").Required();

  fw::Command& get = value.Sub(Verb(kRobotValueGet), "get robot value").Run(Service());
  get.Flags().String(kRobotId, 'r', "", "robot id").Required();

  fw::Command& update = value.Sub(Verb(kRobotValueUpdate), "update robot value").Run(Service());
  update.Flags().String(kRobotId, 'r', "", "config file name").Required();
  // Required for update as well as create, so the parser they have in common needs no case for a
  // missing path.
  update.Flags().String(kRobotPath, 'p', "", "config template file path").Required();

  fw::Command& del = value.Sub(Verb(kRobotValueDel), "del robot value").Run(Service());
  del.Flags().StringSlice(kRobotsId, 'r', "update configs to robots").Required();
}

}  // namespace cmd::config
