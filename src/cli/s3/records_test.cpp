/*
 * Pins the exact texts of the record helpers, since commands print them and the JSON is stored in
 * meta records. The cases cover the unit edges of sizes, the Go rules for decoding and escaping,
 * and the record display. Failures are checked by message or by an untouched output stream, so a
 * changed wording or print order fails here.
 */
#include "cli/s3/records.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cli::s3 {
namespace {

// The unit is chosen before rounding: 1048575 is one byte short of a megabyte, so it stays in kB
// and rounds up to "1024.0 kB".
TEST(S3Records, SizeText) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {{0, "0 B"},           {1023, "1023 B"},         {1024, "1.0 kB"},
               {1536, "1.5 kB"},     {1048575, "1024.0 kB"},   {5242880, "5.0 MB"},
               {1073741824, "1.0 GB"}, {INT64_MAX, "8.0 EB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.n), c.text) << c.n;
}

TEST(S3Records, ExtraFieldsDecodeLikeAGoStruct) {
  // One input covers three Go rules: keys match whatever their case, null leaves a string empty,
  // and an unknown key is skipped whatever its value.
  auto f = DecodeFieldsInfo(R"({"HOSTNAME":"r1","s3_server_key":"S3","map_id":null,"x":[1]})");
  EXPECT_EQ(f.Hostname, "r1");
  EXPECT_EQ(f.S3ServerKey, "S3");
  EXPECT_EQ(f.MapId, "");
  struct Bad {
    const char* in;
    const char* message;
  } bad[] = {
      {"", "unexpected end of JSON input"},
      {"[]", "json: cannot unmarshal array into Go value of type s3.FieldsInfo"},
      {R"({"hostname":7})",
       "json: cannot unmarshal number into Go struct field FieldsInfo.hostname of type string"},
      {"{x", "invalid character 'x' at offset 1"},
  };
  for (const auto& b : bad) {
    try {
      DecodeFieldsInfo(b.in);
      ADD_FAILURE() << "accepted " << b.in;
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), b.message) << b.in;
    }
  }
}

TEST(S3Records, ExtraFieldsAlwaysWriteAllThreeKeys) {
  EXPECT_EQ(EncodeFieldsInfo({"robot<1>", "S3", ""}),
            R"({"hostname":"robot\u003c1\u003e","s3_server_key":"S3","map_id":""})");
  auto back = DecodeFieldsInfo(EncodeFieldsInfo({"h\"x", "k", "m"}));
  EXPECT_EQ(back.Hostname, "h\"x");
  EXPECT_EQ(back.MapId, "m");
}

TEST(S3Records, DisplayChecksIdsAndFieldsBeforePrinting) {
  meta_backend::Metadata m;
  *m.mutable_robotid() = robotlibs::ToPbUUID(robotlibs::MustParseUuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  *m.mutable_metaid() = robotlibs::ToPbUUID(robotlibs::MustParseUuid("7c9e6679-7425-40de-944b-e07fc1f90ae7"));
  // 9 is outside the enum, so the State line expected below is blank.
  m.set_state(static_cast<meta_backend::ObjState>(9));
  m.set_type(meta_backend::Metadata::MODEL);
  m.mutable_collecttime()->set_seconds(1715065689);
  m.set_contentlength(42);
  std::ostringstream out;
  // Both ids are valid at this point, so the throw comes from decoding the empty extra fields. The
  // stream must still be empty, which also lets the second call reuse it.
  EXPECT_THROW(ShowMeta(out, m), base::Error);  // empty extra fields
  EXPECT_EQ(out.str(), "");
  m.set_expandfields(R"({"hostname":"r1","s3_server_key":"S3","map_id":"m7"})");
  ShowMeta(out, m);
  EXPECT_EQ(out.str(),
            "Description: \nRobotID: 0f8fad5b-d9cb-469f-a165-70867728950e\nHostname: r1\n"
            "MetaID: 7c9e6679-7425-40de-944b-e07fc1f90ae7\nMapID: m7\nState: \nMetaFile: \n"
            "Collect_time: 2024-05-07 07:08:09\nEtag: \nContent_length: 42\nType: MODEL\n"
            "S3_Key: \nS3_Bucket: \nS3_Endpoint: \n");
}

}  // namespace
}  // namespace cli::s3
