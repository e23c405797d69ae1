/*
 * Runs the remote shell commands by turning an invocation into calls on a PtyClient. Each
 * registered lambda parses its options, connects through ConnectShell, then passes the client to
 * the matching handler. Parsing comes first, so bad flags fail before a tunnel is opened. The
 * client is local to the lambda and lives for one command. Errors are not caught here but pass on
 * to the caller.
 */
#include "cmd/robot/shell_rpc.h"

#include "cmd/robot/robot_rpc.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_text.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cmd::robot {

void ListShells(cli::PtyClient& pty) {
  auto sessions = pty.ListSessions();
  for (const auto& s : sessions.activesessions()) {
    // An absent id is passed as null and ends the listing with an exception; sessions before it
    // have already been logged.
    auto id = robotlibs::ToUUIDOrThrow(s.has_sessionid() ? &s.sessionid() : nullptr);
    std::string created =
        s.has_create_time() ? robotlibs::SingleLineText(s.create_time()) : "<nil>";
    robotlibs::log::Infof("%s %s", id.String(), created);
  }
}

void CreateShell(const fw::IO& io, cli::PtyClient& pty) {
  cli::WindowSize size = pty.terminal().GetSize();
  auto id = pty.CreateSession(io.Env("TERM").value_or(""), size);
  // Logged before attaching, so the id is known even if Attach throws.
  robotlibs::log::Infof("Created session %s", id.String());
  pty.Attach(id);
}

void AttachShell(const ShellOptions& o, cli::PtyClient& pty) { pty.Attach(o.shell_id); }

void CloseShell(const ShellOptions& o, cli::PtyClient& pty) {
  // A refused close throws, so the line below is logged only after success.
  pty.CloseSession(o.shell_id);
  robotlibs::log::Infof("Closed session %s", o.shell_id.String());
}

namespace {

// The robot's shell service over the command's own tunnel connection, which
// receives no further ahead than the terminal takes.
cli::PtyClient ConnectShell(const fw::IO& io, const RobotOptions& o) {
  return cli::PtyClient(cli::ConnectTunnel(io, cli::ReceiveWindow::kBounded), Route(o));
}

}  // namespace

void AddShellHandlers(fw::HandlerMap& map) {
  map[path::kShellList] = [](fw::Invocation& inv) {
    auto pty = ConnectShell(inv.io, ParseRobot(inv));
    ListShells(pty);
  };
  map[path::kShellCreate] = [](fw::Invocation& inv) {
    auto pty = ConnectShell(inv.io, ParseRobot(inv));
    CreateShell(inv.io, pty);
  };
  map[path::kShellAttach] = [](fw::Invocation& inv) {
    auto o = ParseShell(inv);
    auto pty = ConnectShell(inv.io, o.robot);
    AttachShell(o, pty);
  };
  map[path::kShellClose] = [](fw::Invocation& inv) {
    auto o = ParseShell(inv);
    auto pty = ConnectShell(inv.io, o.robot);
    CloseShell(o, pty);
  };
}

}  // namespace cmd::robot
