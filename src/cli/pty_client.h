// The remote-shell client of one robot's pseudo-terminal service, reached
// through the tunnel gateway: session list, creation, closing, and the
// attachment of the local terminal to a session.
#pragma once

#include <functional>
#include <string>

#include "cli/call.h"
#include "cli/connect.h"
#include "cli/terminal.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot_pty/robot_pty.grpc.pb.h"

namespace cli {

class PtyClient {
 public:
  using Stub = robot_pty::PtyService::StubInterface;
  // Adds the routing metadata that delivers a call to the robot (and, for
  // completion, a deadline).
  using Route = Prepare;

  PtyClient(std::unique_ptr<Stub> stub, Route route, Terminal terminal = Terminal());
  PtyClient(const Channel& channel, Route route, Terminal terminal = Terminal());

  // Each throws base::Error with the call's status text on failure.
  robot_pty::ListSessionsResponse ListSessions();
  // The new session's id; a response without a usable id fails the
  // conversion. The result code is not looked at.
  robotlibs::Uuid CreateSession(const std::string& term_env, WindowSize win);
  // The result code is not looked at.
  void CloseSession(const robotlibs::Uuid& session);

  // Attaches the local terminal to the session until the attachment ends:
  // raw mode while attached (restored on every way out), keystrokes out as
  // DATA, output in as DATA, window changes out as WINCH. Returns at the end
  // of the local input; throws base::Error for every other end ("Robot
  // Disconnected", "Input Not Support Type", call, read or write errors).
  void Attach(const robotlibs::Uuid& session);

  const Terminal& terminal() const { return terminal_; }

 private:
  std::unique_ptr<Stub> stub_;
  Route route_;
  Terminal terminal_;
};

}  // namespace cli
