// One unary call in one line: a fresh context (with robot routing when a
// robot is named, or as the client prepares it), the call through the stub
// interface, the status checked.
#pragma once

#include <grpcpp/grpcpp.h>

#include <functional>
#include <optional>

#include "cli/connect.h"
#include "robot-libs/protobuf/uuid.h"

namespace cli {

template <typename Stub, typename Req, typename Resp>
using StubMethod = grpc::Status (Stub::*)(grpc::ClientContext*, const Req&, Resp*);

template <typename Stub, typename Req, typename Resp>
Resp Call(Stub& stub, StubMethod<Stub, Req, Resp> method, const Req& req,
          const std::optional<robotlibs::Uuid>& robot = std::nullopt) {
  grpc::ClientContext ctx;
  if (robot) SetRobotRouting(ctx, *robot);
  Resp resp;
  Check((stub.*method)(&ctx, req, &resp));
  return resp;
}

// What a client does to each call's fresh context before it is sent: the
// routing that delivers it to one robot (which may refuse the text it was
// given), a deadline.
using Prepare = std::function<void(grpc::ClientContext&)>;

// The answer into *resp, which may live in the caller's arena.
template <typename Stub, typename Req, typename Resp>
void CallInto(Stub& stub, StubMethod<Stub, Req, Resp> method, const Req& req, Resp* resp,
              const Prepare& prepare) {
  grpc::ClientContext ctx;
  if (prepare) prepare(ctx);
  Check((stub.*method)(&ctx, req, resp));
}

template <typename Stub, typename Req, typename Resp>
Resp Call(Stub& stub, StubMethod<Stub, Req, Resp> method, const Req& req, const Prepare& prepare) {
  Resp resp;
  CallInto(stub, method, req, &resp, prepare);
  return resp;
}

// A deadline for every call.
inline Prepare Until(std::chrono::system_clock::time_point deadline) {
  return [deadline](grpc::ClientContext& ctx) { ctx.set_deadline(deadline); };
}

}  // namespace cli
