// Hostile input and hostile servers: text that cannot travel, documents and
// answers built to exhaust the tool, files that are not files. Each ends in a
// clear error (or the command's own failure path), with nothing sent that
// should not be.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

#include "sandbox.h"

namespace {

using nlohmann::json;

// A TCP relay in front of a server that can go silent: from then on it
// swallows what either side sends and forwards nothing, as a peer that died
// without closing its connection would.
class SilentRelay {
 public:
  explicit SilentRelay(int upstream_port) : upstream_(upstream_port) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 8);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SilentRelay() {
    stop_ = true;
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  int port() const { return port_; }
  void Silence() { silent_ = true; }

 private:
  void Serve() {
    std::vector<std::thread> pumps;
    while (!stop_) {
      int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      int u = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(upstream_));
      connect(u, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pumps.emplace_back([this, c, u] { Pump(c, u); });
    }
    for (auto& t : pumps) t.join();
  }
  void Pump(int c, int u) {
    char buf[16384];
    while (!stop_) {
      pollfd fds[2] = {{c, POLLIN, 0}, {u, POLLIN, 0}};
      if (poll(fds, 2, 100) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) {
          close(c);
          close(u);
          return;
        }
        if (!silent_) (void)!write(i == 0 ? u : c, buf, static_cast<size_t>(n));
      }
    }
    close(c);
    close(u);
  }
  int upstream_, listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false}, silent_{false};
  std::thread thread_;
};

class Hostile : public e2e::SandboxTest {
 protected:
  Hostile() { cwd_ = home_.path(); }
};

TEST_F(Hostile, MetadataTextThatGrpcCannotCarryIsRefusedNamingTheFlag) {
  std::string id = Id("lobby-01");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"robot", "ping", "-r", "机器人"},
       "invalid argument \"机器人\" for \"-r, --robot-id\" flag: "},
      {{"robot", "ping", "-r", "a\nb"}, "invalid argument \"a\\nb\" for \"-r, --robot-id\" flag: "},
      {{"robot", "get-current-map", "-r", id, "-t", "x\xc3\xbf"},
       "invalid argument \"xÿ\" for \"-t, --tunnel-id\" flag: "},
      {{"robot", "shell", "list", "-r", id, "-t", "\x7f"},
       "invalid argument \"\\x7f\" for \"-t, --tunnel-id\" flag: "},
      {{"robot", "shell", "close", "-r", "\xff", "-s", id},
       "invalid argument \"\\xff\" for \"-r, --robot-id\" flag: "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 2) << c.args[3] << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_TRUE(sb_.Requests().empty()) << "nothing is sent";
  }
  // Printable ASCII, spaces included, still goes out as typed.
  Run({"robot", "ping", "-r", id, "-t", "a b~"});
  auto reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["metadata"], (json{{"hostname", id}, {"tunnel", "a b~"}}));
}

// A stored value is whatever the service answers. One that nests without end
// or holds a number beyond the double range takes the value's failure path,
// after the lines already printed, and the command goes on.
TEST_F(Hostile, StoredValuesATreeCannotHoldTakeTheValueFailurePath) {
  home_.Write("v.yaml", "a: 1\n");
  auto r = Run({"config", "label", "create", "-n", "deep", "-p", "v.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string label = r.out.substr(r.out.find("labelId:  ") + 10, 36);
  std::string robot = Id("lobby-01");
  r = Run({"config", "robot-value", "create", "-r", robot, "-p", "v.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::pair<std::string, std::string> values[] = {
      {std::string(100000, '[') + std::string(100000, ']'), "exceeded max depth"},
      {"{\"a\":1e400}", "json: cannot unmarshal number 1e400 into Go value of type float64"},
  };
  for (const auto& [value, err] : values) {
    sb_.SetFaults(json{{"faults",
                        {{{"method", "/config_manage.ConfigManageService/GetLabelValue"}, {"answer_value", value}},
                         {{"method", "/config_manage.ConfigManageService/GetRobotValue"},
                          {"answer_value", value}}}}});
    r = Run({"config", "label", "get", "-l", label});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("LabelName:  deep\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - err.size() - 21), "Value change fail:  " + err + "\n");

    r = Run({"config", "robot-value", "get", "-r", robot});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Value change fail: " + err + "\nBind Labels: \n"), std::string::npos) << r.out;
  }
}

// A login answer nested without end fails the login with a clear error.
TEST_F(Hostile, ADeeplyNestedLoginAnswerFailsTheLogin) {
  home_.Write("run/.keep", "");
  auto o = sb_.For(home_);
  o.env["XDG_RUNTIME_DIR"] = home_.path() + "/run";
  sb_.SetFaults(json{{"http", {{{"path", "/self-service/login"}, {"status", 200},
                                {"body", "{\"session\":" + std::string(100000, '[') + std::string(100000, ']') + "}"}}}}});
  auto r = e2e::Cli({"auth", "password", "-i", "ada@example.test", "-p", "correct-horse"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "identity service login: exceeded max depth\n");
  EXPECT_FALSE(home_.Exists("run/quillmere-cli.credentials"));
}

// Value documents that alias themselves or are not UTF-8 are refused before
// anything is sent.
TEST_F(Hostile, ValueDocumentsThatCannotBeSentAsWrittenAreRefused) {
  struct Case {
    std::string yaml, err;
  };
  const Case cases[] = {
      {"a: &x [*x]\n", "yaml: exceeded max depth of 1000\n"},
      {"a: &x\n  b: *x\n", "yaml: exceeded max depth of 1000\n"},
      {"name: caf\xe9\n", "yaml: incomplete UTF-8 octet sequence\n"},
  };
  for (const auto& c : cases) {
    home_.Write("v.yaml", c.yaml);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"config", "label", "create", "-n", "x", "-p", "v.yaml"},
          std::vector<std::string>{"config", "robot-value", "create", "-r", Id("lobby-01"), "-p", "v.yaml"}}) {
      auto r = Run(args);
      EXPECT_EQ(r.status, 2) << args[1];
      EXPECT_EQ(r.err, c.err) << args[1];
      EXPECT_TRUE(sb_.Requests().empty()) << args[1];
    }
  }
}

// A token holding a line break would go out as two headers: refused when a
// login hands it over, and when it is loaded from the credentials file.
TEST_F(Hostile, TokensWithLineBreaksAreNeitherStoredNorSent) {
  home_.Write("run/.keep", "");
  auto o = sb_.For(home_);
  o.env["XDG_RUNTIME_DIR"] = home_.path() + "/run";
  sb_.SetFaults(json{{"http", {{{"path", "/self-service/login"}, {"status", 200},
                                {"body", {{"session_token", "abc\r\nX-Evil: 1"}, {"session", json::object()}}}}}}});
  auto r = e2e::Cli({"auth", "password", "-i", "ada@example.test", "-p", "correct-horse"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "identity service login: the session token holds a line break\n");
  EXPECT_FALSE(home_.Exists("run/quillmere-cli.credentials"));
  sb_.ClearFaults();

  for (const char* stored : {R"({"TokenType":0,"Token":"abc\r\nX-Evil: 1"})", R"({"TokenType":1,"Token":"a\nb"})"}) {
    home_.Write("run/quillmere-cli.credentials", stored, 0600);
    sb_.Requests();
    r = e2e::Cli({"auth", "whoami"}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "invalid token\n");
    EXPECT_TRUE(sb_.Requests().empty()) << "nothing is sent";
  }
}

// The password given on the command line is gone from the process's
// arguments, which any local user can read, while the login is under way.
TEST_F(Hostile, ThePasswordIsOverwrittenInTheProcessArguments) {
  home_.Write("run/.keep", "");
  auto o = sb_.For(home_);
  o.env["XDG_RUNTIME_DIR"] = home_.path() + "/run";
  sb_.SetFaults(json{{"http", {{{"path", "/self-service/login/api"}, {"delay_ms", 30000},
                                {"status", 503}, {"body", "slow"}}}}});
  const std::vector<std::string> forms[] = {
      {"-p", "s3cret-pw"}, {"--password=s3cret-pw"}, {"-ps3cret-pw"}, {"--password", "s3cret-pw"}};
  for (const auto& form : forms) {
    std::vector<std::string> args = {"auth", "password", "-i", "scrub@example.test"};
    args.insert(args.end(), form.begin(), form.end());
    e2e::Child child(e2e::CliPath(), args, o);
    auto cmdline = [&] {
      std::ifstream in("/proc/" + std::to_string(child.pid()) + "/cmdline");
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The arguments as the process shows them, once it has parsed them.
    std::string seen;
    for (int i = 0; i < 500; ++i) {
      seen = cmdline();
      if (seen.find("scrub@example.test") != std::string::npos && seen.find("s3cret") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seen.find("s3cret"), std::string::npos) << form[0];
    EXPECT_NE(seen.find(std::string("scrub@example.test\0", 19)), std::string::npos) << seen;
    EXPECT_NE(seen.find("xxxxxxxxx"), std::string::npos) << seen;
    child.Signal(SIGTERM);
    child.Wait();
  }
}

// Deployment settings, env.yaml and the CA bundle that are not small regular
// files fail with a read error naming the path, without waiting on a FIFO or
// reading a device without end.
TEST_F(Hostile, SettingsFilesThatAreNotFilesAreReadErrors) {
  std::string fifo = home_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = home_.path() + "/folder";
  home_.Write("folder/.keep", "");
  std::string big = home_.Write("big.yaml", "");
  ASSERT_EQ(truncate(big.c_str(), (64 << 20) + 1), 0);

  struct Case {
    std::string deployment, err;
  };
  const Case cases[] = {
      {folder, "deployment settings " + folder + ": read " + folder + ": is a directory\n"},
      {fifo, "deployment settings " + fifo + ": read " + fifo + ": not a regular file\n"},
      {"/dev/zero", "deployment settings /dev/zero: read /dev/zero: not a regular file\n"},
      {big, "deployment settings " + big + ": read " + big + ": file too large\n"},
  };
  for (const auto& c : cases) {
    auto o = sb_.For(home_);
    o.env["QUILLMERE_DEPLOYMENT"] = c.deployment;
    auto r = e2e::Cli({"robot", "ping", "-r", Id("lobby-01")}, o);
    EXPECT_EQ(r.status, 2) << c.deployment;
    EXPECT_EQ(r.err, c.err);
  }

  // The CA bundle named by the settings.
  for (const std::string& ca : {folder, fifo, std::string("/dev/zero")}) {
    std::string d = home_.Write("d.yaml", "ca_bundle: " + ca + "\nenvironments:\n  TESTING:\n    tunnel_gateway: localhost:" +
                                              std::to_string(sb_.port("TESTING")) + "\n");
    auto o = sb_.For(home_);
    o.env["QUILLMERE_DEPLOYMENT"] = d;
    auto r = e2e::Cli({"robot", "ping", "-r", Id("lobby-01")}, o);
    EXPECT_EQ(r.status, 2) << ca;
    std::string why = ca == folder ? ": is a directory" : ": not a regular file";
    EXPECT_NE(r.err.find("net.crt err: read " + ca + why), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), "read " + ca + why + "\n");
  }

  // env.yaml.
  for (const std::string& what : {std::string("folder"), std::string("fifo")}) {
    e2e::TempDir home;
    std::string env = home.path() + "/.config/quillmere-cli/env.yaml";
    home.Write(".config/quillmere-cli/.keep", "");
    if (what == "folder") {
      home.Write(".config/quillmere-cli/env.yaml/.keep", "");
    } else {
      ASSERT_EQ(mkfifo(env.c_str(), 0600), 0);
    }
    auto o = e2e::In(home);
    o.env["QUILLMERE_DEPLOYMENT"] = sb_.deployment();
    auto r = e2e::Cli({"env", "get"}, o);
    EXPECT_EQ(r.status, 2) << what;
    std::string why = what == "folder" ? ": is a directory" : ": not a regular file";
    EXPECT_NE(r.err.find("read " + env + why), std::string::npos) << r.err;
  }
}

// An answer larger than grpc_max_answer_bytes fails its call with a message
// naming the setting and the bound; one of exactly the bound passes. Each
// command's largest answer is found by raising the bound from 1 to the size
// each failure names; the call that then fails one byte under it is the
// case's: the gateway's list read as raw bytes, a typed call to a robot's
// service through the tunnel, a customer endpoint, the local OTA agent.
TEST_F(Hostile, AnAnswerOverTheBoundFailsNamingTheSetting) {
  struct Case {
    std::vector<std::string> args;
    std::string method;  // the call with the largest answer
    int failed_status;   // the ota commands log a failed call and end with 0
  };
  const Case cases[] = {
      {{"robots"}, "/robot_tunnel.RobotService/ListRobots", 2},
      {{"robots", "--print-methods"}, "/robot_tunnel.RobotService/ListRobots", 2},
      {{"robot", "get-current-map", "-r", Id("lobby-01")}, "/rosproxy.RobotProxy/GetCurMap", 2},
      {{"customer", "map", "list"}, "/manage_task_map.OperateMapServer/ListMap", 2},
      {{"ota", "install"}, "/robot_ota_server.RobotOtaServer/Install", 0},
  };
  // A failed install has an answer of a few bytes; a successful one has none.
  sb_.SetFaults(
      json::parse(R"({"faults": [{"method": "/robot_ota_server.RobotOtaServer/Install",
                                   "install_result": 1}]})"));
  const std::string settings =
      e2e::Slurp(sb_.deployment()) + "ota_agent: " + sb_.ota_agent() + "\n";
  auto run = [&](const std::vector<std::string>& args, long bound) {
    auto o = Opts();
    o.env["QUILLMERE_DEPLOYMENT"] =
        home_.Write("d.yaml", settings + "grpc_max_answer_bytes: " + std::to_string(bound) + "\n");
    return e2e::Cli(args, o);
  };
  const std::regex over(
      "rpc error: code = ResourceExhausted desc = the answer of ([0-9]+) bytes is larger than the "
      "deployment setting grpc_max_answer_bytes allows \\(([0-9]+) bytes\\)");
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += (name.empty() ? "" : " ") + a;
    long largest = 0;
    for (long bound = 1;;) {
      auto r = run(c.args, bound);
      std::smatch m;
      if (!std::regex_search(r.err, m, over)) break;
      EXPECT_EQ(std::stol(m[2]), bound) << name;
      ASSERT_GT(std::stol(m[1]), bound) << name;
      bound = largest = std::stol(m[1]);
    }
    ASSERT_GT(largest, 1) << name << ": the largest answer is larger than a byte";
    sb_.Requests();
    auto r = run(c.args, largest - 1);
    EXPECT_EQ(r.status, c.failed_status) << name << ": " << r.err;
    EXPECT_NE(r.err.find("rpc error: code = ResourceExhausted desc = the answer of " +
                         std::to_string(largest) +
                         " bytes is larger than the deployment setting grpc_max_answer_bytes "
                         "allows (" + std::to_string(largest - 1) + " bytes)"),
              std::string::npos)
        << name << ": " << r.err;
    EXPECT_EQ(r.out, "") << name;
    auto reqs = sb_.Requests();
    ASSERT_FALSE(reqs.empty()) << name;
    EXPECT_EQ(reqs.back()["method"], c.method) << name;
    r = run(c.args, largest);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err.find("grpc_max_answer_bytes"), std::string::npos) << name << ": " << r.err;
  }

  // A bound that is not a whole number of bytes gRPC can take is a bad
  // setting, named with its file.
  for (const char* value : {"0", "-1", "2147483648", "64MiB"}) {
    auto o = Opts();
    std::string file =
        home_.Write("d.yaml", settings + "grpc_max_answer_bytes: " + std::string(value) + "\n");
    o.env["QUILLMERE_DEPLOYMENT"] = file;
    int line = static_cast<int>(std::count(settings.begin(), settings.end(), '\n')) + 1;
    auto r = e2e::Cli({"robots"}, o);
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_EQ(r.err, "deployment settings " + file + ": line " + std::to_string(line) +
                         ": grpc_max_answer_bytes must be a whole number of bytes from 1 to "
                         "2147483647\n")
        << value;
    EXPECT_EQ(r.out, "") << value;
  }
}

// Text from servers reaches a terminal with its control characters escaped,
// on standard output (a label's name) and standard error (an error message);
// to pipes it goes byte for byte. The remote shell's output stays raw.
TEST_F(Hostile, ServerTextCannotControlTheTerminal) {
  const std::string hostile = "\x1b]0;owned\a\x1b[2J\rfake\xc2\x9b" "1m\x7f";
  const std::string escaped = "\\x1b]0;owned\\a\\x1b[2J\\rfake\\u009b1m\\x7f";
  home_.Write("v.yaml", "a: 1\n");
  auto r = Run({"config", "label", "create", "-n", "t\tab-" + hostile, "-p", "v.yaml"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string label = r.out.substr(r.out.find("labelId:  ") + 10, 36);
  const json fault{{"faults", {{{"method", "/robot_ping.RobotPingService/Ping"}, {"code", 13},
                                {"message", hostile}}}}};
  sb_.SetFaults(fault);
  const std::vector<std::string> get{"config", "label", "get", "-l", label};
  const std::vector<std::string> ping{"robot", "ping", "-r", Id("lobby-01")};

  r = Run(get);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("LabelName:  t\tab-" + hostile + "\n"), std::string::npos) << r.out;
  r = Run(ping);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rpc error: code = Internal desc = " + hostile + "\n");

  auto o = sb_.For(home_);
  o.cwd = home_.path();
  for (const auto& args : {get, ping}) {
    e2e::PtyChild t(e2e::CliPath(), args, o);
    EXPECT_EQ(t.Wait(), args == get ? 0 : 2) << t.output();
    EXPECT_EQ(t.output().find('\x1b'), std::string::npos) << t.output();
    EXPECT_EQ(t.output().find('\a'), std::string::npos) << t.output();
    EXPECT_EQ(t.output().find("\rfake"), std::string::npos) << t.output();
    EXPECT_NE(t.output().find(escaped + "\r\n"), std::string::npos) << t.output();
  }

  e2e::PtyChild shell(e2e::CliPath(), {"robot", "shell", "create", "-r", Id("lobby-01")}, o);
  ASSERT_TRUE(shell.WaitFor("robot$ ")) << shell.output();
  shell.Write("printf '<\\033[1m%s\\033[0m>\\n' bold\r");
  EXPECT_TRUE(shell.WaitFor("<\x1b[1mbold\x1b[0m>")) << shell.output();
}

// A server that goes silent while a shell is attached ends the attachment
// once the connection's keep-alive gives up on it (30 s by default, 4 s
// here), with a clear error and the terminal restored.
TEST_F(Hostile, AServerGoneSilentEndsAnAttachedShell) {
  SilentRelay relay(sb_.port("TESTING"));
  std::string d = home_.Write("d.yaml", "ca_bundle: " + sb_.state() + "/ca.pem\nenvironments:\n  TESTING:\n"
                                        "    tunnel_gateway: localhost:" + std::to_string(relay.port()) + "\n"
                                        "timeouts:\n  keepalive_ms: 1000\n  keepalive_timeout_ms: 3000\n");
  auto o = sb_.For(home_);
  o.env["QUILLMERE_DEPLOYMENT"] = d;
  e2e::PtyChild t(e2e::CliPath(), {"robot", "shell", "create", "-r", Id("lobby-01")}, o);
  ASSERT_TRUE(t.WaitFor("robot$ ")) << t.output();
  relay.Silence();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(t.Wait(90000), 2) << t.output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_NE(t.output().find("[INFO] Shell Input or Output exit: rpc error: code = Unavailable desc = "),
            std::string::npos)
      << t.output();
  EXPECT_TRUE(e2e::SameAttributes(t.Attributes(), t.InitialAttributes()));
}

// A login against an identity service that accepts the connection and then
// says nothing fails in bounded time (30 s by default, 2 s here).
TEST_F(Hostile, ASilentIdentityServiceFailsTheLoginInBoundedTime) {
  home_.Write("run/.keep", "");
  auto o = sb_.For(home_);
  o.env["XDG_RUNTIME_DIR"] = home_.path() + "/run";
  o.env["QUILLMERE_DEPLOYMENT"] = home_.Write(
      "d.yaml", e2e::Slurp(sb_.deployment()) + "timeouts:\n  identity_stall_ms: 2000\n");
  sb_.SetFaults(json{{"http", {{{"path", "/self-service/login/api"}, {"delay_ms", 600000},
                                {"status", 200}, {"body", "{}"}}}}});
  // Standard error goes to a file: the harness stops reading a pipe that
  // stays silent this long.
  o.env["ERR_FILE"] = home_.path() + "/err";
  auto start = std::chrono::steady_clock::now();
  auto r = e2e::Run("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>\"$ERR_FILE\"", e2e::CliPath(), "auth",
                                "password", "-i", "ada@example.test", "-p", "correct-horse"},
                    o);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(90));
  EXPECT_EQ(r.status, 2);
  std::string err = home_.Read("err");
  EXPECT_EQ(err.rfind("Get \"https://localhost:", 0), 0u) << err;
  EXPECT_NE(err.find("/self-service/login/api\": Operation too slow"), std::string::npos) << err;
  EXPECT_FALSE(home_.Exists("run/quillmere-cli.credentials"));
}

}  // namespace
