// Wire helpers the sandbox's services share: ids and times in their
// Protocol Buffers forms.
#pragma once

#include <google/protobuf/timestamp.pb.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "robot-libs/protobuf/uuid.h"
#include "utils/utils.pb.h"

namespace sandbox {

// A request's id, or nothing when it is not 16 bytes.
inline std::optional<robotlibs::Uuid> IdOf(const utils::UUID& pb) {
  if (pb.uuid().size() != 16) return std::nullopt;
  robotlibs::Uuid u;
  std::copy(pb.uuid().begin(), pb.uuid().end(), u.bytes.begin());
  return u;
}

inline utils::UUID ToPb(const robotlibs::Uuid& id) {
  utils::UUID pb;
  pb.set_uuid(std::string(id.bytes.begin(), id.bytes.end()));
  return pb;
}

inline google::protobuf::Timestamp At(int64_t seconds, int32_t nanos = 0) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(seconds);
  ts.set_nanos(nanos);
  return ts;
}

inline google::protobuf::Timestamp At(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return At(ns / 1000000000, static_cast<int32_t>(ns % 1000000000));
}

inline google::protobuf::Timestamp Now() { return At(std::chrono::system_clock::now()); }

}  // namespace sandbox
