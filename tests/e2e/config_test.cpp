// Fleet configuration against the sandbox: templates, labels, robot values,
// bindings, rendering and the trigger, and how bad input and failures reach
// the user.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "auth_flow.h"
#include "sandbox.h"

namespace {

using nlohmann::json;

// Tells the user that the database is updated and that "config trigger" sends the change to the
// robots. It ends the output of binding changes and of label and robot value updates; updating a
// template prints just "update success".
const char* const kUpdated = "数据库已更新，使用 config trigger 指令触发更新到机器人\n";
// Round brackets matter: with braces the string would hold two characters instead of 75 dashes.
// The template and label listings use this rule, the robot value listing the shorter one.
const std::string kDash75(75, '-');
const std::string kDash60(60, '-');

using e2e::Wire;
using e2e::Wires;

// printf's %-20s / %-36s rows of the tables.
std::string Row3(const std::string& a, const std::string& b, const std::string& c) {
  // Fills up with spaces to the width and does not cut: "night" gets 15 spaces in a column of 20,
  // and a UUID fills the 36 exactly.
  auto pad = [](std::string s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); };
  return "| " + pad(a, 20) + " | " + pad(b, 36) + " | " + pad(c, 20) + " \n";
}
// The form of the robot and label listings, which have no bar at the left edge.
std::string Row2(const std::string& a, const std::string& b) {
  auto pad = [](std::string s, size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); };
  return "  " + pad(a, 20) + " | " + pad(b, 36) + " \n";
}

// Modification times are the service's clock: check their form, then mask them.
std::string MaskTimes(const std::string& out) {
  // A time in another form is left as it is, so the comparison with "<time>" then fails. The
  // expression is compiled once and kept.
  static const std::regex t("ModifyAt:  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
  return std::regex_replace(out, t, "ModifyAt:  <time>\n");
}

// Returns the rest of the line behind the label: "labelId:  " in "labelId:  abc\nVersion" gives
// "abc". A missing label gives "", and the callers notice because they go on to compare the whole
// output.
std::string After(const std::string& out, const std::string& label) {
  auto pos = out.find(label);
  if (pos == std::string::npos) return "";
  auto end = out.find('\n', pos);
  return out.substr(pos + label.size(), end - pos - label.size());
}

// Base for the tests here. Each runs a command, compares its complete output, then asks Calls()
// what reached the services, so that printed text and wire format are both pinned down.
class Config : public e2e::SandboxTest {
 protected:
  explicit Config(std::string env = "TESTING") : SandboxTest(std::move(env)) {}
  e2e::Options Opts() override {
    auto opts = SandboxTest::Opts();
    // Files are written below home_ and passed to -p by relative name, so the program has to run
    // there. The messages then quote the name as typed, as in "open nope.yaml".
    opts.cwd = home_.path();
    return opts;
  }
  // Also empties the record: a bare Calls() between steps throws away earlier requests, so that
  // the next count covers one command.
  std::vector<json> Calls() { return sb_.Requests(); }

};

// The operator's day runs in an environment of its own, so that its listings
// hold exactly what it made.
class OperatorDay : public Config {
 protected:
  OperatorDay() : Config("QA") {}
};

// One long story in which later steps need the ids, bindings and versions made by earlier ones, so
// steps cannot be reordered or removed singly. Where a step fails without which the rest makes no
// sense, ASSERT ends the test.
TEST_F(OperatorDay, TemplatesLabelsValuesBindingsRenderingAndTrigger) {
  const std::string lobby = Id("lobby-01"), kitchen = Id("kitchen-02"), bench = Id("bench-04");
  // No final line break: the closing backquotes follow the last line.
  home_.Write("robot.conf.tmpl",
              "name={{ .robot.name }}\nspeed={{.motion.speed}}\nzone={{ .zone }}\nlimits={{ .limits }}");
  // Holds a comment, a large integer, a fraction and a list, each of which shows below how a value
  // changes on its way through YAML and JSON.
  home_.Write("base.yaml", "# shared by all robots\nmotion:\n  speed: 0.5\n  accel: 1000000\nzone: lobby\nlimits: [1, 2]\n");
  home_.Write("night.yaml", "zone: night-shift\nquiet: yes\n");
  home_.Write("lobby.yaml", "robot:\n  name: lobby-01\nmotion:\n  speed: 0.25\n");

  // Create the template and two labels.
  auto r = Run({"config", "file", "create", "-n", "robot.conf", "-d", "main settings", "-p", "robot.conf.tmpl"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The id is made by the service, so it is read from the output and then used to build the full
  // expected text.
  std::string file = After(r.out, "FileId:  ");
  EXPECT_EQ(r.out, "FileId:  " + file + "\n");
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["method"], "/config_manage.ConfigManageService/CreateConfigFile");
  EXPECT_EQ(calls[0]["request"],
            (json{{"fileName", "robot.conf"}, {"description", "main settings"},
                  {"template", "name={{ .robot.name }}\nspeed={{.motion.speed}}\nzone={{ .zone }}\nlimits={{ .limits }}"}}));

  r = Run({"config", "label", "create", "-n", "base", "-p", "base.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string base = After(r.out, "labelId:  ");
  EXPECT_EQ(r.out, "labelId:  " + base + "\nlabelName:  base\nVersion:  v1\n");
  calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  // The value travels as compact JSON with sorted keys (base64 on the wire).
  std::string value = R"({"limits":[1,2],"motion":{"accel":1000000,"speed":0.5},"zone":"lobby"})";
  EXPECT_EQ(calls[0]["request"], (json{{"labelName", "base"}, {"value", e2e::StdBase64(value)}}));

  r = Run({"config", "label", "create", "-n", "night", "-p", "night.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string night = After(r.out, "labelId:  ");
  Calls();

  // Bind two robots to both labels: one request with both lists.
  r = Run({"config", "binding", "associate", "-l", base + "," + night, "-r", lobby, "-r", kitchen});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kUpdated);
  calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["request"], (json{{"robotId", Wires({lobby, kitchen})}, {"labelId", Wires({base, night})}}));

  r = Run({"config", "robot-value", "create", "-r", lobby, "-p", "lobby.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "robotId:  " + lobby + "\nVersion:  v1\n");
  Calls();

  // Rendering merges the labels (by name) and the robot's own value over them.
  r = Run({"config", "render", "file", "-f", file, "-r", lobby});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "name=lobby-01\nspeed=0.25\nzone=night-shift\nlimits=[1,2]\n");
  calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["request"], (json{{"robotId", Wire(lobby)}, {"fileId", Wire(file)}}));
  // A robot without the values a placeholder needs: the service says so.
  r = Run({"config", "render", "file", "-f", file, "-r", kitchen});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rpc error: code = FailedPrecondition desc = render robot.conf for robot " + kitchen +
                       ": line 1: no value for .robot.name\n");
  Calls();

  // List and get everything.
  r = Run({"config", "file", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDash75 + "\n" + Row3("File_Name", "File_Id", "Description") +
                       Row3("robot.conf", file, "main settings") + kDash75 + "\n");
  r = Run({"config", "label", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDash75 + "\n" + Row3("Label_Name", "Label_Id", "Version") + Row3("base", base, "v1") +
                       Row3("night", night, "v1") + kDash75 + "\n");
  r = Run({"config", "file", "get", "-f", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(MaskTimes(r.out), "FileId:  " + file + "\nFileName:  robot.conf\nDescription:  main settings\n"
                              "ModifyAt:  <time>\n``` robot.conf\nname={{ .robot.name }}\nspeed={{.motion.speed}}\n"
                              "zone={{ .zone }}\nlimits={{ .limits }}```\n");
  Calls();

  r = Run({"config", "label", "get", "-l", base});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string head = "LabelId:  " + base + "\nLabelName:  base\nVersion:  v1\nModifyAt:  <time>\n" +
                     Row2("robot_name", "robot_id");
  // The YAML is made anew from the stored JSON and is not the uploaded file: the comment is gone,
  // keys are sorted, lists are indented by four, and 1000000, which went out as an integer, comes
  // back as 1e+06.
  std::string block = "```\nlimits:\n    - 1\n    - 2\nmotion:\n    accel: 1e+06\n    speed: 0.5\nzone: lobby\n```\n";
  // The order of the bound robots in the output is not fixed, so both orders are accepted here and
  // after the label update.
  std::string rows_a = Row2("lobby-01", lobby) + Row2("kitchen-02", kitchen);
  std::string rows_b = Row2("kitchen-02", kitchen) + Row2("lobby-01", lobby);
  std::string got = MaskTimes(r.out);
  EXPECT_TRUE(got == head + rows_a + block || got == head + rows_b + block) << got;
  calls = Calls();
  // The label brings just robot ids; a second call, to another service, fetches their names. That
  // one takes the ids as plain text and not in the Wire() form used for the configuration service.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1]["method"], "/robot_api_server.RobotApiServer/GetRobotInfos");
  EXPECT_EQ(calls[1]["request"], (json{{"robotIds", {lobby, kitchen}}}));

  r = Run({"config", "robot-value", "get", "-r", lobby});
  ASSERT_EQ(r.status, 0) << r.err;
  head = "RobotName:  lobby-01\nRobotId:  " + lobby + "\nVersion:  v1\nModifyAt:  <time>\n``` lobby-01\n"
         "motion:\n    speed: 0.25\nrobot:\n    name: lobby-01\n```\nBind Labels: \n" + Row2("label_name", "label_id");
  got = MaskTimes(r.out);
  EXPECT_TRUE(got == head + Row2("base", base) + Row2("night", night) ||
              got == head + Row2("night", night) + Row2("base", base))
      << got;
  calls = Calls();
  // Three calls in a fixed order: the robot's value, its name from the API server, then the labels
  // bound to it.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0]["method"], "/config_manage.ConfigManageService/GetRobotValue");
  EXPECT_EQ(calls[1]["request"], (json{{"robotIds", {lobby}}}));
  EXPECT_EQ(calls[2]["method"], "/config_manage.ConfigManageService/GetConfigs");

  // Lists robots with a value of their own, so kitchen is absent although labels are bound to it.
  r = Run({"config", "robot-value", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDash60 + "\n" + Row2("robot_name", "robot_id") + Row2("lobby-01", lobby) + kDash60 + "\n");

  // Update and delete.
  home_.Write("base2.yaml", "motion: {speed: 0.5}\nzone: hall\nlimits: [3]\n");
  r = Run({"config", "label", "update", "-l", base, "-p", "base2.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  got = MaskTimes(r.out);
  // An update answers with the new version and the robots it concerns, but without the block of
  // values that "get" prints.
  head = "LabelId:  " + base + "\nLabelName:  base\nVersion:  v2\nModifyAt:  <time>\n" + Row2("robot_name", "robot_id");
  EXPECT_TRUE(got == head + rows_a + kUpdated || got == head + rows_b + kUpdated) << got;

  // Just the description is given. The listing below still shows the name robot.conf, so what is
  // left out is not overwritten.
  r = Run({"config", "file", "update", "-f", file, "-d", "updated"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "update success\n");
  Calls();
  r = Run({"config", "file", "list"});
  EXPECT_EQ(r.out, kDash75 + "\n" + Row3("File_Name", "File_Id", "Description") +
                       Row3("robot.conf", file, "updated") + kDash75 + "\n");

  r = Run({"config", "binding", "disassociate", "-l", night, "-r", lobby});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("remove success，") + kUpdated);

  home_.Write("lobby2.yaml", "robot: {name: lobby-one}\nb: <&>\na: 1\n");
  r = Run({"config", "robot-value", "update", "-r", lobby, "-p", "lobby2.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(MaskTimes(r.out), "RobotName:  lobby-01\nRobotId:  " + lobby + "\nVersion:  v2\nModifyAt:  <time>\n"
                              "Value: \n{\"a\":1,\"b\":\"\\u003c\\u0026\\u003e\",\"robot\":{\"name\":\"lobby-one\"}}\n" +
                              kUpdated);
  // Traced after the changes: the new robot value replaced the old one as a whole, so speed falls
  // back to the 0.5 of "base". "night" is no longer bound, so zone is "hall" from version 2 of
  // "base", and limits is [3].
  r = Run({"config", "render", "file", "-f", file, "-r", lobby});
  EXPECT_EQ(r.out, "name=lobby-one\nspeed=0.5\nzone=hall\nlimits=[3]\n") << r.err;

  // Trigger three robots, the middle one offline: three lines, success.
  sb_.SetFaults(json{{"offline", {kitchen}}});
  Calls();
  // Mixes a comma list with a repeated flag. One robot failing neither stops the ones after it nor
  // changes the exit status; its error stands in its own line on standard output.
  r = Run({"config", "trigger", "-r", lobby + "," + kitchen, "-r", bench});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, lobby + "  update success\n" + kitchen + "  update fail:  rpc error: code = Unavailable desc = robot " +
                       kitchen + " is offline: no tunnel connected\n" + bench + "  update success\n");
  calls = Calls();
  // One call per robot, in the order given, and the offline robot is tried as well.
  ASSERT_EQ(calls.size(), 3u);
  const std::string robots[] = {lobby, kitchen, bench};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i]["method"], "/robot_config_manage.RobotConfigManageService/TriggerConfigsUpdate");
    // The robot is addressed through the metadata. Comparing the whole object shows that hostname
    // is the one entry recorded.
    EXPECT_EQ(calls[i]["metadata"], (json{{"hostname", robots[i]}})) << "no tunnel key";
  }
  sb_.ClearFaults();

  r = Run({"config", "robot-value", "del", "-r", lobby});
  EXPECT_EQ(r.out, "delete robot value success\n") << r.err;
  r = Run({"config", "label", "del", "-l", base, "-l", night});
  EXPECT_EQ(r.out, "delete label success\n") << r.err;
  r = Run({"config", "file", "del", "-f", file});
  EXPECT_EQ(r.out, "delete file success\n") << r.err;
  // With both labels deleted the table still prints its rules and heading.
  r = Run({"config", "label", "list"});
  EXPECT_EQ(r.out, kDash75 + "\n" + Row3("Label_Name", "Label_Id", "Version") + kDash75 + "\n");
  r = Run({"config", "file", "get", "-f", file});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rpc error: code = NotFound desc = config file " + file + " not found\n");
}

TEST_F(Config, MalformedIdsFailBeforeAnythingIsSent) {
  const std::string good = Id("lobby-01");
  // Nine characters before a 36 character id make 45, the length of the "urn:uuid:" form. The
  // length is therefore accepted and the error is about the prefix.
  const std::string urn = "xxxxxxxxx" + good;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The ids are chosen so that the reported length tells which one was refused: in "good,bad"
  // followed by "x" it is 3 for "bad", not 1 for "x". "robot-value create" names a file that does
  // not exist, yet the error is about the id, so ids are checked before files are opened.
  const Case cases[] = {
      {{"config", "file", "get", "-f", "abc"}, "invalid UUID length: 3"},
      {{"config", "file", "del", "-f", good + ",bad", "-f", "x"}, "invalid UUID length: 3"},
      {{"config", "label", "get", "-l", "zzzzzzzz-zzzz-zzzz-zzzz-zzzzzzzzzzzz"}, "invalid UUID format"},
      {{"config", "trigger", "-r", good + "," + urn}, "invalid urn prefix: \"xxxxxxxxx\""},
      {{"config", "robot-value", "create", "-r", "1234", "-p", "missing.yaml"}, "invalid UUID length: 4"},
      // Labels are parsed before robots, the file before the robot.
      {{"config", "binding", "associate", "-r", "r1", "-l", "label"}, "invalid UUID length: 5"},
      {{"config", "binding", "disassociate", "-r", "r1", "-l", good + ",ab"}, "invalid UUID length: 2"},
      {{"config", "render", "file", "-r", "r1", "-f", "file"}, "invalid UUID length: 4"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[2];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "\n") << c.args[1] << " " << c.args[2];
    // Asked after each case, which also keeps a stray request from being blamed on a later one.
    EXPECT_TRUE(Calls().empty()) << "nothing is sent";
  }
  // An empty robot list does nothing at all.
  auto r = Run({"config", "trigger", "-r", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(Calls().empty());
}

// Covers files that are missing, that hold valid YAML of the wrong kind, and that are not YAML.
// The top level has to be a mapping, so a list and a bare word are both refused.
TEST_F(Config, LocalFilesAreCheckedBeforeAnyCall) {
  const std::string id = Id("lobby-01");
  home_.Write("list.yaml", "- a\n- b\n");
  home_.Write("scalar.yaml", "hello\n");
  home_.Write("broken.yaml", "a: [1, 2\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"config", "label", "create", "-n", "x", "-p", "nope.yaml"}, "open nope.yaml: no such file or directory"},
      {{"config", "file", "create", "-n", "x", "-d", "d", "-p", "nope.tmpl"}, "open nope.tmpl: no such file or directory"},
      {{"config", "robot-value", "update", "-r", id, "-p", "nope.yaml"}, "open nope.yaml: no such file or directory"},
      {{"config", "label", "create", "-n", "x", "-p", "list.yaml"},
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map[string]interface {}"},
      {{"config", "robot-value", "create", "-r", id, "-p", "scalar.yaml"},
       "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into map[string]interface {}"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_TRUE(Calls().empty()) << "nothing is sent";
  }
  // Uses a robot's id where a label's belongs. That does no harm, because the file is refused
  // before the label is looked up.
  auto r = Run({"config", "label", "update", "-l", id, "-p", "broken.yaml"});
  EXPECT_EQ(r.status, 2);
  // Just the beginning is compared, which leaves the line number and wording for the unclosed
  // bracket open.
  EXPECT_EQ(r.err.rfind("yaml: line ", 0), 0u) << r.err;
  EXPECT_TRUE(Calls().empty());
}

TEST_F(Config, RequestsCarryListsInOrderAndEmptyUpdates) {
  // Made-up ids, so the service answers NotFound. What counts is the request, which is recorded
  // even though the call fails.
  const std::string a = "11111111-1111-4111-8111-111111111111", b = "22222222-2222-4222-8222-222222222222",
                    c = "33333333-3333-4333-8333-333333333333";
  auto r = Run({"config", "file", "del", "-f", a + "," + b, "-f", c});
  EXPECT_EQ(r.status, 2);
  // Three ids went out, but the error names the first one that was not found.
  EXPECT_EQ(r.err, "rpc error: code = NotFound desc = config file " + a + " not found\n");
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["request"], (json{{"fileId", Wires({a, b, c})}}));

  // Upper case and braces are accepted; the wire holds the bytes.
  r = Run({"config", "file", "update", "-f", "{" + std::string("AAAAAAAA-1111-4111-8111-111111111111") + "}"});
  EXPECT_EQ(r.status, 2);
  calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  // Braces are gone and letters are lower case, as both spellings stand for the same bytes. The
  // record shows fileId alone because empty fields do not appear in it.
  EXPECT_EQ(calls[0]["request"], (json{{"file", {{"fileId", Wire("aaaaaaaa-1111-4111-8111-111111111111")}}}}))
      << "name, description and template are sent empty";
}

TEST_F(Config, ServiceErrorsAndRobotsTheNameServerDoesNotKnow) {
  const std::string bench = Id("bench-04");
  // Code 14 is gRPC's Unavailable, which the program prints by name in front of the message.
  sb_.SetFaults(json{{"faults", {{{"method", "/config_manage.ConfigManageService/ListConfigFile"}, {"code", 14},
                                  {"message", "config db down"}}}}});
  auto r = Run({"config", "file", "list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rpc error: code = Unavailable desc = config db down\n");
  sb_.ClearFaults();

  // A value for a robot the API server does not know: no name lines, and a
  // value block with an empty name.
  home_.Write("v.yaml", "");
  r = Run({"config", "robot-value", "create", "-r", bench, "-p", "v.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Fails the last of the three calls made by "robot-value get". The value is already printed by
  // then, so the error is added to standard output and the status remains 0.
  sb_.SetFaults(json{{"faults", {{{"method", "/config_manage.ConfigManageService/GetConfigs"}, {"code", 13},
                                  {"message", "boom"}}}}});
  r = Run({"config", "robot-value", "get", "-r", bench});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(MaskTimes(r.out), "Version:  v1\nModifyAt:  <time>\n``` \nnull\n```\n"
                              "bind label get error rpc error: code = Internal desc = boom\n");
  sb_.ClearFaults();
  // With the fault gone, the same command prints the label heading and no rows, since no label is
  // bound to this robot.
  r = Run({"config", "robot-value", "get", "-r", bench});
  EXPECT_EQ(MaskTimes(r.out), "Version:  v1\nModifyAt:  <time>\n``` \nnull\n```\nBind Labels: \n" +
                                  Row2("label_name", "label_id"));
  r = Run({"config", "robot-value", "del", "-r", bench});
  EXPECT_EQ(r.status, 0) << r.err;

  // The label list of disassociate is --labelsid; --labelsId is refused.
  Calls();
  // The robot's id also serves as the label; it is not looked up, as the unknown flag stops the
  // command first.
  r = Run({"config", "binding", "disassociate", "-r", bench, "--labelsId", bench});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("Error: unknown flag: --labelsId\n", 0), 0u) << r.err;
  EXPECT_TRUE(Calls().empty());
}

}  // namespace
