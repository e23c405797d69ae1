// An operator's robot work against the sandbox: the robot list, queries of
// one robot, its record, ping, and how failures reach the user.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "sandbox.h"
#include "sandbox/certs.h"

namespace {

using nlohmann::json;

// Builds the text the robot list prints for its time stamps. The "+0000 UTC" ending is literal
// text in the format and holds because gmtime_r fills tm, whatever the machine's time zone. For
// 1765432100 the time of day comes out as 05:48:20.
std::string Utc(int64_t secs) {
  time_t t = secs;
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000 UTC", &tm);
  return buf;
}

class Robot : public e2e::SandboxTest {
 protected:
  // Reads the tunnel id from the sandbox's own fleet data, since expected texts can't hard-code
  // it. n counts from 0 and must lie within the robot's tunnel list, as the lookup does not check
  // it. A hostname the fleet lacks gives "".
  std::string Tunnel(const std::string& host, int n) {
    for (const auto& r : sb_.fleet("TESTING")) {
      if (r["hostname"] == host) return r["tunnels"][n];
    }
    return "";
  }
};

TEST_F(Robot, ListNamesRobotsAndShowsTunnels) {
  // The expected stamps are offsets from this base: tunnel 0 of lobby-01 is created at t0, its W
  // is t0 + 5 and its R t0 + 7, while bench-04 starts at t0 + 180. They must agree with the
  // sandbox's fleet data.
  const int64_t t0 = 1765432100;
  auto r = Run({"robots"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want =
      "Robot[lobby-01][" + Id("lobby-01") + "]:\n"
      "\tTunnel[" + Tunnel("lobby-01", 0) + "] 10.20.0.11:40122 [Create: " + Utc(t0) + " R@" +
      Utc(t0 + 7) + ",W@" + Utc(t0 + 5) + "]:\n"
      "\t\tService rosproxy.RobotProxy (Ver=1.0.0):\n"
      "\t\tService robot_pty.PtyService (Ver=1.0.0):\n"
      "\t\tService robot_ping.RobotPingService (Ver=1.0.0):\n"
      "\t\tService robot_config_manage.RobotConfigManageService (Ver=1.0.0):\n"
      "\t\tService robot_upload_data.RobotUploadDataService (Ver=1.0.0):\n"
      "\tTunnel[" + Tunnel("lobby-01", 1) + "] [fe80::1c2d:3eff:fe4f:5a6b%eth0]:40123 [Create: " +
      Utc(t0 + 60) + " R@" + Utc(t0 + 62) + ",W@" + Utc(t0 + 61) + "]:\n";
  // Compares just the head of the output, because the other robots follow lobby-01.
  EXPECT_EQ(r.out.substr(0, want.size()), want);
  // The IPv4-mapped peer prints dotted; the robot unknown to the API server
  // has empty brackets; a tunnel without services has no lines under it.
  EXPECT_NE(r.out.find("] 192.168.7.20:51000 [Create: "), std::string::npos) << r.out;
  std::string unknown = "Robot[][" + Id("bench-04") + "]:\n\tTunnel[" + Tunnel("bench-04", 0) +
                        "] [2001:db8::44]:443 [Create: " + Utc(t0 + 180) + " R@" + Utc(t0 + 182) +
                        ",W@" + Utc(t0 + 181) + "]:\n";
  // The match is against the end of the output, so it also fixes bench-04 as the last robot
  // listed.
  EXPECT_EQ(r.out.substr(r.out.size() - unknown.size()), unknown) << r.out;
  EXPECT_EQ(r.out.find("corridor-03"), std::string::npos) << "an offline robot is not listed";

  // The order matters: the names are fetched from the API server first, then the gateway is asked
  // for the robots and their tunnels.
  auto reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["method"], "/robot_api_server.RobotApiServer/GetRobotInfos");
  EXPECT_EQ(reqs[1]["method"], "/robot_tunnel.RobotService/ListRobots");
  EXPECT_EQ(reqs[1]["metadata"], json::object()) << "the list carries no routing metadata";
}

TEST_F(Robot, ListSimpleAndWithMethods) {
  auto r = Run({"robots", "--simple", "--print-methods"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --simple the tunnel lines go away, and --print-methods adds nothing to it. Comparing the
  // whole output also fixes the order of the robots.
  EXPECT_EQ(r.out, "Robot[lobby-01][" + Id("lobby-01") + "]:\nRobot[kitchen-02][" +
                       Id("kitchen-02") + "]:\nRobot[][" + Id("bench-04") + "]:\n");
  r = Run({"robots", "--print-methods"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected piece ends in an empty line, so it also fixes AttachSession as the service's last
  // method and the blank line after the list.
  EXPECT_NE(r.out.find("\t\tService robot_pty.PtyService (Ver=1.0.0):\n"
                       "\t\t\t/CreateSession(robot_pty.CreateSessionsRequest) "
                       "robot_pty.CreateSessionsResponse\n"
                       "\t\t\t/ListSessions(google.protobuf.Empty) robot_pty.ListSessionsResponse\n"
                       "\t\t\t/CloseSession(robot_pty.CloseSessionRequest) "
                       "robot_pty.CloseSessionResponse\n"
                       "\t\t\t/AttachSession(robot_pty.PtyMsg[S]) robot_pty.PtyMsg[S]\n\n"),
            std::string::npos)
      << r.out;
}

// Method names that are not UTF-8 make the gateway's answer undecodable,
// whether the method lists are printed or not.
TEST_F(Robot, AnAnswerThatDoesNotDecodeIsRefusedWithOrWithoutMethods) {
  // The fault sets no count of times, so it holds for all three runs below until ClearFaults.
  sb_.SetFaults(json::parse(
      R"({"faults": [{"method": "/robot_tunnel.RobotService/ListRobots", "invalid_utf8": true}]})"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"robots"}, {"robots", "--print-methods"}, {"robots", "--simple"}}) {
    auto r = Run(args);
    EXPECT_EQ(r.status, 2) << args.back();
    // The fault gives no status code or message, so this text is the client side's own verdict on
    // an answer it could not decode.
    EXPECT_EQ(r.err, "rpc error: code = Unimplemented desc = No message returned for unary request\n")
        << args.back();
    EXPECT_EQ(r.out, "") << args.back();
  }
  // A plain run must work again once the fault is gone, which ties the refusals above to the
  // undecodable answer.
  sb_.ClearFaults();
  auto r = Run({"robots"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, "");
}

TEST_F(Robot, QueriesPrintTheAnswerAndRouteByRobotAndTunnel) {
  std::string id = Id("lobby-01");
  struct Case {
    std::string cmd, method, out;
  };
  // The task ids in the answers are built from the robot id's first 8 characters, so the expected
  // texts are derived from id and not written out.
  const Case cases[] = {
      {"get-current-map", "/rosproxy.RobotProxy/GetCurMap", "MapInfo:{map_id:12 map_id_str:\"map-12\"}\n"},
      {"get-built-map", "/rosproxy.RobotProxy/GetBuildMap",
       "map:{map:\"/opt/fernhold/data/resource/map/12/usemap.pgm\" resolution:0.05 "
       "origin:-12.5 origin:-8.25 origin:0}\n"},
      {"get-current-path", "/rosproxy.RobotProxy/GetCurPath",
       "taskDesc:{id:\"task-" + id.substr(0, 8) + "\" name:\"nightly clean lobby-01\" cron_id:7}\n"},
      {"cancel-all-tasks", "/rosproxy.RobotProxy/CancelAllTask",
       "taskDesc:{id:\"task-" + id.substr(0, 8) + "\" name:\"nightly clean lobby-01\" cron_id:7} "
       "taskIdInfo:{task_id:\"task-" + id.substr(0, 8) + "\" map_id:12 map_id_str:\"map-12\"}\n"},
  };
  for (const auto& c : cases) {
    auto r = Run({"robot", c.cmd, "-r", id});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.cmd;
    auto reqs = sb_.Requests();
    // Holds on each pass because Requests hands back what arrived since it was last called.
    // Skipping the call in one pass would leave two requests for the next.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["method"], c.method);
    // Comparing the whole object proves that no tunnel key was sent, not even an empty one. The
    // outer parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(reqs[0]["metadata"], (json{{"hostname", id}})) << "no tunnel key when empty";
  }
  std::string tunnel = Tunnel("lobby-01", 1);
  // Here the flags stand before the subcommand, where the loop above puts them after it; both
  // orders must parse.
  auto r = Run({"robot", "-r", id, "-t", tunnel, "get-current-map"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sb_.Requests()[0]["metadata"], (json{{"hostname", id}, {"tunnel", tunnel}}));
}

TEST_F(Robot, LiftConfigNeverShowsTheSecret) {
  auto r = Run({"robot", "get-lift-config", "--robot-id", Id("kitchen-02")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Checked apart from the full text below, so that a leak is still caught if someone changes the
  // expected format.
  EXPECT_EQ(r.out.find("sandbox-lift-secret"), std::string::npos) << r.out;
  // The mask is six asterisks although the text searched for above has 19 characters, so the
  // output does not give away the secret's length.
  EXPECT_EQ(r.out,
            "id:WANGLONG config:{wl_robot_id:\"wl-kitchen-02\" wl_project_id:\"proj-0042\" "
            "wl_app_secret:\"******\" wl_url:\"https://lift.example.test/api\" "
            "wl_appid:\"app-17\" wl_appcode:\"code-99\"}\n");
}

TEST_F(Robot, RobotIdIsSentAsTyped) {
  std::string upper = Id("lobby-01");
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  auto r = Run({"robot", "get-current-map", "-r", upper});
  // The command neither lowers the case nor rejects the id. It is the lookup behind the gateway
  // that fails, and the error repeats the id in upper case.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rpc error: code = NotFound desc = robot " + upper + " not found\n");
  EXPECT_EQ(sb_.Requests()[0]["metadata"]["hostname"], upper);
}

TEST_F(Robot, GetRobotInfoAsksTheApiServer) {
  // corridor-03 is offline and missing from the robot list, yet its record can be read, since this
  // call does not go through the robot's tunnel. The -t value is accepted and sent nowhere, as the
  // empty metadata below shows.
  auto r = Run({"robot", "get-robot-info", "-r", Id("corridor-03"), "-t", "ignored"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "robotInfos:{RobotId:\"" + Id("corridor-03") +
                       "\" Name:\"corridor-03\" ProductType:\"service-robot\"}\n");
  auto reqs = sb_.Requests();
  EXPECT_EQ(reqs[0]["metadata"], json::object());
  EXPECT_EQ(reqs[0]["request"], (json{{"robotIds", {Id("corridor-03")}}}));
  // Unlike the queries routed to a robot, which fail with NotFound, an unknown id here is a
  // successful answer with no records.
  r = Run({"robot", "get-robot-info", "-r", "nobody"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\n") << "no records print an empty line";
}

TEST_F(Robot, PingLogsTheRoundTrip) {
  auto r = Run({"robot", "ping", "-r", Id("lobby-01")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The elapsed time and the source line number vary, so just the fixed text on both sides of them
  // is matched. The result is a log line on standard error, and standard output stays empty.
  EXPECT_NE(r.err.find(" [INFO] ping success, time cost: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("s src/cmd/robot/robot_rpc.cpp:"), std::string::npos) << r.err;
  EXPECT_EQ(sb_.Requests()[0]["request"], (json{{"data", "aGVsbG8="}}));
  // The extra pair of braces makes "faults" an array holding one object; with one pair fewer, the
  // JSON library would build a plain object.
  sb_.SetFaults({{"faults", {{{"method", "/robot_ping.RobotPingService/Ping"}, {"echo_extra", "!"}}}}});
  r = Run({"robot", "ping", "-r", Id("lobby-01")});
  EXPECT_EQ(r.status, 0) << "a wrong echo is not a failure";
  EXPECT_NE(r.err.find(" [INFO] ping failed, time cost: "), std::string::npos) << r.err;
}

TEST_F(Robot, FailuresEndTheCommandWithTheirText) {
  std::string offline = Id("lobby-01");
  // One setting serves both runs: the offline entry hits the query routed to lobby-01, and the
  // scripted code 7 hits the listing, where it must show as PermissionDenied.
  sb_.SetFaults({{"offline", {offline}},
                 {"faults",
                  {{{"method", "/robot_tunnel.RobotService/ListRobots"},
                    {"code", 7},
                    {"message", "not allowed"}}}}});
  auto r = Run({"robot", "get-current-path", "-r", offline});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "rpc error: code = Unavailable desc = robot " + offline +
                       " is offline: no tunnel connected\n");
  r = Run({"robots"});
  EXPECT_EQ(r.status, 2);
  // The names are fetched before the listing fails, yet nothing may be printed from a
  // half-finished command.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "rpc error: code = PermissionDenied desc = not allowed\n");
}

TEST_F(Robot, EveryStatusCodeIsShownByItsName) {
  // gRPC defines codes 0 to 16. 0 is left out because it means success; 17 and 31 lie outside the
  // range and must fall back to "Code(n)".
  const std::pair<int, const char*> codes[] = {
      {1, "Canceled"},          {2, "Unknown"},           {3, "InvalidArgument"},
      {4, "DeadlineExceeded"},  {5, "NotFound"},          {6, "AlreadyExists"},
      {7, "PermissionDenied"},  {8, "ResourceExhausted"}, {9, "FailedPrecondition"},
      {10, "Aborted"},          {11, "OutOfRange"},       {12, "Unimplemented"},
      {13, "Internal"},         {14, "Unavailable"},      {15, "DataLoss"},
      {16, "Unauthenticated"},  {17, "Code(17)"},         {31, "Code(31)"},
  };
  for (const auto& [code, name] : codes) {
    // The code is part of the message, so output left from another pass can't match: 5 must give
    // "code = NotFound desc = scripted failure 5".
    std::string message = "scripted failure " + std::to_string(code);
    sb_.SetFaults({{"faults", {{{"method", "/robot_tunnel.RobotService/ListRobots"},
                                {"code", code},
                                {"message", message}}}}});
    auto r = Run({"robots"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, std::string("rpc error: code = ") + name + " desc = " + message + "\n");
  }
}

TEST_F(Robot, NoEnvironmentOrCaBundle) {
  e2e::TempDir home;
  auto o = sb_.For(home);
  // Takes away the environment settings that For put into this home. The second call to For below
  // brings them back for the cases about the CA bundle.
  std::remove((home.path() + "/.config/quillmere-cli/env.yaml").c_str());
  auto r = e2e::Cli({"robots"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "config 信息未配置，请输入 quillmere-cli env setup，完成初始化配置\n");

  o = sb_.For(home);
  o.env["QUILLMERE_DEPLOYMENT"] =
      home.Write("d.yaml", "ca_bundle: " + home.path() + "/none.pem\nenvironments:\n  TESTING:\n"
                 "    tunnel_gateway: localhost:" + std::to_string(sb_.port("TESTING")) + "\n");
  r = e2e::Cli({"robot", "ping", "-r", Id("lobby-01")}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(" [INFO] net.crt err: open " + home.path() +
                       "/none.pem: no such file or directory src/cli/connect.cpp:"),
            std::string::npos)
      << r.err;
  // Standard error holds a log line and then the error itself, and this compares all that follows
  // the first newline. Without a newline, npos + 1 wraps to 0 and the whole text is compared,
  // which then fails.
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
            "open " + home.path() + "/none.pem: no such file or directory\n");
  EXPECT_TRUE(sb_.Requests().empty()) << "nothing was sent";

  home.Write("garbage.pem", "not a certificate\n");
  // This bundle can be opened but holds no certificate, which gives a different error from the
  // missing file. The deployment names no environments, and the bundle is still what gets
  // reported.
  o.env["QUILLMERE_DEPLOYMENT"] = home.Write(
      "d.yaml", "ca_bundle: " + home.path() + "/garbage.pem\n");
  r = e2e::Cli({"robots"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "credentials: failed to append certificates\n");
}

TEST_F(Robot, ACertificateFromAnotherAuthorityFailsAtTheFirstCall) {
  e2e::TempDir home;
  auto o = sb_.For(home);
  std::string other = home.Write("other-ca.pem", sandbox::MakeCa("someone else").cert);
  // Starts from the sandbox's real deployment and swaps just the ca_bundle value, so the addresses
  // stay right and trust is the one thing that differs. The replaced length stops before the
  // newline, which keeps the next setting on its own line.
  std::ifstream in(sb_.deployment());
  std::stringstream deploy;
  deploy << in.rdbuf();
  std::string text = deploy.str();
  auto at = text.find("ca_bundle: ");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, text.find('\n', at) - at, "ca_bundle: " + other);
  o.env["QUILLMERE_DEPLOYMENT"] = home.Write("d.yaml", text);
  auto r = e2e::Cli({"robot", "get-current-map", "-r", Id("lobby-01")}, o);
  EXPECT_EQ(r.status, 2);
  // rfind with position 0 is a "starts with" test; the words after "desc = " come from the
  // connection attempt and are left open.
  EXPECT_EQ(r.err.rfind("rpc error: code = Unavailable desc = ", 0), 0u) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(sb_.Requests().empty()) << "the handshake failed before any request";
}

TEST_F(Robot, AServerThatIsDownIsReportedByTheFirstCall) {
  e2e::TempDir home;
  auto o = sb_.For(home);
  // The CA bundle is the sandbox's valid one, so loading it succeeds and the failure comes from
  // connecting to port 1, where no server is expected.
  o.env["QUILLMERE_DEPLOYMENT"] = home.Write(
      "d.yaml", "ca_bundle: " + sb_.state() + "/ca.pem\nenvironments:\n  TESTING:\n"
                "    tunnel_gateway: localhost:1\n    api_server: localhost:1\n");
  auto r = e2e::Cli({"robot", "get-current-map", "-r", Id("lobby-01")}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("rpc error: code = Unavailable desc = ", 0), 0u) << r.err;
}

}  // namespace

namespace {

// A fleet whose listing is larger than gRPC's default 4 MiB limit on
// received messages.
TEST(RobotFleet, ListsTenThousandRobots) {
  // Starts a sandbox of its own, because the fleet size is set by a start option and the other
  // tests expect their small fleet.
  e2e::Sandbox sb({"--fleet", "10000"});
  e2e::TempDir home;
  auto r = e2e::Cli({"robots"}, sb.For(home));
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 300);
  size_t on_gateway = 0;
  for (const auto& robot : sb.fleet("TESTING")) on_gateway += robot["on_gateway"].get<bool>();
  size_t listed = 0;
  // The ++pos steps past the match just counted; without it find would return the same position
  // forever.
  for (size_t pos = 0; (pos = r.out.find("Robot[", pos)) != std::string::npos; ++pos) ++listed;
  EXPECT_EQ(listed, on_gateway);
  // Guards the equality above, which would also hold if the sandbox had built a small or empty
  // fleet.
  EXPECT_GE(listed, 10000u);
  // Finding the fleet's last robot with a tunnel under it shows that the end of the listing was
  // not cut off.
  const auto& last = sb.fleet("TESTING").back();
  EXPECT_NE(r.out.find("Robot[" + last["name"].get<std::string>() + "][" +
                       last["id"].get<std::string>() + "]:\n\tTunnel["),
            std::string::npos);
  // 8u << 20 is 8388608 bytes, twice the 4 MiB default, so a fleet that shrinks too far to test
  // the limit fails here.
  EXPECT_GT(r.out.size(), 8u << 20);
}

}  // namespace
