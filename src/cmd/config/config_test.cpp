// The config commands' command lines: what each parses to, and the text of
// each refusal, before any connection. The flag names are the service's own
// odd spellings (robotsId, filesId, tempath, labelsid), so each verb is run
// with its long names as well as its short ones.
#include "cmd/config/config.h"

#include <gtest/gtest.h>

#include "cmd/families.h"
#include "testing/parse_line.h"

namespace cmd::config {
namespace {

using testing_support::ExpectParses;
using testing_support::ExpectRefusals;

// The bytes run down from 0f to 00, all different, so a byte put in the wrong place would show in
// a comparison. The version digit is 0, so this id also shows that the parser does not insist on a
// known version.
constexpr const char* kA = "0f0e0d0c-0b0a-0908-0706-050403020100";
// This id has version digit 1 and the next one 4, so the three constants cover different kinds of
// UUID.
constexpr const char* kB = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
constexpr const char* kC = "f47ac10b-58cc-4372-a567-0e02b2c3d479";
// The expected values are parsed once here from the same texts that the command lines use.
const Uuid kUuidA = robotlibs::ParseUuidOrThrow(kA);
const Uuid kUuidB = robotlibs::ParseUuidOrThrow(kB);
const Uuid kUuidC = robotlibs::ParseUuidOrThrow(kC);

// Makes one flag value holding two ids, with no space after the comma.
std::string Join(const std::string& a, const std::string& b) { return a + "," + b; }

// Order and repeats matter because the trigger handler goes through the list as given: an id
// listed twice is triggered twice.
TEST(ConfigParse, IdListsKeepTheirOrderAcrossCommasAndRepeats) {
  // Each entry pairs a command line with the options it must give. In the expected value the outer
  // braces are the options and the inner ones their list, so {{}} is an options value with no ids.
  // Commas and repeated flags build one list: "--robotsId B,A -r C" gives B, A, C.
  ExpectParses<TriggerOptions>(
      AddConfig,
      {{{"config", "trigger", "-r", kA}, {{kUuidA}}},
       {{"config", "trigger", "--robotsId", Join(kB, kA), "-r", kC}, {{kUuidB, kUuidA, kUuidC}}},
       {{"config", "trigger", "--robotsId=" + Join(kA, kA)}, {{kUuidA, kUuidA}}},
       // Every text form of an id; each is kept as its bytes.
       {{"config", "trigger", "-r", std::string("urn:uuid:") + kA, "-r",
         std::string("{") + kB + "}", "-r", "F47AC10B58CC4372A5670E02B2C3D479"},
        {{kUuidA, kUuidB, kUuidC}}},
       // Given but empty: no robots, so nothing is triggered.
       {{"config", "trigger", "-r", ""}, {{}}}},
      ParseTrigger);
  // The short flag -f takes a list for del, while for file get it takes a single id.
  ExpectParses<FileDelOptions>(
      AddConfig,
      {{{"config", "file", "del", "-f", Join(kA, kB)}, {{kUuidA, kUuidB}}},
       {{"config", "file", "del", "--filesId", kC, "--filesId", kA}, {{kUuidC, kUuidA}}}},
      ParseFileDel);
  // The first line repeats the flag and the second uses commas; both must give the ids in the
  // order typed.
  ExpectParses<LabelDelOptions>(
      AddConfig,
      {{{"config", "label", "del", "-l", kB, "-l", kA}, {{kUuidB, kUuidA}}},
       {{"config", "label", "del", "--labelsId", Join(kC, kB)}, {{kUuidC, kUuidB}}}},
      ParseLabelDel);
  // Uses the same robotsId flag as the trigger, unlike robot-value get, which takes one robotid.
  ExpectParses<RobotValueDelOptions>(
      AddConfig,
      {{{"config", "robot-value", "del", "-r", kA}, {{kUuidA}}},
       {{"config", "robot-value", "del", "--robotsId", Join(kB, kC)}, {{kUuidB, kUuidC}}}},
      ParseRobotValueDel);
  // associate spells its label flag labelsId, disassociate labelsid.
  ExpectParses<BindingOptions>(
      AddConfig,
      {{{"config", "binding", "associate", "-l", Join(kA, kB), "-r", kC},
        {{kUuidA, kUuidB}, {kUuidC}}},
       {{"config", "binding", "associate", "--robotsId", kA, "--labelsId", kB, "--labelsId", kC},
        {{kUuidB, kUuidC}, {kUuidA}}}},
      ParseAssociate);
  // The options hold labels first and robots second, whatever the order on the command line: "-r
  // A,B -l C" gives {{C}, {A, B}}.
  ExpectParses<BindingOptions>(
      AddConfig,
      {{{"config", "binding", "disassociate", "-r", Join(kA, kB), "-l", kC},
        {{kUuidC}, {kUuidA, kUuidB}}},
       {{"config", "binding", "disassociate", "--labelsid", kA, "--robotsId", kB},
        {{kUuidA}, {kUuidB}}}},
      ParseDisassociate);
}

// Parsing only stores the paths; the handlers open the files later. The paths used here therefore
// need not exist.
TEST(ConfigParse, FilesLabelsAndRobotValuesTakeTheirTextsAsTyped) {
  // The expected fields are name, description and template path. The second line shows the edge
  // cases: a space inside a value is kept, an empty description still counts as given, and "-x"
  // after --filename is taken as its value and not as a flag.
  ExpectParses<FileCreateOptions>(
      AddConfig,
      {{{"config", "file", "create", "-n", "robot.conf", "-d", "main settings", "-p",
         "t/robot.tmpl"},
        {"robot.conf", "main settings", "t/robot.tmpl"}},
       {{"config", "file", "create", "--tempath=a b", "--description", "", "--filename", "-x"},
        {"-x", "", "a b"}}},
      ParseFileCreate);
  // One id and no list, hence the single braces in the expected value.
  ExpectParses<FileGetOptions>(AddConfig,
                               {{{"config", "file", "get", "-f", kA}, {kUuidA}},
                                {{"config", "file", "get", "--fileid", kB}, {kUuidB}}},
                               ParseFileGet);
  // Only the file is needed; the texts not given stay empty, which keeps the stored ones.
  ExpectParses<FileUpdateOptions>(
      AddConfig,
      {{{"config", "file", "update", "-f", kA}, {kUuidA, "", "", ""}},
       {{"config", "file", "update", "-f", kA, "-d", "updated"}, {kUuidA, "", "updated", ""}},
       {{"config", "file", "update", "--fileid", kB, "--filename", "n", "--description", "d",
         "--tempath", "p"},
        {kUuidB, "n", "d", "p"}}},
      ParseFileUpdate);
  // The expected fields are name, then path. The second line gives the flags the other way round,
  // and the result must not change.
  ExpectParses<LabelCreateOptions>(
      AddConfig,
      {{{"config", "label", "create", "-n", "base", "-p", "base.yaml"}, {"base", "base.yaml"}},
       {{"config", "label", "create", "--labelpath", "/v/night.yaml", "--labelname", "night"},
        {"night", "/v/night.yaml"}}},
      ParseLabelCreate);
  // The long name is labelid here, in lower case and singular, whereas del takes labelsId.
  ExpectParses<LabelGetOptions>(AddConfig,
                                {{{"config", "label", "get", "-l", kC}, {kUuidC}},
                                 {{"config", "label", "get", "--labelid", kA}, {kUuidA}}},
                                ParseLabelGet);
  // Only the label id is required. The name and path left out stay empty, and UpdateLabel then
  // sends an empty value without reading a file.
  ExpectParses<LabelUpdateOptions>(
      AddConfig,
      {{{"config", "label", "update", "-l", kA}, {kUuidA, "", ""}},
       {{"config", "label", "update", "-l", kA, "-p", "base2.yaml"}, {kUuidA, "", "base2.yaml"}},
       {{"config", "label", "update", "--labelid", kB, "--labelname", "n", "--labelpath", "p"},
        {kUuidB, "n", "p"}}},
      ParseLabelUpdate);
  // Both verbs go through ParseRobotValue, so the same lines must give the same options for each.
  for (const char* verb : {"create", "update"}) {
    // Puts the verb into a failure message, since both rounds fail at the same place in the code.
    SCOPED_TRACE(verb);
    ExpectParses<RobotValueOptions>(
        AddConfig,
        {{{"config", "robot-value", verb, "-r", kA, "-p", "lobby.yaml"}, {kUuidA, "lobby.yaml"}},
         {{"config", "robot-value", verb, "--robotpath", "v.yaml", "--robotid", kB},
          {kUuidB, "v.yaml"}}},
        ParseRobotValue);
  }
  // A single id again; the list form belongs to robot-value del.
  ExpectParses<RobotValueGetOptions>(
      AddConfig,
      {{{"config", "robot-value", "get", "-r", kC}, {kUuidC}},
       {{"config", "robot-value", "get", "--robotid", kA}, {kUuidA}}},
      ParseRobotValueGet);
  // The file id comes first in the options even when the robot flag is typed first, as the second
  // line does.
  ExpectParses<RenderFileOptions>(
      AddConfig,
      {{{"config", "render", "file", "-f", kA, "-r", kB}, {kUuidA, kUuidB}},
       {{"config", "render", "file", "--robotid", kA, "--fileid", kC}, {kUuidC, kUuidA}}},
      ParseRenderFile);
  // The first id is kA in capitals. It must equal kUuidA because ids are compared as bytes and not
  // as text.
  ExpectParses<RenderValuesOptions>(
      AddConfig,
      {{{"config", "render", "values", "-r", "0F0E0D0C-0B0A-0908-0706-050403020100"}, {kUuidA}},
       {{"config", "render", "values", "--robotid=" + std::string(kB)}, {kUuidB}}},
      ParseRenderValues);
}

// Every line here lacks at least one required flag, and the parser must say which.
TEST(ConfigParse, MissingRequiredFlagsAreRefusedByName) {
  // The message gives the long name of a flag even where the line uses short ones. Flags that are
  // missing together share one message: "file create -n x" names both description and tempath.
  // Flags that were given are not mentioned, so "file update" with its three texts but no id names
  // fileid alone.
  ExpectRefusals(
      AddConfig,
      {
          {{"config", "trigger"}, ParseTrigger, "required flag(s) \"robotsId\" not set"},
          {{"config", "file", "create", "-n", "x"},
           ParseFileCreate,
           "required flag(s) \"description\", \"tempath\" not set"},
          {{"config", "file", "get"}, ParseFileGet, "required flag(s) \"fileid\" not set"},
          {{"config", "file", "update", "-n", "x", "-d", "y", "-p", "z"},
           ParseFileUpdate,
           "required flag(s) \"fileid\" not set"},
          {{"config", "file", "del"}, ParseFileDel, "required flag(s) \"filesId\" not set"},
          {{"config", "label", "create", "-p", "x"},
           ParseLabelCreate,
           "required flag(s) \"labelname\" not set"},
          {{"config", "label", "get"}, ParseLabelGet, "required flag(s) \"labelid\" not set"},
          {{"config", "label", "update", "-n", "x"},
           ParseLabelUpdate,
           "required flag(s) \"labelid\" not set"},
          {{"config", "label", "del"}, ParseLabelDel, "required flag(s) \"labelsId\" not set"},
          // Unlike file and label update, a robot value's update needs its path.
          {{"config", "robot-value", "update", "-r", kA},
           ParseRobotValue,
           "required flag(s) \"robotpath\" not set"},
          {{"config", "robot-value", "create"},
           ParseRobotValue,
           "required flag(s) \"robotid\", \"robotpath\" not set"},
          {{"config", "robot-value", "get"},
           ParseRobotValueGet,
           "required flag(s) \"robotid\" not set"},
          {{"config", "robot-value", "del"},
           ParseRobotValueDel,
           "required flag(s) \"robotsId\" not set"},
          {{"config", "binding", "associate", "-r", kA},
           ParseAssociate,
           "required flag(s) \"labelsId\" not set"},
          {{"config", "binding", "disassociate", "-l", kA},
           ParseDisassociate,
           "required flag(s) \"robotsId\" not set"},
          {{"config", "render", "file", "-r", kA},
           ParseRenderFile,
           "required flag(s) \"fileid\" not set"},
          {{"config", "render", "values"},
           ParseRenderValues,
           "required flag(s) \"robotid\" not set"},
      });
}

// The flags are present but their contents or spelling are wrong. Handlers parse before they
// connect, so these lines never reach the service.
TEST(ConfigParse, BadIdsAndFlagsAreRefused) {
  // A std::string, so that the cases can join it with + to other text; two plain character
  // pointers could not be added.
  const std::string a = kA;
  // The number in a length message counts the characters of the refused item alone, not of the
  // whole flag value: "robot-7" gives 7, and a full id with an x after it gives 36 + 1 = 37. The
  // id made of z has the right length, so it gets past that check and fails on its format. In the
  // last case one quote and 36 characters make 37, and the error stands at the column after them,
  // 38, which is a.size() + 2.
  ExpectRefusals(
      AddConfig,
      {
          // The first bad id of a list, wherever it stands.
          {{"config", "trigger", "-r", a + ",robot-7"}, ParseTrigger, "invalid UUID length: 7"},
          {{"config", "trigger", "-r", a, "-r", "urn:uuod:" + a},
           ParseTrigger,
           "invalid urn prefix: \"urn:uuod:\""},
          {{"config", "file", "del", "-f", "ab," + a, "-f", "abc"},
           ParseFileDel,
           "invalid UUID length: 2"},
          {{"config", "label", "del", "-l", a + "," + a + "x"},
           ParseLabelDel,
           "invalid UUID length: 37"},
          {{"config", "robot-value", "del", "-r", "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"},
           ParseRobotValueDel,
           "invalid UUID format"},
          {{"config", "file", "get", "-f", "abc"}, ParseFileGet, "invalid UUID length: 3"},
          // An update with only texts still needs a good file id.
          {{"config", "file", "update", "-f", "", "-n", "n"},
           ParseFileUpdate,
           "invalid UUID length: 0"},
          {{"config", "label", "get", "-l", "lbl"}, ParseLabelGet, "invalid UUID length: 3"},
          {{"config", "label", "update", "-l", "l1", "-n", "n"},
           ParseLabelUpdate,
           "invalid UUID length: 2"},
          {{"config", "robot-value", "create", "-r", "1234", "-p", "v.yaml"},
           ParseRobotValue,
           "invalid UUID length: 4"},
          {{"config", "robot-value", "get", "-r", "r"},
           ParseRobotValueGet,
           "invalid UUID length: 1"},
          {{"config", "render", "values", "-r", "r12"},
           ParseRenderValues,
           "invalid UUID length: 3"},
          // Labels are parsed before robots, the file before the robot.
          {{"config", "binding", "associate", "-r", "r1", "-l", "label"},
           ParseAssociate,
           "invalid UUID length: 5"},
          {{"config", "binding", "associate", "-r", "r1", "-l", a},
           ParseAssociate,
           "invalid UUID length: 2"},
          {{"config", "binding", "disassociate", "-r", "r1", "-l", a + ",ab"},
           ParseDisassociate,
           "invalid UUID length: 2"},
          {{"config", "render", "file", "-r", "r1", "-f", "file"},
           ParseRenderFile,
           "invalid UUID length: 4"},
          {{"config", "render", "file", "-r", "r1", "-f", a},
           ParseRenderFile,
           "invalid UUID length: 2"},
          // Each binding verb knows only its own spelling of the label flag.
          {{"config", "binding", "disassociate", "--labelsId", a, "-r", a},
           ParseDisassociate,
           "unknown flag: --labelsId"},
          {{"config", "binding", "associate", "--labelsid", a, "-r", a},
           ParseAssociate,
           "unknown flag: --labelsid"},
          {{"config", "trigger", "-r"}, ParseTrigger, "flag needs an argument: 'r' in -r"},
          // A list flag's value is a CSV record.
          {{"config", "trigger", "-r", "\"" + a},
           ParseTrigger,
           "invalid argument \"\\\"" + a +
               "\" for \"-r, --robotsId\" flag: parse error on line 1, "
               "column " +
               std::to_string(a.size() + 2) + ": extraneous or missing \" in quoted-field"},
      });
}

}  // namespace
}  // namespace cmd::config
