#include "robot-libs/utils/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "robot-libs/utils/fd.h"

namespace robotlibs::util {
namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(FileTest, ReadErrorsReadLikeGo) {
  try {
    ReadFile(dir_ + "/missing");
    FAIL() << "no error";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), "open " + dir_ + "/missing: no such file or directory");
    EXPECT_TRUE(e.Is(kNotExist));
  }
  std::string out;
  auto err = ReadFileTo(dir_, out);  // a folder opens but cannot be read
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "read " + dir_ + ": is a directory");
  EXPECT_FALSE(err->Is(kNotExist));
}

// A settings file that is not a small regular file is a read error naming
// it: no wait for a FIFO's writer, no endless read of a device.
TEST_F(FileTest, SettingsFilesAreSmallRegularFiles) {
  std::string fifo = dir_ + "/fifo", big = dir_ + "/big", ok = dir_ + "/ok";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_FALSE(WriteFileSync(big, "", 0600));
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kMaxSettingsFile) + 1), 0);  // sparse
  ASSERT_FALSE(WriteFileSync(ok, "env: QA\n", 0600));
  const std::pair<std::string, std::string> cases[] = {
      {dir_, "read " + dir_ + ": is a directory"},
      {fifo, "read " + fifo + ": not a regular file"},
      {"/dev/zero", "read /dev/zero: not a regular file"},
      {big, "read " + big + ": file too large"},
      {dir_ + "/missing", "open " + dir_ + "/missing: no such file or directory"},
  };
  for (const auto& [path, err] : cases) {
    std::string out;
    auto e = ReadSettingsFileTo(path, out);
    ASSERT_TRUE(e) << path;
    EXPECT_EQ(e->message(), err);
  }
  EXPECT_TRUE(ReadSettingsFileTo(dir_ + "/missing", *std::make_unique<std::string>())->Is(kNotExist));
  EXPECT_EQ(ReadSettingsFile(ok), "env: QA\n");
}

TEST_F(FileTest, AtomicWriteReplacesWholeWithExactModeAndLeavesNoTemporary) {
  std::string path = dir_ + "/f";
  ASSERT_FALSE(WriteFileSync(path, "old content, longer", 0666));
  chmod(path.c_str(), 0644);
  WriteFileAtomic(path, std::string("new\0bytes", 9), 0600);
  EXPECT_EQ(ReadFile(path), std::string("new\0bytes", 9));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(system(("test $(ls " + dir_ + " | wc -l) -eq 1").c_str()), 0);

  // A failed write leaves the old file as it was.
  EXPECT_THROW(WriteFileAtomic(dir_ + "/no/such/folder", "x", 0600), base::Error);
  EXPECT_EQ(ReadFile(path), std::string("new\0bytes", 9));
}

// A new content abandoned before its Commit (a failure on the way, an
// exception) leaves the old file and nothing beside it.
TEST_F(FileTest, AtomicWriterAbandonedLeavesTheOldFile) {
  std::string path = dir_ + "/f";
  ASSERT_FALSE(WriteFileSync(path, "old", 0644));
  {
    AtomicFileWriter w(path, 0600);
    w.Write("half of the new");
  }
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(system(("test $(ls -A " + dir_ + " | wc -l) -eq 1").c_str()), 0);
  AtomicFileWriter w(path, 0600);
  w.Write("new");
  EXPECT_EQ(ReadFile(path), "old");
  w.Commit();
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(system(("test $(ls -A " + dir_ + " | wc -l) -eq 1").c_str()), 0);
}

TEST_F(FileTest, PositionalWritesAndReadsFinishWhatTheyStart) {
  std::string path = dir_ + "/p";
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT, 0600));
  ASSERT_TRUE(fd);
  ASSERT_TRUE(PwriteAll(fd.get(), "world", 5, 6));
  ASSERT_TRUE(PwriteAll(fd.get(), "hello ", 6, 0));
  char buf[32];
  EXPECT_EQ(PreadFull(fd.get(), buf, sizeof buf, 0), 11);
  EXPECT_EQ(std::string(buf, 11), "hello world");
  EXPECT_EQ(PreadFull(fd.get(), buf, 4, 9), 2);  // short only at the end
}

}  // namespace
}  // namespace robotlibs::util
