// The command line as users meet it: help, errors, exit statuses.
#include <gtest/gtest.h>

#include "sandbox.h"

namespace {

using Cli = e2e::HomeTest;

// The text is compared as a whole, so a new, renamed or moved root command has to be changed here.
// The completion test for an empty first word in completion_test.cpp lists the same twelve names.
TEST_F(Cli, NoArgumentsPrintsRootHelp) {
  auto r = Run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "quillmere-cli\n\n"
            "Usage:\n"
            "  quillmere-cli [command]\n\n"
            "Available Commands:\n"
            "  auth        Authentication\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  config      robot config\n"
            "  customer    Manage the customer\n"
            "  device      Manage this device\n"
            "  env         cli env\n"
            "  help        Help about any command\n"
            "  ota         Call ota command\n"
            "  robot       Call robot command\n"
            "  robots      List robots\n"
            "  s3          s3 cmd\n"
            "  tree        tree\n\n"
            "Flags:\n"
            "  -h, --help   help for quillmere-cli\n\n"
            "Use \"quillmere-cli [command] --help\" for more information about a command.\n");
}

TEST_F(Cli, UnknownRootCommand) {
  auto r = Run({"nosuch"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unknown command \"nosuch\" for \"quillmere-cli\"\n"
            "Run 'quillmere-cli --help' for usage.\n");
  // "confg" lacks one letter of "config" and gets a suggestion, set off by blank lines; "nosuch"
  // is close to no command and gets none.
  r = Run({"confg"});
  EXPECT_EQ(r.err,
            "Error: unknown command \"confg\" for \"quillmere-cli\"\n\n"
            "Did you mean this?\n\tconfig\n\n"
            "Run 'quillmere-cli --help' for usage.\n");
}

// The error comes with the usage text, all of it on standard error. robot-id stands under the
// global flags because ping takes it over from the robot command.
TEST_F(Cli, MissingRequiredFlagShowsUsage) {
  auto r = Run({"robot", "ping"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: required flag(s) \"robot-id\" not set\n"
            "Usage:\n"
            "  quillmere-cli robot ping [flags]\n\n"
            "Flags:\n"
            "  -h, --help   help for ping\n\n"
            "Global Flags:\n"
            "  -r, --robot-id string    Select robot\n"
            "  -t, --tunnel-id string   Select tunnel\n\n");
  // Several missing flags are named in one message, in alphabetical order, rather than one per
  // attempt.
  r = Run({"customer", "map", "copy-all-data"});
  // Cuts the output at its first line break; the usage text behind it is not compared here.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "Error: required flag(s) \"customer-id\", \"sourceEnv\", \"sourceZoneId\", "
            "\"targetEnv\" not set");
}

// Differs from an unknown word at the root, which is an error with status 2: below a group the
// help goes to standard output and the status is 0.
TEST_F(Cli, UnknownWordAfterGroupPrintsItsHelp) {
  auto r = Run({"env", "nosuch"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "cli env\n\n"
            "Usage:\n"
            "  quillmere-cli env [command]\n\n"
            "Available Commands:\n"
            "  get         get cli env in use\n"
            "  set         set cli env in use\n"
            "  setup       setup cli env\n\n"
            "Flags:\n"
            "  -h, --help   help for env\n\n"
            "Use \"quillmere-cli env [command] --help\" for more information about a command.\n");
}

// Tries the short flag with its value apart and attached, the long one with "=" and apart, and
// flags before, between and after the command words. The last line also has a surplus word,
// "extra", which is ignored.
TEST_F(Cli, FlagsStandBeforeOrAfterTheCommandWords) {
  // Given in upper case while the expected output is lower case, so the test shows that the id is
  // parsed and written anew, not echoed.
  const std::string id = "0F0E0D0C-0B0A-0908-0706-050403020100";
  // The first entry spells out the vector type, which settles the element type of the list; the
  // bare braces after it are converted to that type.
  for (auto args : {std::vector<std::string>{"config", "render", "-r", id, "values"},
                    {"config", "render", "values", "--robotid=" + id},
                    {"--robotid", id, "config", "render", "values"},
                    {"config", "render", "values", "-r" + id, "extra"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "values of robot 0f0e0d0c-0b0a-0908-0706-050403020100\n")
        << testing::PrintToString(args);
  }
}

TEST_F(Cli, BadFlagValuesAreRefusedBeforeAnything) {
  struct Case {
    std::vector<std::string> args;
    // Just the line with the error is listed; the loop checks separately that a usage text
    // follows.
    std::string first_line;
  };
  // The message names both spellings of a flag whichever was typed. "x" is no number and gives
  // "invalid syntax"; 99999999999 is one, but is "out of range". It would fit into 64 bits, so
  // --env is read as a narrower integer.
  const Case cases[] = {
      {{"customer", "map", "list", "--offset", "x"},
       "Error: invalid argument \"x\" for \"-o, --offset\" flag: strconv.ParseInt: parsing \"x\": "
       "invalid syntax"},
      {{"customer", "zone", "update", "-z", "Z", "--rotation", "abc"},
       "Error: invalid argument \"abc\" for \"-r, --rotation\" flag: strconv.ParseFloat: parsing "
       "\"abc\": invalid syntax"},
      {{"customer", "map", "upload", "-m", "1", "--env", "99999999999"},
       "Error: invalid argument \"99999999999\" for \"-e, --env\" flag: strconv.ParseInt: parsing "
       "\"99999999999\": value out of range"},
      {{"s3", "list", "--limit", "ten"},
       "Error: invalid argument \"ten\" for \"-l, --limit\" flag: strconv.ParseInt: parsing "
       "\"ten\": invalid syntax"},
      {{"robots", "--nosuch"}, "Error: unknown flag: --nosuch"},
      {{"config", "binding", "disassociate", "--labelsId", "x", "-r", "y"},
       "Error: unknown flag: --labelsId"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    // The leading line break ties the usage to the start of a line after the error, and the
    // program name shows that it is a real command line.
    EXPECT_NE(r.err.find("\nUsage:\n  quillmere-cli "), std::string::npos);
  }
}

TEST_F(Cli, HelpTextsOfCommandsWithOwnLongDescriptionAndDefaults) {
  auto r = Run({"ota", "bind-robot-channel", "--help"});
  EXPECT_EQ(r.status, 0);
  // The help opens with the command's long description, so the first line is enough to tell it
  // from the short one.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Bind robot channel, args one is channel name, args two is optional which is robot uuid");
  r = Run({"device", "init", "-h"});
  EXPECT_NE(r.out.find("  -c, --customerId string   init robot with customerId (default "
                       "\"00000000-0000-0000-0000-000000000000\")\n"),
            std::string::npos)
      << r.out;
  r = Run({"s3", "put", "-h"});
  EXPECT_NE(r.out.find("  -s, --s3ServerKey string   S3 ServerKey (default \"S3\")\n"),
            std::string::npos)
      << r.out;
  // A child's own --customer-id shadows the inherited one.
  r = Run({"help", "customer", "map", "create"});
  // The command's own flag hides the one it would inherit, and no other inherited flag remains, so
  // the whole section is left out.
  EXPECT_EQ(r.out.find("Global Flags:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  -c, --customer-id string   Select customer\n"), std::string::npos);
  EXPECT_NE(r.out.find("  -z, --zone-ids strings     zone ids\n"), std::string::npos);
}

TEST_F(Cli, RenderValuesPrintsTheCanonicalId) {
  struct Case {
    std::string id;
    int status;
    std::string out, err;
  };
  // The length is judged first: 36 characters plain, 38 in braces, 32 without hyphens and 45 with
  // "urn:uuid:" are taken. The prefix before 32 bare digits makes 9 + 32 = 41, which is refused.
  // At 45 the first nine characters are compared without regard to case, so "urn:uid::" gets the
  // prefix error and not the length error. After that a wrong separator, such as "x" or "_" for a
  // hyphen, is a format error.
  const Case cases[] = {
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", 0,
       "values of robot 6ba7b810-9dad-11d1-80b4-00c04fd430c8\n", ""},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", 0,
       "values of robot 6ba7b810-9dad-11d1-80b4-00c04fd430c8\n", ""},
      {"urn:uuid:6ba7b8109dad11d180b400c04fd430c8", 2, "", "invalid UUID length: 41\n"},
      {"urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", 0,
       "values of robot 6ba7b810-9dad-11d1-80b4-00c04fd430c8\n", ""},
      {"URN:UUID:6BA7B810-9DAD-11D1-80B4-00C04FD430C8", 0,
       "values of robot 6ba7b810-9dad-11d1-80b4-00c04fd430c8\n", ""},
      {"uRn:UuId:6ba7b810-9dad-11d1-80b4-00c04fd430c8", 0,
       "values of robot 6ba7b810-9dad-11d1-80b4-00c04fd430c8\n", ""},
      {"urn:uid::6ba7b810-9dad-11d1-80b4-00c04fd430c8", 2, "",
       "invalid urn prefix: \"urn:uid::\"\n"},
      {"uuid:urn:6ba7b810-9dad-11d1-80b4-00c04fd430c8", 2, "",
       "invalid urn prefix: \"uuid:urn:\"\n"},
      {"urn:uuid:6ba7b810-9dad-11d1-80b4_00c04fd430c8", 2, "", "invalid UUID format\n"},
      {"6ba7b8109dad11d180b400c04fd430c8", 0,
       "values of robot 6ba7b810-9dad-11d1-80b4-00c04fd430c8\n", ""},
      {"nope", 2, "", "invalid UUID length: 4\n"},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", 2, "", "invalid UUID format\n"},
  };
  for (const auto& c : cases) {
    // The id is passed as a word of its own, so braces and colons reach the program unchanged.
    auto r = Run({"config", "render", "values", "-r", c.id});
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_EQ(r.out, c.out) << c.id;
    EXPECT_EQ(r.err, c.err) << c.id;
  }
}

// No flag is given and none is reported as required, unlike for "customer map copy-all-data"
// above; the one line of output is all that is checked.
TEST_F(Cli, ZoneCreateOnlyAnnounces) {
  auto r = Run({"customer", "zone", "create"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Creating a new zone object\n");
}


}  // namespace
