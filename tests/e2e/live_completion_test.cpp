// Completion of robot, tunnel and shell ids from the platform, typed into
// real shells (bash with and without the bash-completion package, zsh with
// compinit, fish) in tmux, against the sandbox and against a platform that
// is down or never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "sandbox.h"

namespace {

using Clock = std::chrono::steady_clock;

// One shell in a detached tmux session of its own server, typed into with
// send-keys and read with capture-pane.
class ShellInTmux {
 public:
  ShellInTmux(const std::string& shell, const e2e::Options& opts, const e2e::TempDir& dir)
      : socket_(dir.path() + "/tmux" + std::to_string(++count_) + ".sock"), opts_(opts) {
    std::string cmd;
    std::string setup;
    if (shell == "bash" || shell == "bash+package") {
      cmd = "bash --norc --noprofile";
      if (shell == "bash+package") setup = "source /usr/share/bash-completion/bash_completion; ";
      // One TAB lists the candidates whatever beginning they share; by
      // default the number of TABs that takes depends on the ids.
      setup += "bind 'set show-all-if-ambiguous on'; source <(quillmere-cli completion bash); PS1='READY> '";
    } else if (shell == "zsh") {
      cmd = "zsh -f";
      // The same for zsh: by default it lists nothing when the candidates
      // share a beginning that it can insert (two ids starting alike).
      setup = "autoload -U compinit; compinit -u; unsetopt list_ambiguous; "
              "source <(quillmere-cli completion zsh); PS1='READY> '";
    } else {
      cmd = "fish --no-config";
      setup = "quillmere-cli completion fish | source; function fish_prompt; echo -n 'READY> '; end";
    }
    Tmux({"-f", "/dev/null", "new-session", "-d", "-x", "220", "-y", "50", cmd});
    Type(setup);
    Key("Enter");
    Key("C-l");
    Await([](const std::string& s) { return s.rfind("READY>") == 0; }, "the prompt");
  }
  ~ShellInTmux() { Tmux({"kill-server"}); }

  void Type(const std::string& text) { Tmux({"send-keys", "-l", text}); }
  void Key(const std::string& key) { Tmux({"send-keys", key}); }
  std::string Screen() { return Tmux({"capture-pane", "-p"}); }

  // Waits until the screen satisfies ok; fails the test with the screen
  // after 20 s.
  std::string Await(const std::function<bool(const std::string&)>& ok, const std::string& what) {
    auto end = Clock::now() + std::chrono::seconds(20);
    std::string s;
    while (Clock::now() < end) {
      s = Screen();
      if (ok(s)) return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no " << what << " on the screen:\n" << s;
    return s;
  }
  std::string AwaitText(const std::string& text) {
    return Await([&](const std::string& s) { return s.find(text) != std::string::npos; }, "\"" + text + "\"");
  }

 private:
  std::string Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-S", socket_});
    auto r = e2e::Run("/usr/bin/tmux", args, opts_);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Each shell has a server of its own: one that is still going away
  // must not meet the next.
  static inline int count_ = 0;
  std::string socket_;
  e2e::Options opts_;
};

// The platform's answers must arrive by the deadline; a sanitizer build on
// a busy machine is given more time than a user's 1.5 s.
constexpr const char* kDeadlineVar = "QUILLMERE_COMPLETION_TIMEOUT_MS";

class LiveCompletion : public e2e::SandboxTest, public ::testing::WithParamInterface<std::string> {
 protected:
  LiveCompletion() { env_vars_[kDeadlineVar] = "30000"; }
  e2e::Options Opts() override {
    auto o = SandboxTest::Opts();
    e2e::PutCliOnPath(home_, o);
    o.env["TERM"] = "xterm";
    return o;
  }

  // The shortest prefix of id that no other robot of the fleet shares.
  std::string UniquePrefix(const std::string& id) {
    for (size_t n = 1; n <= id.size(); ++n) {
      bool shared = false;
      for (const auto& r : sb_.fleet(env_)) {
        std::string other = r.at("id");
        if (other != id && other.compare(0, n, id, 0, n) == 0) shared = true;
      }
      if (!shared) return id.substr(0, n);
    }
    return id;
  }

  bool Describes() const { return GetParam() == "zsh" || GetParam() == "fish"; }
};

TEST_P(LiveCompletion, OffersTheFleetTheirTunnelsAndSessions) {
  std::string kitchen = Id("kitchen-02");
  std::string lobby = Id("lobby-01");
  auto opts = Opts();
  {
    // Every robot of the gateway, by id, with its name where the shell
    // shows descriptions.
    ShellInTmux sh(GetParam(), opts, home_);
    sh.Type("quillmere-cli robot ping -r ");
    sh.Key("Tab");
    auto s = sh.Await([&](const std::string& s) {
      return s.find(kitchen) != std::string::npos && s.find(lobby) != std::string::npos;
    }, "robot list");
    if (Describes()) {
      EXPECT_NE(s.find("kitchen-02"), std::string::npos) << s;
    }
  }
  {
    // A unique beginning becomes the whole id.
    ShellInTmux sh(GetParam(), opts, home_);
    sh.Type("quillmere-cli robot ping -r " + UniquePrefix(kitchen));
    sh.Key("Tab");
    sh.AwaitText("READY> quillmere-cli robot ping -r " + kitchen);
  }
  {
    // The value in the flag's own word: "--robot-id=<start>".
    ShellInTmux sh(GetParam(), opts, home_);
    sh.Type("quillmere-cli robot ping --robot-id=" + UniquePrefix(kitchen));
    sh.Key("Tab");
    sh.AwaitText("READY> quillmere-cli robot ping --robot-id=" + kitchen);
  }
  if (!Describes()) {
    // In bash, where the candidates replace the word, a robot's name finds
    // its id (zsh and fish keep to what starts with the word).
    ShellInTmux sh(GetParam(), opts, home_);
    sh.Type("quillmere-cli robot ping -r kitch");
    sh.Key("Tab");
    sh.AwaitText("READY> quillmere-cli robot ping -r " + kitchen);
  }
  {
    // The tunnels of the robot already named.
    ShellInTmux sh(GetParam(), opts, home_);
    sh.Type("quillmere-cli robot ping -r " + kitchen + " -t ");
    sh.Key("Tab");
    std::vector<std::string> tunnels;
    for (const auto& r : sb_.fleet(env_)) {
      if (r.at("id") == kitchen) {
        for (const auto& t : r.at("tunnels")) tunnels.push_back(t);
      }
    }
    ASSERT_FALSE(tunnels.empty());
    sh.Await([&](const std::string& s) {
      for (const auto& t : tunnels) {
        if (s.find(t) == std::string::npos) return false;
      }
      return true;
    }, "tunnel list");
  }
}

TEST_P(LiveCompletion, OffersTheSessionsOfTheRobot) {
  std::string robot = Id("lobby-01");
  // Two sessions left running with nobody attached.
  std::vector<std::string> sessions;
  for (int i = 0; i < 2; ++i) {
    e2e::PtyChild t(e2e::CliPath(), {"robot", "shell", "create", "-r", robot}, Opts());
    ASSERT_TRUE(t.WaitFor("[INFO] Attached to session ")) << t.output();
    ASSERT_TRUE(t.WaitFor("robot$ ")) << t.output();
    size_t at = t.output().find("[INFO] Attached to session ");
    sessions.push_back(t.output().substr(at + 27, 36));
    t.CloseWindow();
    t.Wait();
  }
  ShellInTmux sh(GetParam(), Opts(), home_);
  sh.Type("quillmere-cli robot -r " + robot + " shell attach -s ");
  sh.Key("Tab");
  sh.Await([&](const std::string& s) {
    for (const auto& id : sessions) {
      if (s.find(id) == std::string::npos) return false;
    }
    return true;
  }, "session list");
}

INSTANTIATE_TEST_SUITE_P(Shells, LiveCompletion,
                         ::testing::Values("bash", "bash+package", "zsh", "fish"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n == "bash+package" ? std::string("bashWithPackage") : n;
                         });

// The platform's answers are kept for a minute: the second TAB asks nothing.
class LiveCompletionCache : public e2e::SandboxTest {
 protected:
  LiveCompletionCache() { env_vars_[kDeadlineVar] = "30000"; }
};

TEST_F(LiveCompletionCache, SecondAskIsAnsweredFromTheCache) {
  // The request trace stays out of what the shell shows.
  env_vars_["QUILLMERE_DEBUG"] = "api";
  auto first = Run({"__complete", "robot", "ping", "-r", ""});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_NE(first.out.find(Id("kitchen-02") + "\tkitchen-02\n"), std::string::npos) << first.out;
  auto asked = sb_.Requests();
  EXPECT_FALSE(asked.empty());
  auto second = Run({"__complete", "robot", "ping", "-r", ""});
  EXPECT_EQ(second.out, first.out);
  EXPECT_TRUE(sb_.Requests().empty());
  // Another robot's sessions, another entry.
  Run({"__complete", "robot", "-r", Id("lobby-01"), "shell", "close", "-s", ""});
  EXPECT_FALSE(sb_.Requests().empty());
  struct stat st;
  std::string dir = home_.path() + "/.cache/quillmere-cli";
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Tunnels are kept per robot: asking for a second robot right after the
// first gives the second's, not what was kept for the first.
TEST_F(LiveCompletionCache, EachRobotHasItsOwnTunnels) {
  std::vector<std::pair<std::string, std::vector<std::string>>> robots;
  for (const auto& r : sb_.fleet(env_)) {
    if (r.value("on_gateway", false) && !r.at("tunnels").empty()) {
      robots.push_back({r.at("id"), r.at("tunnels").get<std::vector<std::string>>()});
    }
  }
  ASSERT_GE(robots.size(), 2u);
  ASSERT_NE(robots[0].second, robots[1].second);
  for (int round = 0; round < 2; ++round) {  // the second round from the cache
    for (size_t i = 0; i < 2; ++i) {
      auto r = Run({"__complete", "robot", "ping", "-r", robots[i].first, "-t", ""});
      ASSERT_EQ(r.status, 0) << r.err;
      for (const auto& t : robots[i].second) EXPECT_NE(r.out.find(t), std::string::npos) << r.out;
      for (const auto& t : robots[1 - i].second) {
        if (std::find(robots[i].second.begin(), robots[i].second.end(), t) == robots[i].second.end()) {
          EXPECT_EQ(r.out.find(t), std::string::npos) << r.out;
        }
      }
    }
  }
}

// Names come from the platform: one holding line breaks, tabs or escape
// sequences must not add candidates, split a line or reach the shell raw.
TEST_F(LiveCompletionCache, HostileNamesStayOneDescription) {
  sb_.SetFaults({{"faults",
                  {{{"method", "/robot_api_server.RobotApiServer/GetRobotInfos"},
                    {"answer_value", "evil\nrm -rf ~\t\x1b]0;owned\x07"}}}}});
  auto r = Run({"__complete", "robot", "ping", "-r", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string kitchen = Id("kitchen-02");
  EXPECT_NE(r.out.find(kitchen + "\tevil rm -rf ~  ]0;owned \n"), std::string::npos) << r.out;
  size_t lines = 0, robots = 0;
  for (char c : r.out) lines += c == '\n';
  for (const auto& robot : sb_.fleet(env_)) robots += robot.value("on_gateway", false);
  EXPECT_EQ(lines, robots + 1) << r.out;  // one per robot on the gateway, and the directive
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// A platform that is down, or that takes connections and never answers:
// nothing offered, nothing printed, and the shell gets its prompt back by
// the deadline.
class LiveCompletionOffline : public e2e::HomeTest {
 protected:
  LiveCompletionOffline() {
    // Listening, never accepting: the handshake waits forever.
    silent_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(silent_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(silent_, 16), 0);
    socklen_t len = sizeof a;
    getsockname(silent_, reinterpret_cast<sockaddr*>(&a), &len);
    int silent_port = ntohs(a.sin_port);
    // Bound and closed again: nothing listens there.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&b), sizeof b);
    len = sizeof b;
    getsockname(s, reinterpret_cast<sockaddr*>(&b), &len);
    int down_port = ntohs(b.sin_port);
    close(s);
    std::string yaml = "ca_bundle: " + e2e::SharedSandbox().state() + "/ca.pem\nenvironments:\n";
    auto env = [](const std::string& name, int port) {
      std::string out = "  " + name + ":\n";
      for (const char* k : {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server",
                            "customer_api_server"}) {
        out += std::string("    ") + k + ": 127.0.0.1:" + std::to_string(port) + "\n";
      }
      return out;
    };
    yaml += env("TESTING", down_port) + env("QA", silent_port);
    env_vars_["QUILLMERE_DEPLOYMENT"] = home_.Write("deployment.yaml", yaml);
  }
  ~LiveCompletionOffline() override { close(silent_); }

  e2e::Options For(const std::string& env) {
    home_.Write(".config/quillmere-cli/env.yaml", "env: " + env + "\n");
    return Opts();
  }

  int silent_ = -1;
};

TEST_F(LiveCompletionOffline, NothingOfferedNothingPrinted) {
  struct Case {
    std::string env;
    std::vector<std::string> words;
    std::string deadline_ms;  // "": the default
  };
  const Case cases[] = {
      {"TESTING", {"__complete", "robot", "ping", "-r", ""}, ""},
      {"QA", {"__complete", "robot", "ping", "-r", ""}, ""},
      {"QA", {"__complete", "robot", "-r", "x", "shell", "attach", "-s", ""}, ""},
      {"QA", {"__complete", "s3", "put", "--s3ServerKey", ""}, ""},
      {"STAGING1", {"__complete", "robot", "ping", "-r", ""}, ""},  // not in the settings
      // A short deadline fires against the silent server; were it read as
      // seconds, the wait would outlast the bound below by far.
      {"QA", {"__complete", "robot", "ping", "-r", ""}, "200"},
  };
  for (const auto& c : cases) {
    auto start = Clock::now();
    auto o = For(c.env);
    if (!c.deadline_ms.empty()) o.env[kDeadlineVar] = c.deadline_ms;
    auto r = Run(c.words, o);
    auto took = Clock::now() - start;
    EXPECT_EQ(r.status, 0) << c.env;
    EXPECT_EQ(r.out, ":4\n") << c.env;
    EXPECT_EQ(r.err, "") << c.env;
    // The deadline is 1.5 s; a sanitizer build on a busy machine needs some
    // seconds more to start, nothing like the call's own unbounded wait.
    EXPECT_LT(took, std::chrono::seconds(10)) << c.env;
  }
  // Nothing was kept: the next TAB asks again once the platform is back.
  EXPECT_NE(access((home_.path() + "/.cache/quillmere-cli").c_str(), F_OK), 0);
}

class LiveCompletionOfflineShell : public LiveCompletionOffline,
                                   public ::testing::WithParamInterface<std::string> {};

TEST_P(LiveCompletionOfflineShell, TabReturnsWithNothing) {
  auto o = For("QA");
  e2e::PutCliOnPath(home_, o);
  o.env["TERM"] = "xterm";
  ShellInTmux sh(GetParam(), o, home_);
  sh.Type("quillmere-cli robot ping -r ");
  sh.Key("Tab");
  sh.Type("Z");  // read by the shell once the completion has returned
  auto s = sh.AwaitText("READY> quillmere-cli robot ping -r Z");
  // Only the prompt line: no message, no file names.
  EXPECT_EQ(s.substr(0, s.find_last_not_of('\n') + 1), "READY> quillmere-cli robot ping -r Z") << s;
}

INSTANTIATE_TEST_SUITE_P(Shells, LiveCompletionOfflineShell, ::testing::Values("bash", "zsh", "fish"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
