/*
 * Tests the UUID decoder by itself, then the library wrapper against two loadable libraries.
 * RealLibraryTest names its library in the environment and steers the answers with an info file,
 * which covers the default loading path. FakeLibraryTest opens a fake by path, sets its answers
 * and reads its handle counts through extra exported functions. Environment variables and the
 * fake's static data are shared by the whole process, so the fixtures restore the variables and
 * clear the answers, and the created and destroyed counts are compared with earlier ones.
 */
#include "hardware_info/hardware_info.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace hardware_info {
namespace {

namespace fs = std::filesystem;

TEST(HexToUuid, DecodesThirtyTwoDigitsOrFailsLikeGo) {
  const std::string_view kNil = "00000000-0000-0000-0000-000000000000";
  struct {
    std::string text;
    std::string_view want;  // the UUID, or the error's message
  } cases[] = {
      {"6ba7b8109dad11d180b400c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"6BA7B8109DAD11D180B400C04FD430C8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"", "invalid UUID (got 0 bytes)"},
      {"6ba7b8109dad11d180b400c04fd430", "invalid UUID (got 15 bytes)"},
      {"6ba7b8109dad11d180b400c04fd430c8ff", "invalid UUID (got 17 bytes)"},
      {"abc", "encoding/hex: odd length hex string"},
      {"0g", "encoding/hex: invalid byte: U+0067 'g'"},
      {"g0", "encoding/hex: invalid byte: U+0067 'g'"},
      {"ab-", "encoding/hex: invalid byte: U+002D '-'"},  // before the odd length
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "encoding/hex: invalid byte: U+002D '-'"},
      {"é0", "encoding/hex: invalid byte: U+00C3 'Ã'"},  // the first byte of é
      {"0\n", "encoding/hex: invalid byte: U+000A"},
  };
  for (const auto& c : cases) {
    UuidResult r = hexToUuid(c.text);
    // Tells the two kinds of wanted text apart: a UUID has 36 characters and a hyphen at index 8,
    // a shape none of the messages in the table has.
    if (c.want.size() == 36 && c.want[8] == '-') {
      // The text after << is evaluated only when the check fails, which is when r.error holds a
      // value.
      EXPECT_FALSE(r.error) << c.text << ": " << r.error->message();
      EXPECT_EQ(r.uuid.String(), c.want);
    } else {
      // ASSERT and not EXPECT, because the next line dereferences the error.
      ASSERT_TRUE(r.error) << c.text;
      EXPECT_EQ(r.error->message(), c.want);
      // A failure must not hand out the bytes decoded before it.
      EXPECT_EQ(r.uuid.String(), kNil) << c.text;
    }
  }
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Keeps the name as a pointer, so it must outlive the object; the tests pass literals and a
  // constant.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset is removed again, not left empty. Objects nested on the same name
  // undo themselves in reverse order.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A fresh directory for each object, deleted with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "qm-hardware-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs t's own writable buffer, and path_
    // is taken only afterwards.
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    path_ = t;
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  std::string Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of this statement, so the content is written before
    // the path is returned.
    std::ofstream(path_ / name) << content;
    return Path(name);
  }

 private:
  fs::path path_;
};

// Our library, loaded through the default path the program uses.
class RealLibraryTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Set before the test body runs, so NewHardwareInfo() without arguments loads this file through
  // HardwareLibrary::Default.
  ScopedEnv lib{kLibraryEnv, QM_HARDWARE_LIB_PATH};
};

TEST_F(RealLibraryTest, AnswersFromTheInfoFile) {
  // The file mixes the forms the library must accept: a comment, an empty line, spaces around the
  // equals sign and a repeated key, of which the last counts. hexToUuid rejects hyphens, so the
  // library itself must drop them from the uuid value.
  ScopedEnv info("FERNHOLD_HARDWARE_INFO", dir.Write("hardware-info",
                                                     "# identity of the test robot\n"
                                                     "uuid = 6ba7b810-9dad-11d1-80b4-00c04fd430c8\n"
                                                     "\n"
                                                     "machine_id=0123456789ABCDEF0123456789abcdef\n"
                                                     "cpu_serial_number=10000000abcdef01\n"
                                                     "robot_status=staging1\n"
                                                     "robot_status=qa\n"));
  auto hw = NewHardwareInfo();
  EXPECT_EQ(hw->GetUuid().String(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(hw->GetMachineId().String(), "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(hw->GetCpuSerialNumber(), "10000000abcdef01");
  EXPECT_EQ(hw->GetHardwareInfo("robot_status"), "qa");
  // This is the four-letter text from the library. A null pointer would have come back as an empty
  // string.
  EXPECT_EQ(hw->GetHardwareInfo("no_such_key"), "null");
}

TEST_F(RealLibraryTest, FallsBackToTheMachineId) {
  std::ifstream in("/etc/machine-id");
  std::string machineId;
  if (!std::getline(in, machineId)) GTEST_SKIP() << "this machine has no /etc/machine-id";
  // Path only builds the name and creates nothing, so the library finds no info file and both ids
  // must come from /etc/machine-id.
  ScopedEnv info("FERNHOLD_HARDWARE_INFO", dir.Path("missing"));
  auto hw = NewHardwareInfo();
  UuidResult want = hexToUuid(machineId);
  ASSERT_FALSE(want.error) << want.error->message();
  EXPECT_EQ(hw->GetUuid(), want.uuid);
  EXPECT_EQ(hw->GetMachineId(), want.uuid);
  EXPECT_EQ(hw->GetHardwareInfo("robot_status"), "null");
}

TEST_F(RealLibraryTest, InvalidUuidInTheFileIsAnError) {
  ScopedEnv info("FERNHOLD_HARDWARE_INFO", dir.Write("hardware-info", "uuid=robot-7\n"));
  // Creating the handle must succeed even with a bad value; the error belongs to GetUuid, which
  // stops at the first letter, r.
  auto hw = NewHardwareInfo();
  try {
    hw->GetUuid();
    FAIL() << "no error";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), "encoding/hex: invalid byte: U+0072 'r'");
  }
}

TEST_F(RealLibraryTest, MissingLibraryIsAnErrorNamingIt) {
  // Hides the fixture's value for this test. The changed path makes Default open the new name and
  // not return a library loaded earlier.
  ScopedEnv missing(kLibraryEnv, dir.Path("libfernhold-hardware.so.3"));
  try {
    NewHardwareInfo();
    FAIL() << "no error";
  } catch (const base::Error& e) {
    // The path appears once: Open cuts the copy that dlerror puts in front of its reason.
    EXPECT_EQ(e.message(), "hardware identity library " + dir.Path("libfernhold-hardware.so.3") +
                               " not available: cannot open shared object file: No such file or "
                               "directory");
  }
}

// The fake library, driven through its control functions.
class FakeLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library = HardwareLibrary::Open(QM_FAKE_HARDWARE_PATH);
    // The same file opened again is the same loaded copy.
    dl = dlopen(QM_FAKE_HARDWARE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dl, nullptr) << dlerror();
    set = reinterpret_cast<decltype(set)>(dlsym(dl, "FakeHardware_set"));
    counts = reinterpret_cast<decltype(counts)>(dlsym(dl, "FakeHardware_counts"));
    lastKey = reinterpret_cast<decltype(lastKey)>(dlsym(dl, "FakeHardware_last_key"));
    failCreate = reinterpret_cast<decltype(failCreate)>(dlsym(dl, "FakeHardware_fail_create"));
    ASSERT_TRUE(set && counts && lastKey && failCreate);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at the failed dlopen, so dl can be null here.
    if (dl) {
      set(nullptr, nullptr, nullptr, nullptr);
      failCreate(0);
      // Gives back the test's own reference; library holds another until the fixture is destroyed.
      dlclose(dl);
    }
  }

  struct Counts {
    int created, destroyed, bad;
  };
  // The fake offers no way to reset its counters, so tests take a snapshot before and after.
  Counts Now() const {
    Counts c{};
    counts(&c.created, &c.destroyed, &c.bad);
    return c;
  }

  std::shared_ptr<const HardwareLibrary> library;
  void* dl = nullptr;
  void (*set)(const char*, const char*, const char*, const char*) = nullptr;
  void (*counts)(int*, int*, int*) = nullptr;
  const char* (*lastKey)() = nullptr;
  void (*failCreate)(int) = nullptr;
};

TEST_F(FakeLibraryTest, NullAnswersAreEmpty) {
  set(nullptr, nullptr, nullptr, nullptr);
  auto hw = NewHardwareInfo(library);
  EXPECT_EQ(hw->GetCpuSerialNumber(), "");
  EXPECT_EQ(hw->GetHardwareInfo("robot_status"), "");
  // The inner catch checks the message and rethrows, so that EXPECT_THROW still sees the exception
  // and checks its type. A null answer becomes empty text, which decodes to 0 bytes.
  EXPECT_THROW(
      {
        try {
          hw->GetUuid();
        } catch (const base::Error& e) {
          EXPECT_EQ(e.message(), "invalid UUID (got 0 bytes)");
          throw;
        }
      },
      base::Error);
}

TEST_F(FakeLibraryTest, GarbageAnswersAreErrors) {
  set("zz", "abc", "serial", "staging0");
  auto hw = NewHardwareInfo(library);
  // "zz" fails on its first digit. In "abc" the pair ab decodes and c is a valid digit left over,
  // so the odd length is what gets reported.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { hw->GetUuid(); }, "encoding/hex: invalid byte: U+007A 'z'"},
      {[&] { hw->GetMachineId(); }, "encoding/hex: odd length hex string"},
  };
  for (const auto& [call, want] : cases) {
    try {
      call();
      // Unlike FAIL, this does not leave the test, so the remaining case and the checks below
      // still run.
      ADD_FAILURE() << "no error, wanted " << want;
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), want);
    }
  }
  EXPECT_EQ(hw->GetCpuSerialNumber(), "serial");
  EXPECT_EQ(hw->GetHardwareInfo("robot_status"), "staging0");
  // Shows that the key reached the library unchanged.
  EXPECT_STREQ(lastKey(), "robot_status");
}

TEST_F(FakeLibraryTest, HandleIsDestroyedOnceOnRelease) {
  const Counts before = Now();
  {
    // The inner block ends the object's life between the snapshots, so a destroy that comes too
    // early or not at all shows in the counts.
    auto hw = NewHardwareInfo(library);
    hw->GetCpuSerialNumber();
    const Counts during = Now();
    EXPECT_EQ(during.created, before.created + 1);
    EXPECT_EQ(during.destroyed, before.destroyed);
  }
  const Counts after = Now();
  EXPECT_EQ(after.created, before.created + 1);
  EXPECT_EQ(after.destroyed, before.destroyed + 1);
  EXPECT_EQ(after.bad, 0);
}

TEST_F(FakeLibraryTest, NoHandleIsAnError) {
  failCreate(1);
  const Counts before = Now();
  try {
    NewHardwareInfo(library);
    FAIL() << "no error";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), std::string("hardware identity library ") + QM_FAKE_HARDWARE_PATH +
                               " gave no handle");
  }
  // The constructor threw, so no destroy may follow. The fake would count a destroy of a null
  // handle as bad.
  EXPECT_EQ(Now().destroyed, before.destroyed);
  EXPECT_EQ(Now().bad, 0);
}

TEST(HardwareLibrary, MissingFunctionIsAnErrorNamingIt) {
  try {
    // Open binds the functions in a fixed order and stops at the first one missing; create,
    // destroy and the two id functions are found before the serial number fails.
    HardwareLibrary::Open(QM_FAKE_HARDWARE_PARTIAL_PATH);
    FAIL() << "no error";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(),
              std::string("hardware identity library ") + QM_FAKE_HARDWARE_PARTIAL_PATH +
                  " has no function FernholdHardwareInformation_get_cpu_serial_number");
  }
}

}  // namespace
}  // namespace hardware_info
