/*
 * Builds the robot and robots commands with their flags, and turns an invocation into the option
 * structs the handlers take. AddRobot and AddShell name their verbs with the path constants, and
 * robot_rpc.cpp keys its handlers by the same constants, so a verb and its handler meet through
 * one string. ParseRobot and ParseRobots run later, inside a handler, and read the flags by the
 * names they were registered under.
 */
#include "cmd/robot/robot.h"

#include "cmd/families.h"
#include "cmd/live_values.h"
#include "cmd/service_call.h"

namespace cmd {

namespace robot {

namespace {

// Gives error messages the flag as the user knows it, such as "-r, --robot-id". A value with no
// flag behind it falls back to the bare name.
std::string DisplayName(const fw::Invocation& inv, const char* name) {
  const fw::FlagValue& v = inv.flags.Value(name);
  return v.flag ? v.flag->DisplayName() : name;
}

}  // namespace

RobotOptions ParseRobot(const fw::Invocation& inv) {
  // The order follows RobotOptions: two values, then their two display names. All four are
  // strings, so a swap would still compile.
  return {inv.Str(flag::kRobotId), inv.Str(flag::kTunnelId), DisplayName(inv, flag::kRobotId),
          DisplayName(inv, flag::kTunnelId)};
}

ShellOptions ParseShell(const fw::Invocation& inv) {
  auto id = robotlibs::MustParseUuid(inv.Str(flag::kShellId));
  return {id, ParseRobot(inv)};
}

RobotsOptions ParseRobots(const fw::Invocation& inv) {
  return {inv.Bool(flag::kSimple), inv.Bool(flag::kPrintMethods)};
}

}  // namespace robot

namespace {

using namespace robot::flag;
namespace path = robot::path;

void AddShell(fw::Command& robot) {
  fw::Command& shell = robot.Sub("shell", "Remote shell to robot");
  shell.Sub(Verb(path::kShellList), "List robot shells").Run(Service());
  shell.Sub(Verb(path::kShellCreate), "Create robot shell").Run(Service());
  fw::Command& attach = shell.Sub(Verb(path::kShellAttach), "Attach robot shell").Run(Service());
  // Declared on attach and again on close, not on the shell group, because list and create work
  // without a session id.
  attach.Flags().String(kShellId, 's', "", "Select shell").Required().Live(live::kShells);
  fw::Command& close = shell.Sub(Verb(path::kShellClose), "Close robot shell").Run(Service());
  close.Flags().String(kShellId, 's', "", "Select shell").Required().Live(live::kShells);
}

}  // namespace

void AddRobot(fw::Command& root) {
  auto robot = std::make_unique<fw::Command>("robot", "Call robot command");
  // The query subcommands exist before the group is attached to the root.
  robot->Sub(Verb(path::kGetRobotInfo), "Get Robot Info").Run(Service());
  robot->Sub(Verb(path::kCancelAllTasks), "Cancel All Tasks").Run(Service());
  robot->Sub(Verb(path::kGetBuiltMap), "Get Build Map").Run(Service());
  robot->Sub(Verb(path::kGetCurrentMap), "Get Current Map").Run(Service());
  robot->Sub(Verb(path::kGetCurrentPath), "Get Current Path").Run(Service());
  robot->Sub(Verb(path::kGetLiftConfig), "Get Lift Config").Run(Service());
  robot->Sub(Verb(path::kPing), "Ping robot").Run(Service());
  AddShell(*robot);
  // Set on the group because ParseRobot reads both flags whichever verb runs. Only the robot is
  // required; an omitted tunnel stays an empty string.
  robot->PersistentFlags().String(kRobotId, 'r', "", "Select robot").Required().Live(live::kRobots);
  robot->PersistentFlags().String(kTunnelId, 't', "", "Select tunnel").Live(live::kTunnels);
  // Last, since the move leaves the local pointer null.
  root.Add(std::move(robot));
}

void AddRobots(fw::Command& root) {
  fw::Command& robots = root.Sub(path::kRobots, "List robots").Run(Service());
  // When both flags are given this one wins: the listing stops after each robot's heading line,
  // before any service or method.
  robots.Flags().Bool(kSimple, 0, "not display services and methods");
  robots.Flags().Bool(kPrintMethods, 0, "show service methods.");
}

}  // namespace cmd
