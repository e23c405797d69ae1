/*
 * Checks that identifiers cross between wire messages and Uuid values unchanged, and that bad
 * input gives the same message whether it is returned or thrown. Raw builds messages of any
 * length, so the reader can be given sizes the writer does not produce.
 */
#include "robot-libs/protobuf/pb_uuid.h"

#include <gtest/gtest.h>

#include <string>

namespace robotlibs {
namespace {

utils::UUID Raw(const std::string& bytes) {
  utils::UUID m;
  m.set_uuid(bytes);
  return m;
}

TEST(PbUuid, ToUuidErrors) {
  struct Case {
    const char* name;
    bool present;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"absent", false, "", "pbUuid is nil"},
      {"empty", true, "", "invalid UUID (got 0 bytes)"},
      {"short", true, std::string(15, '\x01'), "invalid UUID (got 15 bytes)"},
      {"long", true, std::string(17, '\x01'), "invalid UUID (got 17 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    utils::UUID m = Raw(c.bytes);
    // An absent field is passed as null, which must be told apart from a present message with no
    // bytes: the two have different errors.
    PbUuidResult r = ToUUID(c.present ? &m : nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message(), c.error);
    EXPECT_TRUE(r.uuid.IsNil());
    try {
      ToUUIDOrThrow(c.present ? &m : nullptr);
      // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << "no throw";
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.error);
    }
  }
}

TEST(PbUuid, WireBytesAreTextOrder) {
  // The length is needed because the first byte is zero; read as a C string, the literal would end
  // there and give an empty string.
  const std::string bytes("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
  utils::UUID m = Raw(bytes);
  PbUuidResult r = ToUUID(&m);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.uuid.String(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(ToUUIDOrThrow(&m), r.uuid);

  EXPECT_EQ(ToPbUUID(r.uuid).uuid(), bytes);
}

TEST(PbUuid, NilAndMaxKeepAllSixteenBytes) {
  // The customer services tell "no next version" and "deleted" by these.
  EXPECT_EQ(ToPbUUID(Uuid::Nil()).uuid(), std::string(16, '\0'));
  EXPECT_EQ(ToPbUUID(Uuid::Max()).uuid(), std::string(16, '\xff'));
}

TEST(PbUuid, ListKeepsOrder) {
  std::vector<Uuid> ids = {MustParseUuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), Uuid::Nil(),
                           MustParseUuid("123e4567-e89b-12d3-a456-426614174000")};
  utils::UUIDs list = ToPbUUIDs(ids);
  ASSERT_EQ(list.uuids_size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ToUUIDOrThrow(&list.uuids(i)), ids[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(ToPbUUIDs({}).uuids_size(), 0);
}

}  // namespace
}  // namespace robotlibs
