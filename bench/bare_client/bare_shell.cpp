// The reference of bench/shell.sh: the least a C++ program can do to run
// `cat FILE; exit` in a robot's shell through the same gateway as
// `robot shell create` (TLS with the sandbox's CA, create a session, attach
// on one stream) and write what comes back to stdout as it is, with no
// terminal handling. It sends the command when a first byte arrives on
// stdin, so that the caller decides when the transfer starts.
#include <grpcpp/grpcpp.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>

#include "robot_pty/robot_pty.grpc.pb.h"
#include "tls.h"

using robot_pty::PtyMsg;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: bare_shell HOST:PORT CA.pem ROBOT FILE [WINDOW]\n";
    return 2;
  }
  grpc::ChannelArguments args = bare::Arguments();
  if (argc == 6) {
    // A fixed receive window of WINDOW bytes, as the tool asks for, instead
    // of gRPC's default that grows with the measured bandwidth.
    args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, std::stoi(argv[5]));
  }
  auto channel = grpc::CreateCustomChannel(argv[1], bare::CaCredentials(argv[2]), args);
  auto stub = robot_pty::PtyService::NewStub(channel);
  const std::string robot = argv[3];

  robot_pty::CreateSessionsRequest req;
  req.mutable_win()->set_rows(40);
  req.mutable_win()->set_cols(120);
  robot_pty::CreateSessionsResponse resp;
  {
    grpc::ClientContext ctx;
    ctx.AddMetadata("hostname", robot);
    auto st = stub->CreateSession(&ctx, req, &resp);
    if (!st.ok()) {
      std::cerr << st.error_message() << "\n";
      return 2;
    }
  }

  grpc::ClientContext ctx;
  ctx.AddMetadata("hostname", robot);
  auto stream = stub->AttachSession(&ctx);
  PtyMsg msg;
  msg.set_type(PtyMsg::ATTACH);
  *msg.mutable_sessionid() = resp.sessionid();
  if (!stream->Write(msg)) {
    std::cerr << stream->Finish().error_message() << "\n";
    return 2;
  }

  std::thread output([&] {
    PtyMsg got;
    while (stream->Read(&got)) {
      const std::string& d = got.data();
      for (size_t off = 0; off < d.size();) {
        ssize_t w = write(1, d.data() + off, d.size() - off);
        if (w < 0) return;
        off += static_cast<size_t>(w);
      }
    }
  });

  char go;
  if (read(0, &go, 1) == 1) {
    PtyMsg keys;
    keys.set_type(PtyMsg::DATA);
    keys.set_data(std::string("cat ") + argv[4] + "; exit\n");
    stream->Write(keys);
  }
  output.join();  // the robot ends the stream once the shell has exited
  auto st = stream->Finish();
  return st.ok() ? 0 : 1;
}
