// The object commands' command lines: what each parses to, and the text of
// each refusal, before any connection.
#include "cmd/s3/s3.h"

#include <gtest/gtest.h>

#include "cmd/families.h"
#include "testing/parse_line.h"

namespace cmd::s3 {
namespace {

using Words = std::vector<std::string>;
using robotlibs::Uuid;

// Shared by the typed words and the expected values, so a row passes only if the text survives
// parsing.
constexpr const char* kId = "d3bde8b6-8412-4874-90a7-df7057ded24a";
const Uuid kUuid = robotlibs::ParseUuidOrThrow(kId);

// Each row pairs a whole command line with the options it must give. The braces fill the option
// structs by position, so reordering their fields changes what a row expects.
TEST(S3Parse, CommandLinesGiveTheirOptions) {
  using testing_support::ExpectParses;
  // The prefixed urn:uuid: spelling has to give the same id as the bare one.
  ExpectParses<HeadOptions>(AddS3,
                            {{{"s3", "head", "-m", kId}, {kUuid}},
                             {{"s3", "head", "--metaid", std::string("urn:uuid:") + kId}, {kUuid}}},
                            ParseHead);
  ListOptions all;
  all.robot_id = kUuid;
  all.bucket = "bk";
  all.endpoint = "store:9000";
  all.description = "night";
  all.limit = 5;
  all.since = 48;
  // With no flags the result must equal a default-built ListOptions, so the flags' defaults and
  // the struct's initial values have to agree.
  ExpectParses<ListOptions>(AddS3,
                            {{{"s3", "list"}, ListOptions{}},
                             {{"s3", "list", "-r", kId, "-b", "bk", "-e", "store:9000", "-d",
                               "night", "-l", "5", "-s", "48"},
                              all}},
                            ParseList);
  ExpectParses<GetOptions>(
      AddS3,
      {{{"s3", "get", "-m", kId}, {kUuid, false}}, {{"s3", "get", "-m", kId, "-y"}, {kUuid, true}}},
      ParseGet);
  // With only -f given, the last field is still "S3", the default that -s west replaces in the
  // second row.
  ExpectParses<PutOptions>(AddS3,
                           {{{"s3", "put", "-f", "/data/a.bag"}, {"/data/a.bag", "", "", "S3"}},
                            {{"s3", "put", "-f", "/a", "-t", "ROSBAG", "-d", "x", "-s", "west"},
                             {"/a", "ROSBAG", "x", "west"}}},
                           ParsePut);
}

// Messages are compared as full text, including the length of the bad id: "nope" gives 4,
// "robot-7" gives 7.
TEST(S3Parse, RefusalsNameWhatIsWrong) {
  testing_support::ExpectRefusals(
      AddS3,
      {
          {{"s3", "head", "-m", "nope"}, ParseHead, "uuid: Parse(nope): invalid UUID length: 4"},
          {{"s3", "get", "-m", "x"}, ParseGet, "uuid: Parse(x): invalid UUID length: 1"},
          {{"s3", "list", "-r", "robot-7"},
           ParseList,
           "uuid: Parse(robot-7): invalid UUID length: 7"},
          {{"s3", "list", "-l", "many"},
           ParseList,
           "invalid argument \"many\" for \"-l, --limit\" flag: strconv.ParseInt: parsing "
           "\"many\": "
           "invalid syntax"},
          {{"s3", "get", "-m", kId, "--retry=maybe"},
           ParseGet,
           "invalid argument \"maybe\" for \"-y, --retry\" flag: strconv.ParseBool: parsing "
           "\"maybe\": invalid syntax"},
      });
}

}  // namespace
}  // namespace cmd::s3
