// The arm64 package on this amd64 machine, under user-mode emulation
// (qemu-aarch64-static): unpacked with dpkg-deb -x, its tool runs against the
// native sandbox over TLS on loopback and answers as the native build does.
// scripts/arm64-test.sh makes the package and names, in the environment:
//   QM_ARM64_PACKAGE   the .deb
//   QM_ARM64_ROOT      the root holding the arm64 system libraries (qemu -L)
//   QM_ARM64_HARDWARE  the stand-in hardware library built for arm64
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using e2e::MakeFile;
using e2e::RecordField;
using e2e::Sh;
using e2e::Trim;
using nlohmann::json;

std::string Setting(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run scripts/arm64-test.sh");
  }
  return v;
}

// The package, unpacked once for the binary and removed at its exit.
class Unpacked {
 public:
  Unpacked() {
    auto r = e2e::Run("/usr/bin/dpkg-deb", {"-x", Setting("QM_ARM64_PACKAGE"), dir_.path()},
                      e2e::In(dir_));
    if (r.status != 0) throw std::runtime_error("dpkg-deb -x: " + r.err);
  }
  std::string root() const { return dir_.path(); }
  std::string tool() const { return root() + "/usr/bin/quillmere-cli"; }
  std::string services() const {
    return root() + "/usr/lib/aarch64-linux-gnu/quillmere-cli/libquillmere-services.so";
  }

 private:
  e2e::TempDir dir_;
};

const Unpacked& Package() {
  static const Unpacked unpacked;
  return unpacked;
}

// The arm64 program at path under emulation.
e2e::Result Emulated(const std::string& path, const std::vector<std::string>& args,
                     const e2e::Options& o) {
  std::vector<std::string> all = {"-L", Setting("QM_ARM64_ROOT"), path};
  all.insert(all.end(), args.begin(), args.end());
  return e2e::Run("/usr/bin/qemu-aarch64-static", all, o);
}

// The machine an ELF file is for, as readelf names it.
std::string Machine(const std::string& path) {
  return Trim(Sh("readelf -h '" + path + "' | sed -n 's/^ *Machine: *//p'"));
}

// What runs here is the arm64 build, not this machine's.
TEST(Arm64Package, HoldsArm64Programs) {
  EXPECT_EQ(Machine(Package().tool()), "AArch64");
  EXPECT_EQ(Machine(Package().services()), "AArch64");
  EXPECT_EQ(Machine(Setting("QM_ARM64_HARDWARE")), "AArch64");
  EXPECT_EQ(Trim(Sh("dpkg-deb -f '" + Setting("QM_ARM64_PACKAGE") + "' Architecture")), "arm64");
}

class Arm64Tool : public e2e::SandboxTest {
 protected:
  Arm64Tool() { cwd_ = work_.path(); }
  e2e::Result Arm64(const std::vector<std::string>& args) { return Arm64(args, Opts()); }
  e2e::Result Arm64(const std::vector<std::string>& args, const e2e::Options& o) {
    return Emulated(Package().tool(), args, o);
  }
  e2e::TempDir work_;
};

// Commands that make no call, those that ask the sandbox's services, and
// the errors: output, errors and status as the native build's.
TEST_F(Arm64Tool, AnswersAsTheNativeBuild) {
  const std::vector<std::vector<std::string>> commands = {
      {"tree"},
      {"--help"},
      {"env", "get"},
      {"s3", "put", "--help"},
      {"completion", "bash"},
      {"robots"},
      {"robots", "--simple"},
      {"robot", "get-robot-info", "-r", Id("lobby-01")},
      {"s3", "list"},
      {"customer", "zone", "list"},
      {"robot", "ping", "-r", "not-a-robot"},
      {"no-such-command"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    auto arm = Arm64(args);
    auto native = Run(args);
    EXPECT_EQ(arm.status, native.status) << arm.err;
    EXPECT_EQ(arm.out, native.out);
    EXPECT_EQ(arm.err, native.err);
    EXPECT_FALSE(arm.out.empty() && arm.err.empty());
  }
}

// env set keeps the choice for the next command; ping goes to the robot
// through the tunnel gateway and back.
TEST_F(Arm64Tool, SelectsAnEnvironmentAndPingsARobot) {
  auto o = Opts();  // each Opts() selects TESTING afresh
  auto set = Arm64({"env", "set", "STAGING0"}, o);
  ASSERT_EQ(set.status, 0) << set.err;
  auto get = Arm64({"env", "get"}, o);
  EXPECT_EQ(get.status, 0) << get.err;
  EXPECT_NE(get.out.find("STAGING0"), std::string::npos) << get.out;
  EXPECT_EQ(Run({"env", "get"}, o).out, get.out);

  sb_.Requests();
  auto ping = Arm64({"robot", "ping", "-r", Id("lobby-01")});
  ASSERT_EQ(ping.status, 0) << ping.err;
  EXPECT_NE(ping.err.find(" [INFO] ping success, time cost: "), std::string::npos) << ping.err;
  size_t pings = 0;
  for (const auto& r : sb_.Requests()) pings += r["method"] == "/robot_ping.RobotPingService/Ping";
  EXPECT_EQ(pings, 1u);
}

// A put through the store, then a get of it, byte for byte; across the
// part size, and read back by the native build too.
TEST_F(Arm64Tool, PutThenGetIsByteIdentical) {
  for (int64_t size : {int64_t{1}, int64_t{(5 << 20) - 1}, int64_t{(12 << 20) + 3}}) {
    SCOPED_TRACE(size);
    std::string src = work_.path() + "/up-" + std::to_string(size) + ".bin";
    MakeFile(src, size, static_cast<uint32_t>(size));
    auto put = Arm64({"s3", "put", "-f", src});
    ASSERT_EQ(put.status, 0) << put.err;
    std::string id = RecordField(put.out, "MetaID");
    EXPECT_EQ(RecordField(put.out, "State"), "Ready");
    std::string got = work_.path() + "/" + id + ".tar";
    auto get = Arm64({"s3", "get", "-m", id});
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_TRUE(e2e::Slurp(got) == e2e::Slurp(src)) << "the file got differs from the file put";
    fs::remove(got);
    auto native = Run({"s3", "get", "-m", id});
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_TRUE(e2e::Slurp(got) == e2e::Slurp(src));
  }
}

// On the robot: the map folder goes to the store and the zone records to the
// customer service, the robot named by the arm64 hardware library.
TEST_F(Arm64Tool, UploadsAMapNamingTheRobotByItsHardware) {
  const std::string m = Trim(e2e::Slurp("/proc/sys/kernel/random/uuid"));
  const std::string customer = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  std::string pgm = work_.Write("map/" + m + "/map.pgm", "P5\n2 2\n255\nabcd");
  work_.Write("map/" + m + "/map.pbstream", std::string(3000, 'p'));
  work_.Write("map/" + m + "/map.yaml", "image: map.pgm\nresolution: 0.05\n");
  auto o = Opts();
  o.env["QUILLMERE_DEPLOYMENT"] = work_.Write(
      "deployment.yaml", e2e::Slurp(sb_.deployment()) + "map_store:\n  map_root: " + work_.path() + "/map/\n");
  o.env["QUILLMERE_HARDWARE_LIB"] = Setting("QM_ARM64_HARDWARE");
  o.env["FERNHOLD_HARDWARE_INFO"] = work_.Write("hardware-info", "uuid=6ba7b8109dad11d180b400c04fd430c8\n");
  sb_.Requests();
  auto r = Arm64({"customer", "map", "upload", "-m", m, "-c", customer}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<json> ver, info;
  for (auto& q : sb_.Requests()) {
    if (q["method"] == "/manage_task_map.OperateZoneServer/CreateZoneVerification") ver.push_back(q);
    if (q["method"] == "/manage_task_map.OperateZoneServer/CreateZoneInfo") info.push_back(q);
  }
  ASSERT_EQ(ver.size(), 1u);
  EXPECT_EQ(ver[0]["request"]["payload"]["source_device_id"],
            json({{"uuid", e2e::WireId("6ba7b810-9dad-11d1-80b4-00c04fd430c8")}}));
  ASSERT_EQ(info.size(), 1u);
  const json& i = info[0]["request"]["payload"];
  auto object = [&](const char* addr) {
    return e2e::StoreGet(sb_.ObjectStore(), "bucket-task-map/" + i.value(addr, std::string()));
  };
  EXPECT_EQ(object("OriginalAddr"), e2e::Slurp(pgm));
  EXPECT_EQ(object("PBStreamAddr"), std::string(3000, 'p'));
}

// The tool finds its service library from its own real path, in the
// package's arm64 folder: through a link it works; a copy alone says where
// it looked.
TEST_F(Arm64Tool, FindsItsServiceLibraryFromItsRealPath) {
  std::string link = home_.path() + "/bin/qm";
  fs::create_directories(home_.path() + "/bin");
  fs::create_symlink(Package().tool(), link);
  std::string lobby = "Robot[lobby-01][" + Id("lobby-01") + "]:\n";
  auto r = Emulated(link, {"robots", "--simple"}, Opts());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, lobby.size()), lobby);

  fs::create_directories(home_.path() + "/alone/bin");
  fs::copy_file(Package().tool(), home_.path() + "/alone/bin/quillmere-cli");
  auto alone = Emulated(home_.path() + "/alone/bin/quillmere-cli", {"robots"}, Opts());
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.err, "cannot load libquillmere-services.so: " + home_.path() +
                           "/alone/lib/aarch64-linux-gnu/quillmere-cli/libquillmere-services.so"
                           ": cannot open shared object file: No such file or directory\n");
}

}  // namespace
