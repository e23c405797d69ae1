#include "cmd/robot/shell_rpc.h"

#include "cli/pty_client.h"
#include "cmd/robot/robot.h"
#include "cmd/robot/robot_rpc.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_text.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cmd::robot {

namespace {

// The robot's shell service over the command's own tunnel connection, which
// receives no further ahead than the terminal takes.
cli::PtyClient Client(const fw::Invocation& inv, const RobotOptions& o) {
  return cli::PtyClient(cli::ConnectTunnel(inv.io, cli::ReceiveWindow::kBounded),
                        [o](grpc::ClientContext& ctx) { GetRobotOutgoingContext(ctx, o); });
}

void List(fw::Invocation& inv) {
  auto sessions = Client(inv, ParseRobot(inv)).ListSessions();
  for (const auto& s : sessions.activesessions()) {
    auto id = robotlibs::ToUUIDOrThrow(s.has_sessionid() ? &s.sessionid() : nullptr);
    std::string created =
        s.has_create_time() ? robotlibs::SingleLineText(s.create_time()) : "<nil>";
    robotlibs::log::Infof("%s %s", id.String(), created);
  }
}

void Create(fw::Invocation& inv) {
  auto client = Client(inv, ParseRobot(inv));
  cli::WindowSize size = client.terminal().GetSize();
  auto id = client.CreateSession(inv.io.Env("TERM").value_or(""), size);
  robotlibs::log::Infof("Created session %s", id.String());
  client.Attach(id);
}

void Attach(fw::Invocation& inv) {
  auto o = ParseShell(inv);
  const auto& id = o.shell_id;
  Client(inv, o.robot).Attach(id);
}

void Close(fw::Invocation& inv) {
  auto o = ParseShell(inv);
  const auto& id = o.shell_id;
  Client(inv, o.robot).CloseSession(id);
  robotlibs::log::Infof("Closed session %s", id.String());
}

}  // namespace

void AddShellHandlers(fw::HandlerMap& map) {
  map["robot shell list"] = List;
  map["robot shell create"] = Create;
  map["robot shell attach"] = Attach;
  map["robot shell close"] = Close;
}

}  // namespace cmd::robot
