// The map and zone commands' command lines: what each parses to, and the
// text of each refusal, before any connection.
#include "cmd/customer/customer.h"

#include <gtest/gtest.h>

#include "cmd/families.h"
#include "testing/parse_line.h"

namespace cmd::customer {
namespace {

using Words = std::vector<std::string>;
using robotlibs::Uuid;

// Two different ids, so that a parser which swapped two fields, such as map and customer, would
// give the wrong options.
constexpr const char* kA = "5d7c2a0e-1f3b-4c6d-9e8f-a0b1c2d3e4f5";
constexpr const char* kB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Parsed before main runs, where an exception would end the program without running a test, so
// both texts must stay valid.
const Uuid kUuidA = robotlibs::ParseUuidOrThrow(kA);
const Uuid kUuidB = robotlibs::ParseUuidOrThrow(kB);

// Puts the family and group in front: Map({"read", "-m", kA}) becomes customer map read -m with
// that id. The zone commands are written out in full instead.
Words Map(Words rest) {
  rest.insert(rest.begin(), {"customer", "map"});
  return rest;
}

TEST(CustomerParse, CommandLinesGiveTheirOptions) {
  using testing_support::ExpectParses;
  // Without the flag the offset is 0; the short form and the long form with an equals sign fill
  // the same field.
  ExpectParses<ListOptions>(AddCustomer,
                            {{Map({"list"}), {0}},
                             {Map({"list", "-o", "40"}), {40}},
                             {{"customer", "zone", "list-data", "--offset=20"}, {20}}},
                            ParseList);
  ExpectParses<MapOptions>(AddCustomer, {{Map({"read", "-m", kA}), {kUuidA}}}, ParseMap);
  // Zone ids come as one comma-separated word and keep their order.
  ExpectParses<CreateOptions>(
      AddCustomer,
      {{Map({"create", "-z", std::string(kA) + "," + kB, "-n", "hall", "-c", kB}),
        {{kUuidA, kUuidB}, "hall", kUuidB}},
       {Map({"create", "--zone-ids", kB, "--map-name", "x", "--customer-id", kA}),
        {{kUuidB}, "x", kUuidA}}},
      ParseCreate);
  UpdateOptions renamed;
  renamed.map_id = kUuidA;
  renamed.map_name = "new";
  // The map id stays at its default here although the command lines give one. An empty zone list
  // counts as none given.
  UpdateOptions nothing;
  nothing.nothing_to_do = true;
  ExpectParses<UpdateOptions>(AddCustomer,
                              {{Map({"update", "-m", kA, "-n", "new"}), renamed},
                               // Nothing to change: the id is never looked at.
                               {Map({"update", "-m", "not-an-id"}), nothing},
                               {Map({"update", "-m", "x", "-z", ""}), nothing}},
                              ParseUpdate);
  // Here several ids are given by repeating the flag, not with commas.
  ExpectParses<DeleteOptions>(
      AddCustomer, {{Map({"delete", "-m", kA, "-m", kB}), {{kUuidA, kUuidB}}}}, ParseDelete);
  ExpectParses<CopyOptions>(
      AddCustomer,
      {{Map({"copy", "-m", kA, "-c", kB, "-r", "copy 2"}), {kUuidA, kUuidB, "copy 2"}}}, ParseCopy);
  // Without -r the last field is simply empty.
  ExpectParses<CopyOptions>(AddCustomer,
                            {{Map({"copy-to-staging1", "-m", kA, "-c", kB}), {kUuidA, kUuidB, ""}}},
                            ParseCopyToStaging1);
  // No flag means staging 0, and so does a number outside 0 to 2, such as 7. This differs from
  // copy-all-data, which refuses such a number.
  ExpectParses<SegSetOptions>(AddCustomer,
                              {{Map({"import-zone-seg-set"}), {CustomerEnv::kStaging0}},
                               {Map({"import-zone-seg-set", "-e", "1"}), {CustomerEnv::kStaging1}},
                               {Map({"import-zone-seg-set", "-e", "2"}), {CustomerEnv::kTesting}},
                               {Map({"import-zone-seg-set", "-e", "7"}), {CustomerEnv::kStaging0}}},
                              ParseSegSet);
  ExpectParses<SegSetOneOptions>(AddCustomer,
                                 {{Map({"import-zone-seg-set-onebyone", "-m", kA, "-e", "1"}),
                                   {kUuidA, CustomerEnv::kStaging1}}},
                                 ParseSegSetOne);
  // The fields are not in the order of the flags: both ids come first, then the source and target
  // environments. So -s 2 -t 0 gives testing, then staging 0.
  ExpectParses<CopyAllOptions>(AddCustomer,
                               {{Map({"copy-all-data", "-z", kA, "-s", "2", "-t", "0", "-c", kB}),
                                 {kUuidA, kUuidB, CustomerEnv::kTesting, CustomerEnv::kStaging0}}},
                               ParseCopyAll);
  // The map and customer stay plain text at this stage, so "any text" parses where other commands
  // would refuse it as an id.
  ExpectParses<UploadOptions>(
      AddCustomer,
      {{Map({"upload", "-m", "any text", "-e", "2", "-n", "hall", "-b", "B", "-f", "3"}),
        {"any text", CustomerEnv::kTesting, "hall", "B", "3", ""}},
       // The customer flag is the family's own.
       {Map({"upload", "-m", kA, "-c", kB}), {kA, CustomerEnv::kStaging0, "", "", "", kB}}},
      ParseUpload);
  ExpectParses<ImportOptions>(
      AddCustomer, {{Map({"import", "-m", "m1", "-c", "c1"}), {"m1", "c1"}}}, ParseImport);
  ExpectParses<ZoneOptions>(AddCustomer, {{{"customer", "zone", "delete", "-z", kA}, {kUuidA}}},
                            ParseZone);
  // The rotation 1.5 has an exact binary form, so it can be compared for equality; a value like
  // 1.1 would depend on how it was rounded.
  ExpectParses<ZoneUpdateOptions>(
      AddCustomer,
      {{{"customer", "zone", "update", "-z", kA, "-b", "B", "-f", "2", "-n", "n", "-r", "1.5"},
        {kUuidA, "B", "2", "n", 1.5f}}},
      ParseZoneUpdate);
}

// Each row gives a command line, the parser to run and its refusal. The length reported is that of
// the bad item alone: "nope" gives 4, and the x after a valid id in a list gives 1. An update with
// a new name does have its map id checked, unlike one with nothing to change. The offset
// 3000000000 is refused because it exceeds 2147483647, the largest signed 32-bit number.
TEST(CustomerParse, RefusalsNameWhatIsWrong) {
  // A std::string, so that the row with a bad second zone id can append to it.
  const std::string a = kA;
  testing_support::ExpectRefusals(
      AddCustomer,
      {
          {Map({"read", "-m", "nope"}), ParseMap, "invalid UUID length: 4"},
          {Map({"create", "-z", a + ",x", "-n", "n", "-c", a}), ParseCreate,
           "invalid UUID length: 1"},
          {Map({"update", "-m", "x", "-n", "new"}), ParseUpdate, "invalid UUID length: 1"},
          {Map({"copy-all-data", "-z", a, "-s", "1", "-t", "1", "-c", a}), ParseCopyAll,
           "source and target env cannot be same"},
          {Map({"copy-all-data", "-z", a, "-s", "3", "-t", "1", "-c", a}), ParseCopyAll,
           "invalid source env"},
          {Map({"copy-all-data", "-z", a, "-s", "0", "-t", "-1", "-c", a}), ParseCopyAll,
           "invalid target env"},
          // The environments are checked before the ids.
          {Map({"copy-all-data", "-z", "x", "-s", "0", "-t", "0", "-c", "y"}), ParseCopyAll,
           "source and target env cannot be same"},
          {Map({"list", "-o", "3000000000"}), ParseList,
           "invalid argument \"3000000000\" for \"-o, --offset\" flag: strconv.ParseInt: parsing "
           "\"3000000000\": value out of range"},
          {{"customer", "zone", "update", "-z", a, "-r", "wide"},
           ParseZoneUpdate,
           "invalid argument \"wide\" for \"-r, --rotation\" flag: strconv.ParseFloat: parsing "
           "\"wide\": invalid syntax"},
      });
}

}  // namespace
}  // namespace cmd::customer
