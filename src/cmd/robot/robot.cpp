#include "cmd/families.h"
#include "cmd/service_call.h"

namespace cmd {

namespace {

void AddShell(fw::Command& robot) {
  fw::Command& shell = robot.Sub("shell", "Remote shell to robot");
  shell.Sub("list", "List robot shells").Run(Service());
  shell.Sub("create", "Create robot shell").Run(Service());
  fw::Command& attach = shell.Sub("attach", "Attach robot shell").Run(Service());
  attach.Flags().String("shell-id", 's', "", "Select shell").Required();
  fw::Command& close = shell.Sub("close", "Close robot shell").Run(Service());
  close.Flags().String("shell-id", 's', "", "Select shell").Required();
}

}  // namespace

void AddRobot(fw::Command& root) {
  auto robot = std::make_unique<fw::Command>("robot", "Call robot command");
  // The query subcommands exist before the group is attached to the root.
  robot->Sub("get-robot-info", "Get Robot Info").Run(Service());
  robot->Sub("cancel-all-tasks", "Cancel All Tasks").Run(Service());
  robot->Sub("get-built-map", "Get Build Map").Run(Service());
  robot->Sub("get-current-map", "Get Current Map").Run(Service());
  robot->Sub("get-current-path", "Get Current Path").Run(Service());
  robot->Sub("get-lift-config", "Get Lift Config").Run(Service());
  robot->Sub("ping", "Ping robot").Run(Service());
  AddShell(*robot);
  robot->PersistentFlags().String("robot-id", 'r', "", "Select robot").Required();
  robot->PersistentFlags().String("tunnel-id", 't', "", "Select tunnel");
  root.Add(std::move(robot));
}

void AddRobots(fw::Command& root) {
  fw::Command& robots = root.Sub("robots", "List robots").Run(Service());
  robots.Flags().Bool("simple", 0, "not display services and methods");
  robots.Flags().Bool("print-methods", 0, "show service methods.");
}

}  // namespace cmd
