// Times the tool shows in the local time zone, run under zones away from UTC
// (the other tests run in UTC, where local and UTC times look the same): the
// robot list's tunnel stamps, the OTA upgrade history, configuration
// modification times, the name of a new release and the log lines.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "sandbox.h"

namespace {

using nlohmann::json;

struct Zone {
  const char* tz;  // POSIX form: no time-zone database needed
  int64_t offset;  // seconds east of UTC
  const char* suffix;
};

void PrintTo(const Zone& z, std::ostream* os) { *os << z.tz; }

// East and west of UTC, each with half an hour in the offset.
const Zone kZones[] = {
    {"XST-5:30", 5 * 3600 + 30 * 60, "+0530 XST"},
    {"NST+3:30", -(3 * 3600 + 30 * 60), "-0330 NST"},
};

std::string Format(int64_t secs, const char* fmt) {
  time_t t = secs;
  std::tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

// A point in time as a clock in the zone shows it.
std::string Short(int64_t secs, const Zone& z) {
  return Format(secs + z.offset, "%Y-%m-%d %H:%M:%S");
}
std::string Full(int64_t secs, const Zone& z) { return Short(secs, z) + " " + z.suffix; }

int64_t Now() { return time(nullptr); }

class LocalTime : public e2e::SandboxTest, public ::testing::WithParamInterface<Zone> {
 protected:
  LocalTime() {
    env_vars_["TZ"] = GetParam().tz;
    cwd_ = home_.path();
  }
  e2e::Result Run(const std::vector<std::string>& args, const std::string& env = "TESTING") {
    return RunIn(env, args);
  }
};

TEST_P(LocalTime, RobotListStamps) {
  const Zone& z = GetParam();
  const int64_t t0 = 1765432100;  // the sandbox's first tunnel of lobby-01
  std::string tunnel;
  for (const auto& r : sb_.fleet("TESTING")) {
    if (r["hostname"] == "lobby-01") tunnel = r["tunnels"][0];
  }
  auto r = Run({"robots"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = "\tTunnel[" + tunnel + "] 10.20.0.11:40122 [Create: " + Full(t0, z) + " R@" +
                     Full(t0 + 7, z) + ",W@" + Full(t0 + 5, z) + "]:\n";
  EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
}

TEST_P(LocalTime, OtaUpgradeHistory) {
  const Zone& z = GetParam();
  auto r = Run({"ota", "get-robot-upgrade-his", Id("lobby-01")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The two seeded upgrades, 2025-12-09 and 2025-12-01 at 05:48:20 UTC.
  for (int64_t at : {1765259300, 1764568100}) {
    EXPECT_NE(r.out.find(" | " + Short(at, z) + "\n\n"), std::string::npos) << Short(at, z) << "\n"
                                                                            << r.out;
  }
}

TEST_P(LocalTime, ConfigModificationTime) {
  const Zone& z = GetParam();
  home_.Write("t.tmpl", "x");
  int64_t before = Now();
  auto r =
      Run({"config", "file", "create", "-n", std::string("tz-") + z.tz, "-d", "tz", "-p", "t.tmpl"},
          "STAGING0");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string id = r.out.substr(r.out.find("FileId:  ") + 9, 36);
  r = Run({"config", "file", "get", "-f", id}, "STAGING0");
  int64_t after = Now();
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("ModifyAt:  ([-0-9: ]{19})\n"))) << r.out;
  EXPECT_LE(Short(before, z), m[1].str());
  EXPECT_GE(Short(after, z), m[1].str());
}

TEST_P(LocalTime, ReleaseNameAndLogLines) {
  const Zone& z = GetParam();
  int64_t before = Now();
  auto r = Run({"ota", "create-release", "tz-channel"});
  int64_t after = Now();
  ASSERT_EQ(r.status, 0) << r.err;
  std::string version;
  for (const auto& q : sb_.Requests()) {
    if (q["method"] == "/ota_server.OtaServer/CreateRelease") version = q["request"]["version"];
  }
  EXPECT_LE(Format(before + z.offset, "%Y%m%d-%H%M%S"), version);
  EXPECT_GE(Format(after + z.offset, "%Y%m%d-%H%M%S"), version);

  before = Now();
  r = Run({"robot", "ping", "-r", Id("lobby-01")});
  after = Now();
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.err.size(), 19u) << r.err;
  std::string logged = r.err.substr(0, 19);
  EXPECT_LE(Short(before, z), logged) << r.err;
  EXPECT_GE(Short(after, z), logged) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTime, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<Zone>& info) {
                           return std::string(info.param.suffix + 6);
                         });

}  // namespace
