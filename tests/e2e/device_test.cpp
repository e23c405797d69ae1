// Registering a robot: the environment comes from the robot itself, never
// from the tool's environment selection.
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "sandbox.h"

namespace {

using nlohmann::json;

// kRobotHex and kRobotId spell the same 16 bytes: bare upper-case hex as the hardware reports it,
// and the dashed lower-case form that the tests expect in requests and listings. Change them
// together.
constexpr const char* kRobotHex = "6BA7B8109DAD11D180B400C04FD430C8";
constexpr const char* kRobotId = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

class Device : public e2e::SandboxTest {
 protected:
  Device() : SandboxTest("QA") {}

  // Runs `device init` on a robot whose hardware says robot_status (or has
  // no such key when empty) and whose marker file holds marker (absent when
  // nullopt); the tool's own selection is QA throughout.
  e2e::Result Init(const std::string& robot_status, std::optional<std::string> marker,
                   std::vector<std::string> extra = {}) {
    // Cases within one test share home_, so a marker left by the previous case has to be removed
    // before the optional write; otherwise a nullopt case would still find one. The device section
    // is appended to a copy of the sandbox's deployment text, which leaves the sandbox's own file
    // as it was.
    auto o = Opts();
    std::string hw = std::string("uuid=") + kRobotHex + "\n";
    if (!robot_status.empty()) hw += "robot_status=" + robot_status + "\n";
    o.env["FERNHOLD_HARDWARE_INFO"] = home_.Write("hardware-info", hw);
    o.env["QUILLMERE_HARDWARE_LIB"] = e2e::HardwareLib();
    std::string marker_path = home_.path() + "/device-env";
    std::remove(marker_path.c_str());
    if (marker) home_.Write("device-env", *marker);
    std::ifstream in(sb_.deployment());
    std::stringstream deploy;
    deploy << in.rdbuf() << "device:\n  env_marker: " << marker_path << "\n";
    o.env["QUILLMERE_DEPLOYMENT"] = home_.Write("deploy.yaml", deploy.str());
    std::vector<std::string> args = {"device", "init"};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::Cli(args, o);
  }
};

TEST_F(Device, EnvironmentDecision) {
  struct Case {
    std::string status;
    std::optional<std::string> marker;
    std::string env;
  };
  // The status is matched without regard to case ("Testing" gives TESTING), but only the exact
  // lower-case "null" consults the marker: "NULL" with a STAGING0 marker still gives TESTING. The
  // marker is trimmed yet case-sensitive, so "staging0" falls back to TESTING. An unknown status
  // such as "prod" ignores a valid marker.
  const Case cases[] = {
      {"qa", "STAGING0\n", "QA"},
      {"staging1", std::nullopt, "STAGING1"},
      {"Testing", std::nullopt, "TESTING"},
      {"null", "STAGING0\n", "STAGING0"},
      {"null", "  STAGING1 \n", "STAGING1"},
      {"null", "staging0\n", "TESTING"},
      {"null", std::nullopt, "TESTING"},
      {"NULL", "STAGING0\n", "TESTING"},
      {"", "QA\n", "QA"},  // no value: the library answers "null"
      {"prod", "QA\n", "TESTING"},
  };
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof host);
  for (const auto& c : cases) {
    auto r = Init(c.status, c.marker);
    EXPECT_EQ(r.status, 0) << c.status << r.err;
    EXPECT_EQ(r.out, "\n");
    auto reqs = sb_.Requests();
    // One request is expected in each round of the loop, so Requests() has to yield only what
    // arrived since the previous call.
    ASSERT_EQ(reqs.size(), 1u) << c.status;
    EXPECT_EQ(reqs[0]["env"], c.env) << c.status << " / " << c.marker.value_or("<none>");
    EXPECT_EQ(reqs[0]["method"], "/robot_api_server.RobotApiServer/RobotInit");
    EXPECT_EQ(reqs[0]["metadata"], json::object());
    EXPECT_EQ(reqs[0]["request"],
              (json{{"RobotId", kRobotId}, {"hostname", host}, {"CustomerId", {{"uuid", "AAAAAAAAAAAAAAAAAAAAAA=="}}}}));
  }
}

TEST_F(Device, CustomerIdAndTheNewRobotInTheFleet) {
  auto r = Init("staging1", std::nullopt, {"--customerId", "{11111111-2222-3333-4444-555555555555}"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto reqs = sb_.Requests();
  // Base64 of the UUID's 16 raw bytes, with braces and dashes dropped: 11 11 11 becomes "ERER", 11
  // 22 22 becomes "ESIi", and the last lone 55 becomes "VQ==".
  EXPECT_EQ(reqs[0]["request"]["CustomerId"]["uuid"], "ERERESIiMzNERFVVVVVVVQ==");
  // The registered robot now shows in that environment's robot list.
  auto list = RunIn("STAGING1", {"robots", "--simple"});
  EXPECT_NE(list.out.find(std::string("][") + kRobotId + "]:\n"), std::string::npos) << list.out;

  // The short option goes through the same parser, and the 10 in the error is the length of
  // "not-a-uuid".
  r = Init("staging1", std::nullopt, {"-c", "not-a-uuid"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "uuid: Parse(not-a-uuid): invalid UUID length: 10\n");
}

TEST_F(Device, MissingHardwareLibraryIsNamed) {
  auto o = OptsIn("TESTING");
  o.env["QUILLMERE_HARDWARE_LIB"] = home_.path() + "/nope/libfernhold-hardware.so.3";
  auto r = e2e::Cli({"device", "init"}, o);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("libfernhold-hardware.so.3"), std::string::npos) << r.err;
  // The library is needed before anything is sent, so a failed load must leave the server without
  // a request.
  EXPECT_TRUE(sb_.Requests().empty());
}

}  // namespace
