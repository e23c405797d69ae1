#include "cmd/families.h"

namespace cmd {

namespace {

void AddShell(fw::Command& robot) {
  fw::Command& shell = robot.Sub("shell", "Remote shell to robot");
  shell.Sub("list", "List robot shells").Run(NotAvailable());
  shell.Sub("create", "Create robot shell").Run(NotAvailable());
  fw::Command& attach = shell.Sub("attach", "Attach robot shell").Run(NotAvailable());
  attach.Flags().String("shell-id", 's', "", "Select shell").Required();
  fw::Command& close = shell.Sub("close", "Close robot shell").Run(NotAvailable());
  close.Flags().String("shell-id", 's', "", "Select shell").Required();
}

}  // namespace

void AddRobot(fw::Command& root) {
  auto robot = std::make_unique<fw::Command>("robot", "Call robot command");
  // The query subcommands exist before the group is attached to the root.
  robot->Sub("get-robot-info", "Get Robot Info").Run(NotAvailable());
  robot->Sub("cancel-all-tasks", "Cancel All Tasks").Run(NotAvailable());
  robot->Sub("get-built-map", "Get Build Map").Run(NotAvailable());
  robot->Sub("get-current-map", "Get Current Map").Run(NotAvailable());
  robot->Sub("get-current-path", "Get Current Path").Run(NotAvailable());
  robot->Sub("get-lift-config", "Get Lift Config").Run(NotAvailable());
  robot->Sub("ping", "Ping robot").Run(NotAvailable());
  AddShell(*robot);
  robot->PersistentFlags().String("robot-id", 'r', "", "Select robot").Required();
  robot->PersistentFlags().String("tunnel-id", 't', "", "Select tunnel");
  root.Add(std::move(robot));
}

void AddRobots(fw::Command& root) {
  fw::Command& robots = root.Sub("robots", "List robots").Run(NotAvailable());
  robots.Flags().Bool("simple", 0, "not display services and methods");
  robots.Flags().Bool("print-methods", 0, "show service methods.");
}

}  // namespace cmd
