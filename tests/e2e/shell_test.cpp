// Remote shells on a robot, driven the way an operator drives them: the tool
// runs in a real terminal (a pseudo-terminal the test holds) against the
// sandbox, whose robots run real shells in pseudo-terminals of their own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "sandbox.h"

namespace {

using nlohmann::json;

constexpr const char* kAttach = "/robot_pty.PtyService/AttachSession";
const std::string kOffline = " is offline: no tunnel connected";

std::string Base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    for (int k = 18; k >= 6; k -= 6) out += abc[(v >> k) & 63];
    out += "=";
  }
  return out;
}

std::string Unbase64(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t v = 0;
  int bits = 0;
  for (char c : in) {
    if (c == '=') break;
    v = (v << 6) | static_cast<uint32_t>(abc.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

// The wire form of a session id: its 16 bytes, base64 in the record.
std::string WireId(const std::string& uuid) {
  std::string hex;
  for (char c : uuid) {
    if (c != '-') hex += c;
  }
  std::string bytes;
  for (size_t i = 0; i < 32; i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return Base64(bytes);
}

termios RawFrom(termios t) {
  cfmakeraw(&t);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Polls cond until it holds or the time is up.
bool Eventually(const std::function<bool()>& cond, int timeout_ms = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string SlurpProc(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whether a process with exactly these arguments runs in the robot shell of
// session sid (the sandbox gives every session's shell its own HOME).
bool RobotRuns(const std::string& sid, const std::vector<std::string>& argv) {
  std::string cmdline;
  for (const auto& a : argv) cmdline += a + '\0';
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
       it.increment(ec)) {
    if (SlurpProc(it->path() / "cmdline") != cmdline) continue;
    std::istringstream env(SlurpProc(it->path() / "environ"));
    for (std::string var; std::getline(env, var, '\0');) {
      if (var.starts_with("HOME=") && var.ends_with("/" + sid)) return true;
    }
  }
  return false;
}

class Shell : public e2e::SandboxTest {
 protected:
  e2e::Options Opts() override {
    auto o = SandboxTest::Opts();
    o.env["TERM"] = "xterm-256color";
    return o;
  }
  std::unique_ptr<e2e::PtyChild> Terminal(std::vector<std::string> args) {
    return std::make_unique<e2e::PtyChild>(e2e::CliPath(), args, Opts());
  }

  // The session id the tool announced on the terminal.
  static std::string AttachedId(e2e::PtyChild& t) {
    EXPECT_TRUE(t.WaitFor("[INFO] Attached to session ")) << t.output();
    size_t at = t.output().find("[INFO] Attached to session ");
    if (at == std::string::npos) return "";
    return t.output().substr(at + 27, 36);
  }

  // A session of the robot left running with nobody attached: created from a
  // terminal whose window is then closed.
  std::string DetachedSession(const std::string& robot) {
    auto t = Terminal({"robot", "shell", "create", "-r", robot});
    std::string sid = AttachedId(*t);
    EXPECT_TRUE(t->WaitFor("robot$ ")) << t->output();
    t->CloseWindow();
    EXPECT_EQ(t->Wait(), 128 + SIGHUP);
    Collect();
    recorded_.clear();
    return sid;
  }

  void Collect() {
    for (auto& r : sb_.Requests()) recorded_.push_back(r);
  }
  std::vector<json> Calls(const std::string& method) {
    Collect();
    std::vector<json> out;
    for (const auto& r : recorded_) {
      if (r["method"] == method && !r.contains("event") &&
          !(method == kAttach && r.contains("request"))) {
        out.push_back(r);
      }
    }
    return out;
  }
  // The messages the tool sent on its attach streams, in order.
  std::vector<json> Messages() {
    Collect();
    std::vector<json> out;
    for (const auto& r : recorded_) {
      if (r["method"] == kAttach && r.contains("request")) out.push_back(r["request"]);
    }
    return out;
  }
  bool WaitForMessage(const json& msg) {
    return Eventually([&] {
      auto msgs = Messages();
      return std::find(msgs.begin(), msgs.end(), msg) != msgs.end();
    });
  }
  std::string ListLog(const std::string& robot) {
    auto r = Run({"robot", "shell", "list", "-r", robot});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    return r.err;
  }

  std::vector<json> recorded_;
};

json Data(const std::string& bytes) { return {{"type", "DATA"}, {"data", Base64(bytes)}}; }
json Winch(int rows, int cols) {
  return {{"type", "WINCH"}, {"win", {{"rows", rows}, {"cols", cols}}}};
}

TEST_F(Shell, CreateTypeResizeInterruptDetachListAndAttachAgain) {
  std::string robot = Id("lobby-01");
  std::string tunnel = sb_.fleet("TESTING")[0]["tunnels"][0];
  auto t = Terminal({"robot", "shell", "create", "-r", robot, "-t", tunnel});
  std::string sid = AttachedId(*t);
  ASSERT_EQ(sid.size(), 36u) << t->output();
  EXPECT_NE(t->output().find("[INFO] Created session " + sid + " "), std::string::npos)
      << t->output();
  ASSERT_TRUE(t->WaitFor("robot$ ")) << t->output();
  EXPECT_TRUE(t->WaitForAttributes(RawFrom(t->InitialAttributes())))
      << "while attached the terminal is in raw mode";
  // The current size goes out on its own; nothing typed may overtake it.
  ASSERT_TRUE(WaitForMessage(Winch(30, 100)));

  std::string typed;  // every byte typed while attached, in order
  auto type = [&](const std::string& keys) {
    typed += keys;
    t->Write(keys);
  };
  type("echo hi-$((6*7))\r");
  EXPECT_TRUE(t->WaitFor("hi-42\r\n")) << t->output();

  t->Resize(40, 120);
  EXPECT_TRUE(WaitForMessage(Winch(40, 120))) << "a window change goes to the robot";
  type("stty size\r");
  EXPECT_TRUE(t->WaitFor("40 120\r\n")) << t->output();

  // Ctrl-C goes to the robot, interrupts its job, and the tool stays.
  type("echo started; sleep 30; echo slept\r");
  ASSERT_TRUE(t->WaitFor("started\r\n")) << t->output();
  ASSERT_TRUE(Eventually([&] { return RobotRuns(sid, {"sleep", "30"}); }));
  type("\x03");
  EXPECT_TRUE(t->WaitFor("^C")) << t->output();
  type("echo after-$((1+1))\r");
  EXPECT_TRUE(t->WaitFor("after-2\r\n")) << t->output();
  // (The line itself is echoed as "... echo slept".)
  EXPECT_EQ(t->output().find("\nslept"), std::string::npos) << t->output();
  EXPECT_EQ(t->output().find("\rslept"), std::string::npos) << t->output();
  EXPECT_TRUE(t->Running());

  type("mkdir -p kept && cd kept && echo in-$((2+3))\r");
  ASSERT_TRUE(t->WaitFor("in-5\r\n")) << t->output();
  // A long paste goes out in chunks of at most 1024 bytes.
  type(": " + std::string(3000, 'a') + "; echo long-$((3*3))\r");
  ASSERT_TRUE(t->WaitFor("long-9\r\n")) << t->output();

  // What went over the wire.
  json routed = {{"hostname", robot}, {"tunnel", tunnel}};
  auto creates = Calls("/robot_pty.PtyService/CreateSession");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0]["metadata"], routed);
  EXPECT_EQ(creates[0]["request"],
            (json{{"envs", {{"TERM", "xterm-256color"}}}, {"win", {{"rows", 30}, {"cols", 100}}}}));
  auto opens = Calls(kAttach);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0]["metadata"], routed);
  auto msgs = Messages();
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(msgs[0], (json{{"type", "ATTACH"}, {"sessionid", {{"uuid", WireId(sid)}}}}));
  EXPECT_EQ(msgs[1], Winch(30, 100)) << "the current size follows the attach at once";
  std::string sent;
  size_t largest = 0;
  for (size_t i = 2; i < msgs.size(); ++i) {
    if (msgs[i]["type"] != "DATA") continue;
    std::string chunk = Unbase64(msgs[i]["data"]);
    largest = std::max(largest, chunk.size());
    sent += chunk;
  }
  EXPECT_EQ(sent, typed) << "every keystroke goes out unchanged, Ctrl-C as 0x03 included";
  EXPECT_EQ(largest, 1024u);

  // Closing the terminal window ends the tool, not the session.
  t->CloseWindow();
  EXPECT_EQ(t->Wait(), 128 + SIGHUP);

  std::string log = ListLog(robot);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("\\[INFO\\] " + sid + " seconds:(\\d+) ")))
      << log;
  int64_t created = std::stoll(m[1]);
  int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  EXPECT_LE(now - created, 120);

  // The session kept its state: attach again and look.
  auto again = Terminal({"robot", "shell", "attach", "-r", robot, "--shell-id", sid});
  EXPECT_EQ(AttachedId(*again), sid);
  // Typed once the terminal is raw, as a person would after the robot's
  // prompt (already shown before, so not shown again).
  ASSERT_TRUE(again->WaitForAttributes(RawFrom(again->InitialAttributes())));
  again->Write("pwd\r");
  EXPECT_TRUE(again->WaitFor("/kept\r\n")) << again->output();
  // Only once the prompt is back is the shell reading its line raw: a Ctrl-D
  // that arrives while the terminal is still in cooked mode is queued as an
  // end of file, which the shell's line editor then reads as a NUL byte.
  ASSERT_TRUE(again->WaitFor("robot$ ")) << again->output();

  // Ctrl-D goes to the robot too; the shell there exits and the stream ends.
  again->Write("\x04");
  EXPECT_EQ(again->Wait(), 2) << again->output();
  EXPECT_NE(again->output().find("[INFO] Shell Input or Output exit: Robot Disconnected "),
            std::string::npos)
      << again->output();
  const std::string tail = "Robot Disconnected\r\n";
  ASSERT_GE(again->output().size(), tail.size());
  EXPECT_EQ(again->output().substr(again->output().size() - tail.size()), tail)
      << "the failure is printed after the terminal is restored";
  EXPECT_TRUE(e2e::SameAttributes(again->Attributes(), again->InitialAttributes()))
      << "terminal restored";
  EXPECT_TRUE(WaitForMessage(Data("\x04")));
  EXPECT_EQ(ListLog(robot).find(sid), std::string::npos) << "the shell has exited";
}

// Output far larger than what may be on its way at once (the robot then
// waits on its terminal) arrives whole and in order.
TEST_F(Shell, ALargeBurstArrivesWholeAndInOrder) {
  auto t = Terminal({"robot", "shell", "create", "-r", Id("lobby-01")});
  ASSERT_TRUE(t->WaitFor("robot$ ")) << t->output();
  ASSERT_TRUE(t->WaitForAttributes(RawFrom(t->InitialAttributes())));
  const int lines = 2000000;
  t->Write("seq " + std::to_string(lines) + "; echo burst-$((40+2))\r");
  std::string want;
  for (int i = 1; i <= lines; ++i) want += std::to_string(i) + "\r\n";
  want += "burst-42\r\n";
  ASSERT_TRUE(t->WaitFor("burst-42\r\n", 240000)) << t->output().size();
  const std::string& out = t->output();
  size_t at = out.find(want);
  if (at != std::string::npos) {
    ASSERT_GT(at, 0u);
    EXPECT_TRUE(out[at - 1] == '\r' || out[at - 1] == '\n') << "a whole first line";
  }
  EXPECT_NE(at, std::string::npos) << "got " << out.size() << " bytes for " << want.size();
  if (at == std::string::npos) {
    // Where it went wrong: the first line that differs.
    size_t from = out.find("\r1\r\n2\r\n");
    if (from == std::string::npos) from = out.find("\n1\r\n2\r\n");
    ASSERT_NE(from, std::string::npos);
    ++from;
    size_t i = 0;
    while (from + i < out.size() && i < want.size() && out[from + i] == want[i]) ++i;
    size_t line = want.rfind("\r\n", i);
    ADD_FAILURE() << "differs after " << want.substr(line == std::string::npos ? 0 : line, 32)
                  << " as " << out.substr(from + (line == std::string::npos ? 0 : line), 32);
  }
  t->Write("exit\r");
  EXPECT_EQ(t->Wait(), 2) << "the shell exited: Robot Disconnected";
}

TEST_F(Shell, CloseEndsADetachedSession) {
  std::string robot = Id("kitchen-02");
  std::string sid = DetachedSession(robot);
  EXPECT_NE(ListLog(robot).find(sid), std::string::npos);

  auto r = Run({"robot", "shell", "close", "-r", robot, "-s", sid});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("[INFO] Closed session " + sid + " "), std::string::npos) << r.err;
  auto closes = Calls("/robot_pty.PtyService/CloseSession");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0]["metadata"], (json{{"hostname", robot}}));
  EXPECT_EQ(closes[0]["request"], (json{{"sessionid", {{"uuid", WireId(sid)}}}}));
  EXPECT_EQ(ListLog(robot).find(sid), std::string::npos);

  // An id the robot does not know: the call succeeds, whatever it answers.
  std::string upper = "0F1E2D3C-4B5A-4968-8776-655443322110";
  r = Run({"robot", "shell", "close", "-r", robot, "-s", upper});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("[INFO] Closed session 0f1e2d3c-4b5a-4968-8776-655443322110 "),
            std::string::npos)
      << r.err;
}

TEST_F(Shell, ListOnARobotWithoutSessionsLogsNothing) {
  auto o = sb_.For(home_, "QA");
  auto r = e2e::Cli({"robot", "shell", "list", "-r", sb_.RobotId("QA", "kitchen-02")}, o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(Shell, EndOfInputHalfClosesAndSucceeds) {
  std::string robot = Id("lobby-01");
  auto t = Terminal({"robot", "shell", "create", "-r", robot});
  std::string sid = AttachedId(*t);
  ASSERT_TRUE(t->WaitFor("robot$ ")) << t->output();
  ASSERT_TRUE(t->WaitForAttributes(RawFrom(t->InitialAttributes())));
  // Line editing switched back on under the tool (as `stty icanon` from
  // another terminal would), the end-of-file key makes its read return
  // nothing: the input has ended.
  termios cooked = t->Attributes();
  cooked.c_lflag |= ICANON;
  t->SetAttributes(cooked);
  t->Write("\x04");
  EXPECT_EQ(t->Wait(), 0) << t->output();
  EXPECT_EQ(t->output().find("Shell Input or Output exit"), std::string::npos) << t->output();
  EXPECT_TRUE(e2e::SameAttributes(t->Attributes(), t->InitialAttributes())) << "terminal restored";
  EXPECT_TRUE(Eventually([&] {
    Collect();
    return std::any_of(recorded_.begin(), recorded_.end(),
                       [](const json& r) { return r.value("event", "") == "half-close"; });
  })) << "the robot saw the end of the client's messages";
  EXPECT_EQ(Messages().size(), 2u) << "ATTACH and WINCH only: the end of file is not sent";
  EXPECT_NE(ListLog(robot).find(sid), std::string::npos) << "the session stays";
}

TEST_F(Shell, CreateNeedsATerminalBeforeAnySession) {
  auto o = Opts();
  o.stdin_path = home_.Write("input.txt", "echo hello\n");
  auto r = e2e::Cli({"robot", "shell", "create", "-r", Id("lobby-01")}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "inappropriate ioctl for device\n");
  EXPECT_TRUE(sb_.Requests().empty()) << "no session was created";
}

TEST_F(Shell, AttachWithoutATerminalSendsTheAttachThenFails) {
  std::string robot = Id("lobby-01");
  std::string sid = DetachedSession(robot);
  auto r = Run({"robot", "shell", "attach", "-r", robot, "-s", sid});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("[INFO] Attached to session " + sid + " "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "inappropriate ioctl for device\n");
  EXPECT_EQ(Calls(kAttach).size(), 1u);
  json attach = {{"type", "ATTACH"}, {"sessionid", {{"uuid", WireId(sid)}}}};
  EXPECT_TRUE(WaitForMessage(attach));
  // Messages of the earlier attachment may be recorded late, before this one.
  auto msgs = Messages();
  auto it = std::find(msgs.begin(), msgs.end(), attach);
  ASSERT_NE(it, msgs.end());
  EXPECT_EQ(std::next(it), msgs.end()) << "no window size to send";
}

// A signal that ends the tool while it is attached leaves the terminal as it
// found it, and the tool ends the way the signal ends a program.
TEST_F(Shell, EndingSignalsRestoreTheTerminalFirst) {
  std::string robot = Id("lobby-01");
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    auto t = Terminal({"robot", "shell", "create", "-r", robot});
    ASSERT_TRUE(t->WaitFor("robot$ ")) << t->output();
    ASSERT_TRUE(t->WaitForAttributes(RawFrom(t->InitialAttributes())));
    t->Signal(sig);
    EXPECT_EQ(t->Wait(), 128 + sig) << sig;
    EXPECT_TRUE(e2e::SameAttributes(t->Attributes(), t->InitialAttributes())) << sig;
  }
}

TEST_F(Shell, AnAttachResponseEndsTheAttachment) {
  std::string robot = Id("lobby-01");
  std::string sid = DetachedSession(robot);
  sb_.SetFaults({{"faults", {{{"method", kAttach}, {"attach_response", true}}}}});
  auto t = Terminal({"robot", "shell", "attach", "-r", robot, "-s", sid});
  EXPECT_EQ(t->Wait(), 2) << t->output();
  EXPECT_NE(t->output().find("[INFO] Shell Input or Output exit: Input Not Support Type "),
            std::string::npos)
      << t->output();
  // The log line was written in raw mode, the failure after the restore.
  EXPECT_TRUE(t->output().ends_with("\nInput Not Support Type\r\n")) << t->output();
  EXPECT_FALSE(t->output().ends_with("\r\nInput Not Support Type\r\n")) << t->output();
  EXPECT_TRUE(e2e::SameAttributes(t->Attributes(), t->InitialAttributes()));
}

TEST_F(Shell, TheRobotEndingTheStreamIsADisconnect) {
  std::string robot = Id("kitchen-02");
  sb_.SetFaults({{"faults", {{{"method", kAttach}, {"end_stream_after_ms", 300}}}}});
  auto o = Opts();
  o.env.erase("TERM");
  e2e::PtyChild t(e2e::CliPath(), {"robot", "shell", "create", "-r", robot}, o);
  std::string sid = AttachedId(t);
  EXPECT_EQ(t.Wait(), 2) << t.output();
  EXPECT_NE(t.output().find("[INFO] Shell Input or Output exit: Robot Disconnected "),
            std::string::npos)
      << t.output();
  EXPECT_TRUE(t.output().ends_with("\nRobot Disconnected\r\n")) << t.output();
  EXPECT_TRUE(e2e::SameAttributes(t.Attributes(), t.InitialAttributes()));
  auto creates = Calls("/robot_pty.PtyService/CreateSession");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0]["request"]["envs"], (json{{"TERM", ""}})) << "TERM unset is sent empty";
  EXPECT_NE(ListLog(robot).find(sid), std::string::npos) << "only the attachment ended";
}

TEST_F(Shell, ABadShellIdFailsBeforeAnyConnection) {
  for (const char* verb : {"attach", "close"}) {
    auto r = Run({"robot", "shell", verb, "-r", Id("lobby-01"), "-s", "not-a-uuid"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "uuid: Parse(not-a-uuid): invalid UUID length: 10\n");
  }
  // Not even the environment selection is read.
  e2e::TempDir home;
  auto r = e2e::Cli({"robot", "shell", "close", "-r", "x", "-s", "{nope}"}, e2e::In(home));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "uuid: Parse({nope}): invalid UUID length: 6\n");
  EXPECT_TRUE(sb_.Requests().empty());
}

TEST_F(Shell, AnOfflineRobotFailsWithTheGatewaysError) {
  std::string robot = Id("lobby-01");
  std::string sid = DetachedSession(robot);
  sb_.SetFaults({{"offline", {robot}}});
  const std::string want = "rpc error: code = Unavailable desc = robot " + robot + kOffline;

  auto r = Run({"robot", "shell", "list", "-r", robot});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, want + "\n");
  r = Run({"robot", "shell", "close", "-r", robot, "-s", sid});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, want + "\n");

  auto create = Terminal({"robot", "shell", "create", "-r", robot});
  EXPECT_EQ(create->Wait(), 2);
  EXPECT_EQ(create->output(), want + "\r\n");
  EXPECT_TRUE(e2e::SameAttributes(create->Attributes(), create->InitialAttributes()));

  auto attach = Terminal({"robot", "shell", "attach", "-r", robot, "-s", sid});
  EXPECT_EQ(attach->Wait(), 2);
  EXPECT_TRUE(attach->output().ends_with(want + "\r\n")) << attach->output();
  EXPECT_TRUE(e2e::SameAttributes(attach->Attributes(), attach->InitialAttributes()));
}

TEST_F(Shell, AttachingToAnUnknownSessionReportsTheRobotsAnswer) {
  std::string robot = Id("kitchen-02");
  std::string sid = "6f1e2d3c-4b5a-4968-8776-655443322110";
  auto t = Terminal({"robot", "shell", "attach", "-r", robot, "-s", sid});
  EXPECT_EQ(t->Wait(), 2);
  std::string want = "rpc error: code = NotFound desc = session " + sid + " not found";
  EXPECT_NE(t->output().find("[INFO] Shell Input or Output exit: " + want), std::string::npos)
      << t->output();
  EXPECT_TRUE(t->output().ends_with(want + "\r\n")) << t->output();
  EXPECT_TRUE(e2e::SameAttributes(t->Attributes(), t->InitialAttributes()));
}

}  // namespace
