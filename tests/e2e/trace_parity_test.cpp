// The request trace changes nothing but standard error: every command that
// calls a service runs without and with QUILLMERE_DEBUG=api, on its way to
// success and to failure, and both runs must print the same and end the same.
// A table per family; a last test checks that the tables cover every leaf of
// the command tree that is not listed below with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <utility>

#include "auth_flow.h"
#include "trace_parity.h"

// Named, so that its file-scope names stay apart from those of the other
// files compiled in the same unit.
namespace trace_parity_test {
namespace {

using nlohmann::json;
using parity::Case;
using parity::RunState;
using parity::Vars;

// This process's robot, as its hardware identity library reports it: not the
// one the OTA and device tests use, so that bindings do not cross.
constexpr const char* kLocalHex = "5D2C8E4F1A3B47C69D0E2F4A6B8C1D3E";
// The traced run's local robot in the OTA table. The two runs there bind different local robots,
// because a robot already bound by the untraced run could not be bound again by the traced one.
constexpr const char* kOtherLocalHex = "6E3D9F501B4C48D7AE1F305B7C9D2E4F";
// A well-formed id for the not-found rows. It gets past the commands' own format checks, so those
// rows still expect traced requests, unlike rows with an id such as "nope", which are marked as
// making none.
const std::string kUnknown = "0f0e0d0c-0b0a-4908-8706-050403020100";

// Leaves that make no request (nothing to trace), and those the sandbox
// cannot serve to a test run, each with its reason.
const std::map<std::string, std::string> kNotRun = {
    {"completion bash", "prints a script; makes no request"},
    {"completion fish", "prints a script; makes no request"},
    {"completion powershell", "prints a script; makes no request"},
    {"completion zsh", "prints a script; makes no request"},
    {"env get", "reads the local selection; makes no request"},
    {"env set", "writes the local selection; makes no request"},
    {"env setup", "a local prompt; makes no request"},
    {"help", "prints help; makes no request"},
    {"tree", "prints the tree; makes no request"},
    {"customer map import", "needs the MariaDB map store: trace_parity_map_test.cpp"},
    {"customer map upload", "needs the MariaDB map store: trace_parity_map_test.cpp"},
};

// The leaves of `quillmere-cli tree` (on standard error): "a b c" paths.
std::vector<std::string> TreeLeaves(const std::string& text) {
  // A line split into its count of leading spaces and the rest; the nesting is worked out from the
  // counts alone.
  struct Line {
    size_t indent;
    std::string body;
  };
  std::vector<Line> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    // Blank lines are dropped here, so that the look-ahead to lines[i + 1] below compares indents
    // with the next line that has text.
    size_t n = l.find_first_not_of(' ');
    if (n != std::string::npos) lines.push_back({n, l.substr(n)});
  }
  std::vector<std::string> leaves;
  // A stack of (indent, name), outermost group first. Indents grow strictly from bottom to top,
  // since anything at the same depth or deeper is popped before a push.
  std::vector<std::pair<size_t, std::string>> path;  // the groups above the line
  for (size_t i = 1; i < lines.size(); ++i) {  // the first line is the tool itself
    const Line& l = lines[i];
    while (!path.empty() && path.back().first >= l.indent) path.pop_back();
    // What is left on the stack encloses this line, so its names joined by spaces are the start of
    // the leaf's path.
    std::string prefix;
    for (const auto& p : path) prefix += p.second + " ";
    auto open = l.body.find(" [");
    if (open != std::string::npos) {
      // A group may hold its leaves on its own line, in brackets. For "shell [list close]" the
      // bracket is found at 5 and the size is 18, so the text taken is 10 characters from 7, "list
      // close", which gives "shell list" and "shell close". The 3 taken off the length are the
      // space and the two brackets, so the closing one must end the line.
      std::istringstream words(l.body.substr(open + 2, l.body.size() - open - 3));
      for (std::string w; words >> w;) leaves.push_back(prefix + l.body.substr(0, open) + " " + w);
    } else if (i + 1 < lines.size() && lines[i + 1].indent > l.indent) {
      // A deeper line follows, so this one is a group and not a leaf. It stays on the stack until
      // a line at its own indent or less.
      path.push_back({l.indent, l.body});
    } else {
      leaves.push_back(prefix + l.body);
    }
  }
  return leaves;
}

// The modification times the config service stamps, and the OTA release
// named by the time it was made.
std::string MaskStamps(std::string s) {
  static const std::regex kModify("ModifyAt:  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  // Eight digits, a dash and six digits, as in 20300102-030405. The word boundaries keep it from
  // matching inside a longer number, and a UUID does not match because its group of eight is
  // followed by one of four.
  static const std::regex kRelease("\\b[0-9]{8}-[0-9]{6}\\b");
  s = std::regex_replace(s, kModify, "ModifyAt:  <time>");
  return std::regex_replace(s, kRelease, "<release>");
}

// The text with its lines from the first after `header` on sorted, for
// answers whose records come in no fixed order.
std::string SortedAfter(const std::string& s, const std::string& header) {
  // Text without the header comes back as it was. The mask is applied to standard error as well as
  // standard output, so this is also the path for a stream that holds no table.
  auto at = s.find(header);
  if (at == std::string::npos) return s;
  // The search moves on to the end of the header's line, so that line and all above it keep their
  // place and the lines below are sorted.
  at = s.find('\n', at);
  if (at == std::string::npos) return s;
  std::vector<std::string> lines;
  std::istringstream in(s.substr(at + 1));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::sort(lines.begin(), lines.end());
  std::string out = s.substr(0, at + 1);
  // Each line gets a line break, even a last one that had none. Both runs go through the same
  // change, so the comparison is not affected.
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The text cut into records of n lines, sorted.
std::string SortedRecords(const std::string& s, size_t n) {
  // n must not be zero, as it divides the line number below. Whole records are sorted as text, so
  // the lines inside one stay together and in order.
  std::vector<std::string> records;
  std::istringstream in(s);
  std::string record, line;
  for (size_t i = 1; std::getline(in, line); ++i) {
    record += line + "\n";
    if (i % n == 0) records.push_back(std::exchange(record, ""));
  }
  std::sort(records.begin(), records.end());
  std::string out;
  for (const auto& r : records) out += r;
  // Lines that do not fill a record go last, unsorted: of seven lines with n = 3, the seventh ends
  // up here. A one-line error message therefore passes through whole.
  return out + record;
}

// Holds the case tables and the runner that plays them. A table is a list of cases whose order
// matters where one captures an id and later ones use it; the runner keeps such values separately
// for the untraced and the traced run.
class TraceParity : public e2e::SandboxTest {
 protected:
  // The function given to the runner is called later, once per run, and reads sb_ through this.
  // The sandbox belongs to the base class, so it exists before runner_ is built from it.
  TraceParity()
      : runner_(
            [this](const std::string& env, const e2e::TempDir& home) {
              // The runner asks for the options before it calls a case's setup. Clearing here
              // therefore removes what the run before left, and faults set by the case's own setup
              // stay in force for its command.
              sb_.ClearFaults();
              auto o = sb_.For(home, env);
              // The placeholder file is written to bring the folder into being, so that the mode
              // can be set on it.
              home.Write("run/.keep", "");
              // The XDG base directory rules ask for a runtime folder that its owner alone can
              // enter, whatever the umask made of it.
              chmod((home.path() + "/run").c_str(), 0700);
              o.env["XDG_RUNTIME_DIR"] = home.path() + "/run";
              o.env["QUILLMERE_HARDWARE_LIB"] = e2e::HardwareLib();
              // The file lies in the run's own home, and the variable holds its path. The OTA
              // setup rewrites the same file to change the robot, with no need to touch the
              // options.
              o.env["FERNHOLD_HARDWARE_INFO"] = home.Write(
                  "hardware-info", std::string("uuid=") + kLocalHex + "\nrobot_status=staging1\n");
              return o;
            },
            sb_.deployment()) {}

  std::string Robot(const std::string& env, const std::string& host) { return sb_.RobotId(env, host); }
  const json& Seeds(const std::string& env) { return sb_.customer(env); }

  // Sets the faults for the run (the runner clears them before each run).
  std::function<void(RunState&)> Faults(json faults) {
    // The faults are captured by value because the function is stored in a Case and runs after
    // this call has returned. It runs before each of the two runs, so both meet the same faults.
    return [this, faults](RunState&) { sb_.SetFaults(faults); };
  }
  static std::function<void(const e2e::Result&, Vars&)> Capture(const std::string& var,
                                                                  const std::string& label) {
    // With the label "FileId:  " and the variable "file", the output "FileId:  abc" sets {file} to
    // "abc". The label must include the spaces after it, or they become part of the value.
    return [var, label](const e2e::Result& r, Vars& vars) {
      auto at = r.out.find(label);
      // A missing label leaves the variable as it was, so {name} in later arguments keeps an
      // earlier value or stays unreplaced.
      if (at == std::string::npos) return;
      at += label.size();
      // When no line break follows, find gives npos and the length becomes huge; substr cuts it to
      // what is left, so the value runs to the end of the output.
      vars[var] = r.out.substr(at, r.out.find('\n', at) - at);
    };
  }

  // Building a table must not change the sandbox: the coverage test builds all of them without
  // running a case. Changes belong in a case's setup, which runs just before its command.
  std::vector<Case> RobotCases();
  std::vector<Case> ConfigCases();
  std::vector<Case> CustomerCases();
  std::vector<Case> OtaCases();
  std::vector<Case> S3Cases();
  std::vector<Case> AuthAndDeviceCases();

  // One runner plays the whole table in order, which is how an id captured by one case reaches the
  // next.
  void CheckAll(const std::vector<Case>& cases) {
    for (const auto& c : cases) runner_.Check(c);
  }

  parity::Runner runner_;
};

std::vector<Case> TraceParity::RobotCases() {
  const std::string lobby = Robot("TESTING", "lobby-01"), kitchen = Robot("TESTING", "kitchen-02");
  const std::string tunnel = sb_.fleet("TESTING")[0]["tunnels"][1];
  // The outer key holds a list with one fault in it, which names the full gRPC method and the
  // status to answer with; 7 is PERMISSION_DENIED. Methods not named are left alone.
  const json denied = {{"faults", {{{"method", "/robot_tunnel.RobotService/ListRobots"}, {"code", 7},
                                    {"message", "not allowed"}}}}};
  const json offline = {{"offline", {lobby}}};
  // A row that leaves requests at its default must produce start and end lines when traced; one
  // marked false must produce none. So the rows also pin down where a bad argument is refused:
  // "not-a-uuid" before any call, "nobody" after one.
  std::vector<Case> cases = {
      {.args = {"robots"}, .env = "TESTING"},
      {.args = {"robots", "--simple"}, .env = "TESTING"},
      {.args = {"robots", "--print-methods"}, .env = "TESTING"},
      {.args = {"robots", "--simple", "--print-methods"}, .env = "TESTING"},
      {.args = {"robots"}, .env = "TESTING", .setup = Faults(denied), .name = "robots, refused"},
      {.args = {"robot", "get-lift-config", "-r", kitchen}, .env = "TESTING"},
      {.args = {"robot", "get-robot-info", "-r", Robot("TESTING", "corridor-03")}, .env = "TESTING"},
      {.args = {"robot", "get-robot-info", "-r", "nobody"}, .env = "TESTING"},
      {.args = {"robot", "ping", "-r", lobby}, .env = "TESTING"},
      {.args = {"robot", "-r", lobby, "-t", tunnel, "get-current-map"}, .env = "TESTING"},
      {.args = {"robot", "get-current-map", "-r", kUnknown}, .env = "TESTING"},
      {.args = {"robot", "get-current-path", "-r", lobby}, .env = "TESTING", .setup = Faults(offline),
       .name = "get-current-path, offline robot"},
      {.args = {"robot", "shell", "list", "-r", lobby}, .env = "TESTING"},
      {.args = {"robot", "shell", "list", "-r", Robot("QA", "kitchen-02")}, .env = "QA"},
      {.args = {"robot", "shell", "close", "-r", kitchen, "-s", "6f1e2d3c-4b5a-4968-8776-655443322110"},
       .env = "TESTING"},
      {.args = {"robot", "shell", "close", "-r", kitchen, "-s", "not-a-uuid"}, .env = "TESTING",
       .requests = false},
      // Without a terminal create fails before any session. An attach's
      // failure there races the gateway's answer against the terminal
      // check, so only its refusal of a bad id is compared here.
      {.args = {"robot", "shell", "create", "-r", lobby}, .env = "TESTING", .requests = false},
      {.args = {"robot", "shell", "attach", "-r", lobby, "-s", "not-a-uuid"}, .env = "TESTING",
       .requests = false},
  };
  // The same verbs with a known robot and no faults, next to the unknown and offline robots above.
  for (const char* verb : {"get-current-map", "get-built-map", "get-current-path", "cancel-all-tasks"}) {
    cases.push_back({.args = {"robot", verb, "-r", lobby}, .env = "TESTING"});
  }
  return cases;
}

// The rows form one story. The file and the label are created first and their ids captured as
// {file} and {label}; the rows between use them, and the last ones delete them. A row moved before
// the create or after the delete would test something else.
std::vector<Case> TraceParity::ConfigCases() {
  const std::string lobby = Robot("STAGING1", "lobby-01"), kitchen = Robot("STAGING1", "kitchen-02");
  // A run's home is new for each case and is also its working folder. Rows that name these files
  // by relative path therefore need a setup that writes them again.
  auto files = [](RunState& run) {
    run.Write("t.tmpl", "zone={{ .zone }}\nspeed={{ .motion.speed }}");
    run.Write("v.yaml", "zone: lobby\nmotion:\n  speed: 0.5\n");
    run.Write("v2.yaml", "zone: hall\nmotion: {speed: 0.25}\n");
  };
  // The robot's own value as each run expects to find it: none, or a fresh v1.
  auto no_value = [=](RunState& run) {
    // The delete is called directly and not through Setup, since Setup fails the test on a
    // non-zero status and there may be no value to delete.
    files(run);
    e2e::Cli({"config", "robot-value", "del", "-r", lobby}, run.opts);
  };
  auto fresh_value = [=](RunState& run) {
    // Both runs work on the same robot. Without the delete, the traced run would start from the
    // value that the untraced run had left or updated.
    no_value(run);
    run.Setup({"config", "robot-value", "create", "-r", lobby, "-p", "v.yaml"});
  };
  auto mask = MaskStamps;
  // The listings are compared as printed because they show what both runs made. With the prefix
  // "par42-", writing values back would turn the untraced text into "{run}-f" and "par42-t-f" but
  // the traced one into "par42-u-f" and "{run}-f", and equal listings would differ. The robot's
  // value is treated alike, as both runs bind their label to that robot.
  return {
      {.args = {"config", "file", "create", "-n", "{run}-f", "-d", "parity", "-p", "t.tmpl"},
       .setup = files, .capture = Capture("file", "FileId:  ")},
      {.args = {"config", "file", "list"}, .as_printed = true},
      {.args = {"config", "file", "get", "-f", "{file}"}, .mask = mask},
      {.args = {"config", "file", "update", "-f", "{file}", "-d", "updated"}},
      {.args = {"config", "file", "get", "-f", kUnknown}},
      {.args = {"config", "label", "create", "-n", "{run}-l", "-p", "v.yaml"}, .setup = files,
       .capture = Capture("label", "labelId:  ")},
      {.args = {"config", "label", "list"}, .as_printed = true},
      {.args = {"config", "binding", "associate", "-l", "{label}", "-r", lobby, "-r", kitchen}},
      {.args = {"config", "label", "get", "-l", "{label}"}, .mask = mask},
      {.args = {"config", "label", "update", "-l", "{label}", "-p", "v2.yaml"}, .setup = files, .mask = mask},
      {.args = {"config", "robot-value", "create", "-r", lobby, "-p", "v.yaml"}, .setup = no_value},
      {.args = {"config", "robot-value", "update", "-r", lobby, "-p", "v2.yaml"}, .setup = fresh_value,
       .mask = mask},
      // The labels bound to the robot come in no fixed order.
      {.args = {"config", "robot-value", "get", "-r", lobby},
       .mask = [](std::string s) { return SortedAfter(MaskStamps(s), "label_name"); },
       .as_printed = true},
      {.args = {"config", "robot-value", "list"}},
      {.args = {"config", "render", "file", "-f", "{file}", "-r", lobby}},
      {.args = {"config", "render", "file", "-f", "{file}", "-r", Robot("STAGING1", "bench-04")}},
      {.args = {"config", "render", "values", "-r", lobby}, .requests = false},
      {.args = {"config", "trigger", "-r", lobby + "," + kitchen}},
      {.args = {"config", "trigger", "-r", lobby + "," + kitchen}, .setup = Faults({{"offline", {kitchen}}}),
       .name = "config trigger, one robot offline"},
      {.args = {"config", "binding", "disassociate", "-l", "{label}", "-r", lobby}},
      {.args = {"config", "robot-value", "del", "-r", lobby}, .setup = fresh_value},
      {.args = {"config", "robot-value", "del", "-r", lobby}, .setup = no_value, .name = "robot-value del, none"},
      {.args = {"config", "label", "del", "-l", "{label}"}},
      {.args = {"config", "label", "del", "-l", "bad"}, .requests = false},
      {.args = {"config", "file", "del", "-f", "{file}"}},
  };
}

std::vector<Case> TraceParity::CustomerCases() {
  const json& s1 = Seeds("STAGING1");
  const json& s0 = Seeds("STAGING0");
  const std::string customer = s1["customers"][0], customer0 = s0["customers"][1];
  // Both helpers count from 1: map(1) is the first seeded map, and zone(s0, 5) reads entry 4 of
  // the zones. The zone helper gives the data id.
  auto map = [&](int n) { return s1["maps"][n - 1]["id"].get<std::string>(); };
  auto zone = [&](const json& seeds, int n) { return seeds["zones"][n - 1]["data_id"].get<std::string>(); };
  // Each run changes a seeded map of its own.
  auto maps = [=](int untraced, int traced) {
    // With maps(4, 5) the untraced run deletes map 4 and the traced one map 5. On a shared map the
    // second run would find it already gone. The different ids are written back as {map} before
    // the comparison.
    return [=](RunState& run) { run.vars["map"] = map(run.tag == "u" ? untraced : traced); };
  };
  // A zone copy of each run's own, in STAGING0.
  auto own_zone = [=](RunState& run) {
    // The captured function is called at once, not left to the case's own capture: {zone} has to
    // be known before the arguments are filled in, and a case's capture runs after its command.
    auto r = run.Setup({"customer", "map", "copy", "-m", zone(s0, 2), "-c", customer0, "-r", "{run}-zc"});
    Capture("zone", "new zoneDataID:  ")(r, run.vars);
  };
  const std::string all_zones = zone(s1, 1) + "," + zone(s1, 2);
  // Rows without an env run in STAGING1. The updates and deletes that hit a real record take it
  // from {map} or {zone}, which differ per run, so the traced run does not meet the untraced one's
  // change.
  return {
      {.args = {"customer", "map", "list"}},
      {.args = {"customer", "map", "list", "-o", "20"}},
      {.args = {"customer", "map", "read", "-m", map(1)}},
      {.args = {"customer", "map", "read", "-m", kUnknown}},
      {.args = {"customer", "map", "read", "-m", "nope"}, .requests = false},
      {.args = {"customer", "map", "list-zones-of-map", "-m", map(1)}},
      {.args = {"customer", "map", "create", "-n", "{run}-map", "-c", customer, "-z", all_zones}},
      {.args = {"customer", "map", "update", "-m", "{map}", "-n", "{run}-renamed"}, .setup = maps(2, 3)},
      {.args = {"customer", "map", "update", "-m", kUnknown, "-n", "x"}},
      {.args = {"customer", "map", "delete", "-m", "{map}"}, .setup = maps(4, 5)},
      {.args = {"customer", "zone", "list"}},
      {.args = {"customer", "zone", "list-data"}},
      {.args = {"customer", "zone", "list-data", "--offset", "40"}},
      {.args = {"customer", "zone", "read", "-z", zone(s1, 1)}},
      {.args = {"customer", "zone", "read", "-z", kUnknown}},
      {.args = {"customer", "zone", "create"}, .requests = false},
      {.args = {"customer", "map", "copy", "-m", zone(s0, 2), "-c", customer0, "-r", "{run}-copy"},
       .fresh_ids = true},
      {.args = {"customer", "map", "copy", "-m", kUnknown, "-c", customer0, "-r", "x"}},
      {.args = {"customer", "zone", "update", "-z", "{zone}", "-n", "{run}-zone", "-f", "3"},
       .env = "STAGING0", .setup = own_zone},
      {.args = {"customer", "zone", "delete", "-z", "{zone}"}, .env = "STAGING0", .setup = own_zone},
      {.args = {"customer", "zone", "delete", "-z", kUnknown}},
      {.args = {"customer", "map", "copy-to-staging1", "-m", zone(s0, 3), "-c", customer0}},
      // The first copy of a zone keeps its ids; the runs compared meet them.
      {.args = {"customer", "map", "copy-all-data", "-z", zone(s0, 5), "-s", "0", "-t", "1", "-c", customer0},
       .setup = [=](RunState& run) {
         // Repeated before each run with its status ignored; what matters is that a copy has been
         // attempted before the run that is compared.
         e2e::Cli({"customer", "map", "copy-all-data", "-z", zone(s0, 5), "-s", "0", "-t", "1", "-c", customer0},
                  run.opts);
       },
       .name = "copy-all-data, already copied"},
      {.args = {"customer", "map", "copy-all-data", "-z", kUnknown, "-s", "0", "-t", "1", "-c", customer0}},
      {.args = {"customer", "map", "import-zone-seg-set", "-e", "1"},
       .setup = Faults({{"faults", {{{"method", "/manage_task_map.OperateZoneServer/ListZoneData"},
                                     {"code", 14}, {"message", "zones down"}}}}}),
       .name = "import-zone-seg-set, listing fails"},
      {.args = {"customer", "map", "import-zone-seg-set-onebyone", "-m", zone(s1, 1), "-e", "1"}},
      {.args = {"customer", "map", "import-zone-seg-set-onebyone", "-m", kUnknown, "-e", "1"}},
  };
}

std::vector<Case> TraceParity::OtaCases() {
  // A robot is bound to one channel at most: each run binds robots of its
  // own, a seeded one ({robot}) and the local one.
  const std::string lobby = Robot("STAGING1", "lobby-01"), kitchen = Robot("STAGING1", "kitchen-02");
  // The untraced run gets lobby and the first local id, the traced run kitchen and the second. The
  // file replaces the one written with the options, which names the first id for both.
  auto own = [=](RunState& run) {
    run.vars["robot"] = run.tag == "u" ? lobby : kitchen;
    run.Write("hardware-info", std::string("uuid=") + (run.tag == "u" ? kLocalHex : kOtherLocalHex) + "\n");
  };
  // Calls own itself, because the loop below gives own just to rows that have no setup. The
  // channel must already exist from the rows before, and binding must be accepted again for a
  // robot that is already on it.
  auto bind_local = [=](RunState& run) {
    own(run);
    run.Setup({"ota", "bind-robot-channel", "{run}-ch"});
  };
  // The order follows the life of a channel: module, channel, release, two bindings, a delete
  // while still bound, two unbindings, then the delete again. The history of lobby is compared as
  // printed because lobby is {robot} in the untraced run alone, so writing it back would change
  // one text and not the other.
  std::vector<Case> cases = {
      {.args = {"ota", "update", "-t", "orin", "{run}-mod", "main", "main", "pkg-a", "1.0.0", "pkg-b", "2.0."}},
      {.args = {"ota", "create-channel",
                R"({"default_branch":"main","channel_name":"{run}-ch","modules":[{"module":"{run}-mod","branch":"main"}]})"}},
      {.args = {"ota", "create-release", "{run}-ch"}},
      {.args = {"ota", "bind-robot-channel", "{run}-ch", "{robot}"}},
      {.args = {"ota", "bind-robot-channel", "{run}-ch"}},
      {.args = {"ota", "get-robot-release"}, .setup = bind_local, .mask = MaskStamps},
      {.args = {"ota", "channel-list"}, .as_printed = true},
      {.args = {"ota", "get-robot-upgrade-his", lobby}, .as_printed = true},
      {.args = {"ota", "get-robot-upgrade-his", kUnknown}},
      {.args = {"ota", "get-robot-upgrade-his", "a", "b"}, .requests = false},
      {.args = {"ota", "delete-channel", "{run}-ch"}, .name = "delete-channel, still bound"},
      {.args = {"ota", "unbind-robot-channel", "{run}-ch", "{robot}"}},
      {.args = {"ota", "unbind-robot-channel", "{run}-ch"}},
      {.args = {"ota", "delete-channel", "{run}-ch"}},
      {.args = {"ota", "install"}, .deploy_extra = "ota_agent: " + sb_.ota_agent() + "\n"},
      {.args = {"ota", "install"}, .deploy_extra = "ota_agent: 127.0.0.1:1\n", .name = "install, no agent"},
  };
  // Rows that set nothing up still need {robot} and the run's own local id. Rows with a setup keep
  // theirs.
  for (auto& c : cases) {
    if (!c.setup) c.setup = own;
  }
  return cases;
}

std::vector<Case> TraceParity::S3Cases() {
  // Stored objects are seeded in TESTING only.
  auto meta = [&](const std::string& path) { return sb_.Object("TESTING", path)["meta_id"].get<std::string>(); };
  // Makes the folder that the object's path names. The row without this setup covers the same
  // download when the folder is absent.
  auto folders = [](RunState& run) { run.Write("pictures/.keep", ""); };
  auto file = [](RunState& run) { run.Write("field.bin", std::string(300000, 'q')); };
  std::vector<Case> cases = {
      // The servers come in no fixed order, three lines each.
      {.args = {"s3", "lists3"}, .mask = [](std::string s) { return SortedRecords(s, 3); }},
      {.args = {"s3", "list"}},
      {.args = {"s3", "list", "--since", "48", "-d", "r"}},
      {.args = {"s3", "head", "-m", meta("pictures/front.cam.jpg")}},
      {.args = {"s3", "head", "-m", kUnknown}},
      {.args = {"s3", "get", "-m", meta("pictures/front.cam.jpg")}, .setup = folders},
      {.args = {"s3", "get", "-m", meta("pictures/front.cam.jpg")}, .name = "s3 get, no folder"},
      {.args = {"s3", "get", "-m", meta("bags/lost.bag")}},
      {.args = {"s3", "get", "-m", meta("bags/live.bag")}},
      {.args = {"s3", "put", "-f", "{home}/field.bin", "-t", "ROSBAG", "-d", "parity"}, .setup = file,
       .fresh_ids = true},
      {.args = {"s3", "put", "-f", "/nonexistent/file.bin"}},
  };
  // Set for the whole table here, as the ids were looked up in TESTING and the default environment
  // is another.
  for (auto& c : cases) c.env = "TESTING";
  return cases;
}

std::vector<Case> TraceParity::AuthAndDeviceCases() {
  // Each run starts with an empty home, so a login made by an earlier row is not there. This is
  // also why whoami without this setup finds nobody logged in and makes no request.
  auto login = [](RunState& run) {
    run.Setup({"auth", "password", "-i", "ada@example.test", "-p", "correct-horse"});
  };
  std::string ca = sb_.state() + "/ca.pem";
  return {
      {.args = {"auth", "password", "-i", "ada@example.test", "-p", "correct-horse"}, .env = "TESTING"},
      {.args = {"auth", "password", "-i", "ada@example.test", "-p", "wrong"}, .env = "TESTING"},
      {.args = {"auth", "whoami"}, .env = "TESTING", .setup = login},
      {.args = {"auth", "whoami"}, .env = "TESTING", .requests = false, .name = "whoami, not logged in"},
      {.args = {"auth", "oauth"},
       .env = "TESTING",
       .custom = [ca](RunState& run) {
         // The runner has put the run's final options into run.opts before this is called, so the
         // traced run has its debug variable here too. The callback plays the browser's part: it
         // takes the login address and signs in at the sandbox.
         return e2e::OauthLogin(run.opts, [&](const std::string& url) {
                  return e2e::SandboxAuthorize(url, ca, "ada@example.test", "correct-horse");
                }).result;
       },
       // The address holds a fresh state and code challenge.
       .mask = [](std::string s) { return std::regex_replace(s, std::regex("https://\\S+"), "<url>"); },
       .name = "auth oauth"},
      {.args = {"device", "init", "-c", "11111111-2222-3333-4444-555555555555"}, .env = "QA"},
      {.args = {"device", "init", "-c", "not-a-uuid"}, .env = "QA", .requests = false},
  };
}

// Each test has a fixture and a runner of its own, so ids captured in one table are unknown to the
// others.
TEST_F(TraceParity, Robots) { CheckAll(RobotCases()); }
TEST_F(TraceParity, Config) { CheckAll(ConfigCases()); }
TEST_F(TraceParity, Customer) { CheckAll(CustomerCases()); }
TEST_F(TraceParity, Ota) { CheckAll(OtaCases()); }
TEST_F(TraceParity, S3) { CheckAll(S3Cases()); }
TEST_F(TraceParity, AuthAndDevice) { CheckAll(AuthAndDeviceCases()); }

// Compares names and runs no case: the leaves printed by the tool against the first words of each
// row's arguments.
TEST_F(TraceParity, TheTablesCoverEveryLeafThatCallsAService) {
  auto tree = e2e::Cli({"tree"}, e2e::In(home_));
  ASSERT_EQ(tree.status, 0) << tree.err;
  auto leaves = TreeLeaves(tree.err);
  // Guards the check itself. If the tree's layout changed and TreeLeaves found next to nothing,
  // few leaves could be reported missing and the gap would go unseen.
  ASSERT_GT(leaves.size(), 40u) << tree.err;
  const std::set<std::string> known(leaves.begin(), leaves.end());

  std::set<std::string> covered;
  for (const auto& table : {RobotCases(), ConfigCases(), CustomerCases(), OtaCases(), S3Cases(),
                            AuthAndDeviceCases()}) {
    for (const auto& c : table) {
      // The longest run of leading words that names a leaf (flags may come
      // between them, as in `robot -r ID get-current-map`).
      std::string path, found;
      for (size_t i = 0; i < c.args.size(); ++i) {
        if (c.args[i].rfind("-", 0) == 0) {
          // Every flag is taken to have a value. A bare one such as --simple would swallow the
          // next word, which does no harm after the leaf's name but would hide part of it before.
          ++i;  // its value
          continue;
        }
        path += (path.empty() ? "" : " ") + c.args[i];
        if (known.count(path)) {
          // For robot -r ID -t TUNNEL get-current-map, "robot" is no leaf, both flags are skipped
          // with their values, and "robot get-current-map" matches. Stopping there keeps operands
          // such as a channel name out of the path.
          found = path;
          break;
        }
      }
      // A row that names no leaf adds nothing, so a misspelt command shows up below as a missing
      // leaf unless another row covers it.
      if (!found.empty()) covered.insert(found);
    }
  }
  std::string missing, stale;
  for (const auto& leaf : leaves) {
    if (!covered.count(leaf) && !kNotRun.count(leaf)) missing += " " + leaf;
  }
  // The list of exceptions is checked the other way round, so that a renamed or removed command
  // does not keep its excuse.
  for (const auto& [leaf, why] : kNotRun) {
    if (!known.count(leaf)) stale += " " + leaf;
  }
  // The names are gathered into one string first, so a failure shows all of them at once.
  EXPECT_EQ(missing, "") << "leaves no table runs:" << missing;
  EXPECT_EQ(stale, "") << "listed but not in the tree:" << stale;
}

}  // namespace
}  // namespace trace_parity_test
