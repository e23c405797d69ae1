// Service handlers of the remote shell commands: list, create, attach and
// close the pseudo-terminal sessions of one robot.
#pragma once

#include "cli/pty_client.h"
#include "cmd/robot/robot.h"
#include "framework/command.h"

namespace cmd::robot {

void AddShellHandlers(fw::HandlerMap& map);

// The handlers with the robot's shell service given, so that a test can run
// one against a substitute; AddShellHandlers parses, connects and passes.
void ListShells(cli::PtyClient& pty);
void CreateShell(const fw::IO& io, cli::PtyClient& pty);
void AttachShell(const ShellOptions& o, cli::PtyClient& pty);
void CloseShell(const ShellOptions& o, cli::PtyClient& pty);

}  // namespace cmd::robot
