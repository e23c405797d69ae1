// A release engineer's over-the-air work against the sandbox: registering
// package versions, channels and releases, binding robots (the local machine
// through its hardware identity), reading releases and upgrade history, and
// asking the local OTA agent to install. Failed calls are logged and the
// command still ends normally.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "sandbox.h"

namespace {

using nlohmann::json;

// The same 16 bytes twice: as the hardware file gives them, and as requests must carry them, in
// lowercase grouped 8-4-4-4-12.
constexpr const char* kLocalHex = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
constexpr const char* kLocalId = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// %-Ns of ASCII text, or of text with n code points.
std::string Col(const std::string& s, size_t width, size_t runes = std::string::npos) {
  // `size()` counts bytes, which is too many for non-ASCII text. The channel "试点-eu" has 9 bytes
  // but 5 code points, so passing 5 for a width of 50 adds 45 spaces instead of 41.
  size_t n = runes == std::string::npos ? s.size() : runes;
  // Text that fills the column is returned uncut, which also keeps the unsigned subtraction from
  // wrapping.
  return n >= width ? s : s + std::string(width - n, ' ');
}

std::string Dashes(size_t n) { return std::string(n, '-') + "\n"; }

using e2e::Slurp;

// The "[INFO] message" part of each log line (without time, counter and
// source location).
std::vector<std::string> Logs(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  std::string line;
  // Group 1 is the optional fraction of a second and group 2 the text wanted. "2025-01-02 03:04:05
  // 7 [INFO] size is: 7 ota.cpp:12" gives "[INFO] size is: 7".
  static const std::regex kLine(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? \d+ (\[INFO\] .*) \S+\.cpp:\d+$)");
  while (std::getline(in, line)) {
    std::smatch m;
    // Lines in any other form are dropped silently, so a test that cares about plain error text
    // must search stderr itself.
    if (std::regex_match(line, m, kLine)) out.push_back(m[2]);
  }
  return out;
}

// Fixed-width fields with the largest unit first make plain string comparison agree with time
// order, which the release story uses to bracket a version.
std::string UtcNowVersion() {
  std::time_t now = std::time(nullptr);
  std::tm tm;
  gmtime_r(&now, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Points the tool's hardware lookup at a file in the test's own home, so "the local machine" is
// whatever identity the test last wrote there.
class Ota : public e2e::SandboxTest {
 protected:
  Ota() {
    SetLocalIdentity(std::string("uuid=") + kLocalHex + "\n");
  }

  // Takes the raw file text rather than an id, so that tests can also write malformed identities.
  // A command started afterwards reads the new content.
  void SetLocalIdentity(const std::string& file) { home_.Write("hardware-info", file); }

  e2e::Options Opts() override {
    // The qualified call reaches the base settings; an unqualified one would call this override
    // again without end.
    e2e::Options o = SandboxTest::Opts();
    o.env["QUILLMERE_HARDWARE_LIB"] = e2e::HardwareLib();
    o.env["FERNHOLD_HARDWARE_INFO"] = home_.path() + "/hardware-info";
    return o;
  }

  // Runs with a copy of the sandbox's deployment settings plus extra lines.
  e2e::Result RunWithDeployment(const std::vector<std::string>& args, const std::string& extra,
                                const std::string& ca_bundle = "") {
    std::string text = Slurp(sb_.deployment());
    if (!ca_bundle.empty()) {
      // The pattern stops at the end of the line, so only the `ca_bundle` value changes and the
      // settings after it stay.
      text = std::regex_replace(text, std::regex("ca_bundle: [^\n]*"), "ca_bundle: " + ca_bundle);
    }
    e2e::Options o = Opts();
    // The changed text goes to a copy in the test's home, leaving the sandbox's own file alone.
    // `extra` is appended as it stands, so it must consist of whole YAML lines.
    o.env["QUILLMERE_DEPLOYMENT"] = home_.Write("deployment.yaml", text + extra);
    return e2e::Cli(args, o);
  }


  // Runs a command that must log exactly these lines, print nothing, end
  // normally and make exactly these calls (method names).
  void ExpectLogged(const std::vector<std::string>& args, const std::vector<std::string>& logs,
                    const std::vector<std::string>& methods) {
    auto r = Run(args);
    std::string what = ::testing::PrintToString(args);
    EXPECT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.out, "") << what;
    // Whole lists are compared, so a missing, additional or reordered log line fails. An empty
    // `logs` demands that nothing was logged in the usual form.
    EXPECT_EQ(Logs(r.err), logs) << what << "\n" << r.err;
    std::vector<std::string> got;
    // Reading the requests also uses them up: the tests count on getting only the calls made since
    // the last read. A caller that needs the request body must therefore use `Run` and read it
    // there.
    for (const auto& q : sb_.Requests()) got.push_back(q["method"]);
    EXPECT_EQ(got, methods) << what;
  }

};

// Method names are recorded as full gRPC paths, service first, so this prefix plus the bare method
// name gives the recorded value.
const std::string kOta = "/ota_server.OtaServer/";

// The steps share one sandbox and build on each other: the release needs the packages and the
// channel, and the deletion needs both robots unbound. Moving a step changes what later ones see.
TEST_F(Ota, ReleaseEngineerStory) {
  const std::string channel = "试点-eu";  // 5 code points
  const std::string lobby = Id("lobby-01");

  // 1. New package versions of two modules.
  auto r = Run({"ota", "update", "-t", "orin", "vision", "main", "main", "camera-driver", "4.1.0.",
                "vision-models", "2024.12.."});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The count covers the positional arguments only: three for module and branches plus two name
  // and version pairs make 7, with `-t orin` left out.
  EXPECT_EQ(Logs(r.err), std::vector<std::string>{"[INFO] size is: 7"}) << r.err;
  auto reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], kOta + "UpdatePackage");
  // The trailing dots typed in the versions are gone, whether one ("4.1.0.") or two ("2024.12.."),
  // and the type has become the enum name "Orin".
  EXPECT_EQ(
      reqs[0]["request"],
      (json{{"module_name", "vision"},
            {"branch", "main"},
            {"default_branch", "main"},
            {"type", "Orin"},
            {"packages", json::array({json{{"name", "camera-driver"}, {"version", "4.1.0"}},
                                      json{{"name", "vision-models"}, {"version", "2024.12"}}})}}));
  ExpectLogged({"ota", "update", "--module-type", "embedded", "lidar-unit", "main", "main",
                "lidar-fw", "2.0.3"},
               {"[INFO] size is: 5"}, {kOta + "UpdatePackage"});

  // 2. A channel from JSON: lidar-unit names no branch and follows the
  // channel's default.
  std::string spec =
      R"({"default_branch":"main","channel_name":")" + channel +
      R"(","modules":[{"module":"vision","branch":"main"},{"module":"lidar-unit"}],"owner":"ignored"})";
  // The unknown key `owner` must not stop the command or reach the request. A module without a
  // branch is sent with the field absent, not as an empty string.
  r = Run({"ota", "create-channel", spec});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Logs(r.err), std::vector<std::string>{"[INFO] create channel success"}) << r.err;
  reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], kOta + "CreateChannel");
  EXPECT_EQ(
      reqs[0]["request"],
      (json{{"default_branch", "main"},
            {"channel_name", channel},
            {"module_branch", json::array({json{{"module_name", "vision"}, {"branch", "main"}},
                                           json{{"module_name", "lidar-unit"}}})}}));

  // 3. A release named by the local time (TZ=UTC here).
  std::string before = UtcNowVersion();
  r = Run({"ota", "create-release", channel});
  std::string after = UtcNowVersion();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Logs(r.err), std::vector<std::string>{}) << r.err;
  reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], kOta + "CreateRelease");
  // The empty default turns a missing version into a readable mismatch below instead of a JSON
  // exception.
  std::string version = reqs[0]["request"].value("version", "");
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d{8}-\d{6})"))) << version;
  // The bounds are inclusive because all three stamps are equal when the command finishes within
  // one second.
  EXPECT_LE(before, version);
  EXPECT_GE(after, version);
  EXPECT_EQ(reqs[0]["request"], (json{{"channel_name", channel}, {"version", version}}));

  // 4. Two robots: one named, one the machine we run on.
  ExpectLogged({"ota", "bind-robot-channel", channel, lobby}, {"[INFO] bind robot channel success"},
               {kOta + "RobotChannelAssociation"});
  // With the robot left out, the tool must fill in the local identity. `Run` is used here because
  // the request body is checked, not just the method name.
  r = Run({"ota", "bind-robot-channel", channel});
  EXPECT_EQ(Logs(r.err), std::vector<std::string>{"[INFO] bind robot channel success"}) << r.err;
  reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["request"], (json{{"robot_uuid", kLocalId}, {"channel_name", channel}}))
      << "the local identity in canonical lowercase text";

  // 5. The local robot's release.
  r = Run({"ota", "get-robot-release"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A module's name stands only on its first package row; further packages start with blanks in
  // that column. The lidar-unit row shows that a module without a branch took its package from the
  // channel's default, main.
  EXPECT_EQ(r.out, "Channel Name: " + channel + "\nRelease Version: " + version + "\n| " +
                       Col("ModuleName", 50) + " | " + Col("Version", 50) + " | " +
                       Col("Package Names", 50) + " \n" + Dashes(162) + "| " + Col("vision", 50) +
                       " | " + Col("4.1.0", 50) + " | camera-driver \n  " + Col("", 50) + " | " +
                       Col("2024.12", 50) + " | vision-models \n| " + Col("lidar-unit", 50) +
                       " | " + Col("2.0.3", 50) + " | lidar-fw \n");
  EXPECT_EQ(sb_.Requests()[0]["request"], (json{{"robot_uuid", kLocalId}}));

  // 6. The channel list, with the module pairs stacked under the third column.
  r = Run({"ota", "channel-list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string header = "| " + Col("Channel Name", 50) + " | " + Col("Default Branch", 50) + " | " +
                       Col("Module-Branch", 50) + " \n" + Dashes(162);
  // The 108 spaces are the width before the third column: 2 for the opening bar, two columns of 50
  // and two separators of 3. The branch after "lidar-unit: " is empty because none was given.
  std::string ours = "| " + Col(channel, 50, 5) + " | " + Col("main", 50) + " | vision: main\n" +
                     std::string(108, ' ') + "lidar-unit: \n" + std::string(108, ' ') + " \n";
  // The header is compared as a prefix and our rows are searched for, so other channels in the
  // sandbox do not disturb the check.
  EXPECT_EQ(r.out.substr(0, header.size()), header);
  EXPECT_NE(r.out.find(ours), std::string::npos) << r.out;
  EXPECT_EQ(sb_.Requests()[0]["request"], json::object()) << "no paging fields";

  // 7. An upgrade history with a failed upgrade.
  r = Run({"ota", "get-robot-upgrade-his", lobby});
  ASSERT_EQ(r.status, 0) << r.err;
  // The module type is left out of the JSON when it has its default value, so chassis has no
  // `type` while the two modules below do.
  std::string chassis =
      R"({"name":"chassis","packages":[{"name":"chassis-firmware","version":"3.2.0"}]})";
  std::string nav =
      R"({"name":"navigation","packages":[{"name":"nav-core","version":"2.4.1"},{"name":"nav-maps","version":"2.4.0"}],"type":3})";
  std::string sensors =
      R"({"name":"lidar\u0026imu","packages":[{"name":"imu-fw\u003cbmi088\u003e","version":"0.9.7"}],"type":1})";
  std::string want =
      "| " + Col("upgrade_uuid", 50) + " | " + Col("robot_uuid", 50) + " | " +
      Col("upgrade_time", 20) +
      " \n| modules_to_upgrade \n| modules_upgrade_success \n| modules_upgrade_failed \n"
      "| fail_massage \n" +
      Dashes(178) + "| " + Col("3f6c1a52-8b0e-4c1b-9d4e-2b7a10c3e901", 50) + " | " +
      Col(lobby, 50) + " | 2025-12-09 05:48:20\n\n| [" + chassis + "," + nav + "," + sensors +
      "]\n\n| [" + chassis + "]\n\n| [" + nav + "," + sensors +
      "]\n\n| nav-core 2.4.1: checksum mismatch; imu-fw 0.9.7: <timeout> \n" + Dashes(178) + "| " +
      Col("91d2e7b4-5a3f-4e0c-8b16-c4f0a9e25d17", 50) + " | " + Col(lobby, 50) +
      " | 2025-12-01 05:48:20\n\n| [" + chassis + "]\n\n| [" + chassis + "]\n\n| null\n\n|  \n" +
      Dashes(178);
  // The whole table is compared, including the second record, where an upgrade without failures
  // prints `null` for the failed modules and leaves the message blank.
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(sb_.Requests()[0]["request"], (json{{"robot_uuid", lobby}}));

  // 8. A channel in use cannot go; unbind both robots, then delete it.
  ExpectLogged({"ota", "delete-channel", channel},
               {"[INFO] err: rpc error: code = FailedPrecondition desc = channel " + channel +
                " still has 2 robot(s) bound to it"},
               {kOta + "DelChannel"});
  // The first unbinding names its robot and the second falls back to the local machine, mirroring
  // how the two were bound.
  ExpectLogged({"ota", "unbind-robot-channel", channel, lobby},
               {"[INFO] unbind robot channel success"}, {kOta + "UnbindRobotChannel"});
  ExpectLogged({"ota", "unbind-robot-channel", channel}, {"[INFO] unbind robot channel success"},
               {kOta + "UnbindRobotChannel"});
  ExpectLogged({"ota", "get-robot-release"},
               {std::string("[INFO] err: rpc error: code = NotFound desc = robot ") + kLocalId +
                " is not bound to any channel"},
               {kOta + "GetRobotRelease"});
  // A successful deletion logs nothing, unlike creating a channel or binding a robot, so the empty
  // list is the expected result.
  ExpectLogged({"ota", "delete-channel", channel}, {}, {kOta + "DelChannel"});
  r = Run({"ota", "channel-list"});
  EXPECT_EQ(r.out.find(channel), std::string::npos) << r.out;
  // Throws away the record of the channel listing above; otherwise the check for exactly one
  // request after the install would count it as well.
  sb_.Requests();

  // 9. Install now, through the local agent.
  std::string agent = "ota_agent: " + sb_.ota_agent() + "\n";
  // An empty address would leave the appended setting blank, so the test stops here rather than
  // failing later for an unclear reason.
  ASSERT_FALSE(sb_.ota_agent().empty());
  r = RunWithDeployment({"ota", "install"}, agent);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Logs(r.err), std::vector<std::string>{"[INFO] install success"}) << r.err;
  reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The environment tells the local agent's calls from those made to the OTA server, which record
  // into the same list.
  EXPECT_EQ(reqs[0]["env"], "LOCAL");
  EXPECT_EQ(reqs[0]["method"], "/robot_ota_server.RobotOtaServer/Install");
  EXPECT_EQ(reqs[0]["request"], json::object());
}

TEST_F(Ota, UpdateRequestTrimsVersionsAndMapsModuleTypes) {
  struct Case {
    std::vector<std::string> flag;
    json type;  // null: left at Body, which the record leaves out
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"-t", "embedded"}, "Embedded"},
      {{"-t", "bs"}, "Bs"},
      {{"--module-type", "orin"}, "Orin"},
      {{"-t", "rk_3588"}, "Rk_3588"},
      {{"-t", "ORIN"}, nullptr},  // compared case-sensitively
      {{"-t", "gpu"}, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A module of its own per case: the server keeps a module's first type.
    std::string module = "mod-types-" + std::to_string(n++);
    std::vector<std::string> args = {"ota", "update"};
    args.insert(args.end(), c.flag.begin(), c.flag.end());
    for (const char* a : {"dev", "main", "pkg1", "1.0.0.", "pkg2", "2.1", "pkg3", "1.2.3.."}) {
      args.push_back(a);
    }
    // The module goes in after the flags, where the positional arguments begin. For `-t bs` that
    // is index 2 + 2 = 4, giving "ota update -t bs mod-types-2 dev main" and then the packages;
    // without a flag it is index 2.
    args.insert(args.begin() + 2 + static_cast<long>(c.flag.size()), module);
    auto r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Nine is the module, two branches and three name and version pairs, the same for each case
    // because flags are not counted.
    EXPECT_EQ(Logs(r.err), std::vector<std::string>{"[INFO] size is: 9"}) << r.err;
    auto reqs = sb_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    json want = {{"module_name", module},
                 {"branch", "dev"},
                 {"default_branch", "main"},
                 {"packages", json::array({json{{"name", "pkg1"}, {"version", "1.0.0"}},
                                           json{{"name", "pkg2"}, {"version", "2.1"}},
                                           json{{"name", "pkg3"}, {"version", "1.2.3"}}})}};
    // An unrecognised type is not an error: the request is sent without the field, just as when no
    // flag is given.
    if (!c.type.is_null()) want["type"] = c.type;
    EXPECT_EQ(reqs[0]["request"], want) << ::testing::PrintToString(c.flag);
  }
}

TEST_F(Ota, WrongArgumentCountsAreLoggedWithoutACall) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> logs;
  };
  // Two of the numbers can be checked by hand. Six arguments to `update` are three fixed ones, one
  // full pair and a lone "pkg2", hence the missing version. Offset 17 is counted from zero: the
  // brace is 0, the quoted key 1 to 14, the colon 15, the space 16 and the x 17.
  const Case cases[] = {
      {{"create-release"}, {"[INFO] args count must be 1"}},
      {{"create-release", "a", "b"}, {"[INFO] args count must be 1"}},
      {{"delete-channel"}, {"[INFO] args count must be 1"}},
      {{"delete-channel", "a", "b"}, {"[INFO] args count must be 1"}},
      {{"get-robot-release", "a", "b"}, {"[INFO] args count must be 1 or 0"}},
      {{"get-robot-upgrade-his", "a", "b"}, {"[INFO] args count must be 1 or 0"}},
      {{"bind-robot-channel"}, {"[INFO] args count must be 2 or 1"}},
      {{"bind-robot-channel", "a", "b", "c"}, {"[INFO] args count must be 2 or 1"}},
      {{"unbind-robot-channel"}, {"[INFO] args count must be 2 or 1"}},
      {{"unbind-robot-channel", "a", "b", "c"}, {"[INFO] args count must be 2 or 1"}},
      {{"update"},
       {"[INFO] size is: 0",
        "[INFO] args count must be at least 3: module, branch, default branch"}},
      {{"update", "mod", "dev"},
       {"[INFO] size is: 2",
        "[INFO] args count must be at least 3: module, branch, default branch"}},
      {{"update", "mod", "dev", "main", "pkg1", "1.0", "pkg2"},
       {"[INFO] size is: 6", "[INFO] package \"pkg2\" has no version"}},
      {{"create-channel"}, {"[INFO] args count must be at least 1: the channel as JSON"}},
      {{"create-channel", "{\"channel_name\":"},
       {"[INFO] Error parsing JSON: unexpected end of JSON input"}},
      {{"create-channel", "{\"channel_name\": x}"},
       {"[INFO] Error parsing JSON: invalid character 'x' at offset 17"}},
      {{"create-channel", "{\"channel_name\": 7}"},
       {"[INFO] Error parsing JSON: json: cannot unmarshal number into field channel_name of "
        "type string"}},
      {{"create-channel", "[1]"},
       {"[INFO] Error parsing JSON: json: cannot unmarshal array into a channel object"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"ota"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The empty method list is the point: bad arguments must be caught before any request leaves
    // the tool.
    ExpectLogged(args, c.logs, {});
  }
}

TEST_F(Ota, LocalIdentityFailureIsLoggedWithoutACall) {
  struct Case {
    std::string file;
    std::string log;
  };
  // One file fails while the hex is decoded, the other decodes but yields 2 bytes where a UUID
  // needs 16, so each stage has its own message.
  const Case cases[] = {
      {"uuid=zz\n", "[INFO] err : encoding/hex: invalid byte: U+007A 'z'"},
      {"uuid=abcd\n", "[INFO] err : invalid UUID (got 2 bytes)"},
  };
  for (const auto& c : cases) {
    SetLocalIdentity(c.file);
    // These are the commands that fall back to the local machine when no robot is named, so each
    // must stop on the unreadable identity.
    for (std::vector<std::string> args : {std::vector<std::string>{"ota", "get-robot-release"},
                                          {"ota", "get-robot-upgrade-his"},
                                          {"ota", "bind-robot-channel", "stable"},
                                          {"ota", "unbind-robot-channel", "stable"}}) {
      ExpectLogged(args, {c.log}, {});
    }
  }
}

TEST_F(Ota, CreateChannelTakesOnlyTheFirstArgumentAndMatchesNamesLoosely) {
  // The keys differ from the expected names only in case and must still match. A null `modules`
  // counts as none, and the argument after the JSON is ignored.
  auto r = Run({"ota", "create-channel",
                R"({"Channel_Name":"loose","DEFAULT_BRANCH":"main","modules":null})", "extra"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Logs(r.err), std::vector<std::string>{"[INFO] create channel success"}) << r.err;
  auto reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["request"], (json{{"channel_name", "loose"}, {"default_branch", "main"}}));
  // A second channel of the same name is the server's error, logged.
  ExpectLogged({"ota", "create-channel", R"({"channel_name":"loose"})"},
               {"[INFO] err: rpc error: code = AlreadyExists desc = channel loose already exists"},
               {kOta + "CreateChannel"});
}

TEST_F(Ota, ChannelWithoutModulesPrintsOneLine) {
  ExpectLogged({"ota", "create-channel", R"({"channel_name":"bare","default_branch":"main"})"},
               {"[INFO] create channel success"}, {kOta + "CreateChannel"});
  auto r = Run({"ota", "channel-list"});
  // Without modules the third column stays blank on the channel's own line, with none of the
  // indented continuation lines seen in the release story. The leading newline ties the match to
  // the start of a row.
  EXPECT_NE(r.out.find("\n| " + Col("bare", 50) + " | " + Col("main", 50) + " |  \n"),
            std::string::npos)
      << r.out;
}

TEST_F(Ota, CallErrorsAreLoggedAndTheCommandEndsNormally) {
  // The injected codes use gRPC's numbering, so 14 must be printed as Unavailable and 7 as
  // PermissionDenied. Only these two methods fail; the binding below is answered by the sandbox
  // server itself.
  sb_.SetFaults({{"faults",
                  {{{"method", kOta + "GetChannelList"}, {"code", 14}, {"message", "ota down"}},
                   {{"method", kOta + "GetUpgradeHistory"}, {"code", 7}, {"message", "no"}}}}});
  ExpectLogged({"ota", "channel-list"},
               {"[INFO] err: rpc error: code = Unavailable desc = ota down"},
               {kOta + "GetChannelList"});
  ExpectLogged({"ota", "get-robot-upgrade-his", Id("kitchen-02")},
               {"[INFO] err: rpc error: code = PermissionDenied desc = no"},
               {kOta + "GetUpgradeHistory"});
  // Robot ids travel as typed; the server judges them.
  ExpectLogged({"ota", "bind-robot-channel", "stable", "not-a-uuid"},
               {"[INFO] err: rpc error: code = InvalidArgument desc = invalid robot uuid "
                "\"not-a-uuid\": invalid UUID length: 10"},
               {kOta + "RobotChannelAssociation"});
}

TEST_F(Ota, SeededRobotReleaseAndEmptyHistory) {
  // Kitchen-02 is bound to the beta channel in the sandbox's starting data, so no setup commands
  // are needed.
  auto r = Run({"ota", "get-robot-release", Id("kitchen-02")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string head = "Channel Name: beta\nRelease Version: 20251205-120000\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_NE(r.out.find("\n| " + Col("navigation", 50) + " | " + Col("2.5.0-beta1", 50) +
                       " | nav-core \n"),
            std::string::npos)
      << r.out;
  r = Run({"ota", "get-robot-upgrade-his", Id("bench-04")});
  ASSERT_EQ(r.status, 0) << r.err;
  // An empty history still prints the header and one rule, and exact equality shows that no record
  // follows.
  EXPECT_EQ(r.out, "| " + Col("upgrade_uuid", 50) + " | " + Col("robot_uuid", 50) + " | " +
                       Col("upgrade_time", 20) +
                       " \n| modules_to_upgrade \n| modules_upgrade_success \n"
                       "| modules_upgrade_failed \n| fail_massage \n" +
                       Dashes(178));
}

TEST_F(Ota, InstallAnswersAndFailures) {
  std::string agent = "ota_agent: " + sb_.ota_agent() + "\n";
  struct Case {
    json faults;
    std::string log;
  };
  const std::string install = "/robot_ota_server.RobotOtaServer/Install";
  // The first case injects nothing and gives the normal answer. Results 1 and 7 must both read as
  // a failed install, so the tool may not single out one failure value, while an RPC error is
  // logged with its own status.
  const Case cases[] = {
      {json::object(), "[INFO] install success"},
      {{{"faults", {{{"method", install}, {"install_result", 1}}}}}, "[INFO] install failed"},
      {{{"faults", {{{"method", install}, {"install_result", 7}}}}}, "[INFO] install failed"},
      {{{"faults", {{{"method", install}, {"code", 13}, {"message", "disk full"}}}}},
       "[INFO] err: rpc error: code = Internal desc = disk full"},
  };
  for (const auto& c : cases) {
    sb_.SetFaults(c.faults);
    // The additional argument must be accepted without effect: `install` does not check its
    // argument count as the other commands do.
    auto r = RunWithDeployment({"ota", "install", "ignored"}, agent);
    // Even a failed install ends with status 0, so a script has to read the log to learn the
    // outcome.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Logs(r.err), std::vector<std::string>{c.log}) << r.err;
    auto reqs = sb_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], install);
  }
}

TEST_F(Ota, InstallWithoutAgentLogsTheConnectionError) {
  // Nothing listens on port 1.
  auto r = RunWithDeployment({"ota", "install"}, "ota_agent: 127.0.0.1:1\n");
  EXPECT_EQ(r.status, 0) << r.err;
  auto logs = Logs(r.err);
  ASSERT_EQ(logs.size(), 1u) << r.err;
  // Only the start is compared, since the rest of the text describes the connection failure in
  // words the test does not fix.
  EXPECT_EQ(logs[0].rfind("[INFO] err: rpc error: code = Unavailable desc = ", 0), 0u) << logs[0];
  EXPECT_TRUE(sb_.Requests().empty());
}

TEST_F(Ota, ConnectionFailureFailsTheCommandButInstallNeedsNoCertificates) {
  // Without the CA bundle the OTA server cannot be reached at all.
  auto r = RunWithDeployment({"ota", "channel-list"}, "", "/nonexistent/ca.pem");
  // Unlike an error returned by a call, which is only logged, failing to set up the connection
  // gives the command a failing status.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Logs(r.err),
            std::vector<std::string>{
                "[INFO] net.crt err: open /nonexistent/ca.pem: no such file or directory"});
  // The error appears a second time as a bare line, which `Logs` drops for lack of a timestamp.
  // The newlines around it make sure that line is matched and not the end of the logged one.
  EXPECT_NE(r.err.find("\nopen /nonexistent/ca.pem: no such file or directory\n"),
            std::string::npos)
      << r.err;
  // The local agent is plain text and still answers.
  r = RunWithDeployment({"ota", "install"}, "ota_agent: " + sb_.ota_agent() + "\n",
                        "/nonexistent/ca.pem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Logs(r.err), std::vector<std::string>{"[INFO] install success"}) << r.err;
  auto reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // Confirms that the answer came from the local agent, which the unreadable CA bundle must not
  // affect.
  EXPECT_EQ(reqs[0]["env"], "LOCAL");
}

}  // namespace
