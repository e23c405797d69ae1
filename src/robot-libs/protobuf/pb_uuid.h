// Conversions between the wire identifier utils.UUID and robotlibs::Uuid.
#pragma once

#include <optional>
#include <vector>

#include "base/error.h"
#include "robot-libs/protobuf/uuid.h"
#include "utils/utils.pb.h"

namespace robotlibs {

// The outcome of reading a wire identifier. Callers differ in what a bad id
// means (fail the command, skip a row, print a notice), so the error is a
// value here; ToUUIDOrThrow is the short form for callers that fail.
struct PbUuidResult {
  Uuid uuid;  // the nil UUID when error is set
  std::optional<base::Error> error;

  bool ok() const { return !error.has_value(); }
};

// msg may be null (an absent field: pass `m.has_x() ? &m.x() : nullptr`).
// Errors: "pbUuid is nil"; "invalid UUID (got %d bytes)" unless exactly 16.
PbUuidResult ToUUID(const utils::UUID* msg);

// As ToUUID, throwing the error as base::Error.
Uuid ToUUIDOrThrow(const utils::UUID* msg);

utils::UUID ToPbUUID(const Uuid& id);

utils::UUIDs ToPbUUIDs(const std::vector<Uuid>& ids);

}  // namespace robotlibs
