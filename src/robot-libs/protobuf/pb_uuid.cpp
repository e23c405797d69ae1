/*
 * Copies identifiers byte for byte, in the same order, between protobuf messages and Uuid values.
 * The throwing reader and the list writer build on the single-message conversions, so the length
 * check stands in one place.
 */
#include "robot-libs/protobuf/pb_uuid.h"

#include <string>

namespace robotlibs {

PbUuidResult ToUUID(const utils::UUID* msg) {
  if (msg == nullptr) return {Uuid::Nil(), base::Error("pbUuid is nil")};
  const std::string& raw = msg->uuid();
  if (raw.size() != 16) {
    return {Uuid::Nil(), base::Error("invalid UUID (got " + std::to_string(raw.size()) + " bytes)")};
  }
  Uuid id;
  for (size_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<uint8_t>(raw[i]);
  return {id, std::nullopt};
}

Uuid ToUUIDOrThrow(const utils::UUID* msg) {
  PbUuidResult r = ToUUID(msg);
  if (r.error) throw *r.error;
  return r.uuid;
}

utils::UUID ToPbUUID(const Uuid& id) {
  utils::UUID msg;
  // The explicit length keeps zero bytes: a nil id still goes out as 16 bytes.
  msg.set_uuid(id.bytes.data(), id.bytes.size());
  return msg;
}

utils::UUIDs ToPbUUIDs(const std::vector<Uuid>& ids) {
  utils::UUIDs msg;
  msg.mutable_uuids()->Reserve(static_cast<int>(ids.size()));
  for (const Uuid& id : ids) *msg.add_uuids() = ToPbUUID(id);
  return msg;
}

}  // namespace robotlibs
