// One unary call in one line: a fresh context (with robot routing when a
// robot is named), the call through the stub interface, the status checked.
#pragma once

#include <grpcpp/grpcpp.h>

#include <optional>

#include "cli/connect.h"
#include "robot-libs/protobuf/uuid.h"

namespace cli {

template <typename Stub, typename Req, typename Resp>
Resp Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Resp*),
          const Req& req, const std::optional<robotlibs::Uuid>& robot = std::nullopt) {
  grpc::ClientContext ctx;
  if (robot) SetRobotRouting(ctx, *robot);
  Resp resp;
  Check((stub.*method)(&ctx, req, &resp));
  return resp;
}

}  // namespace cli
