#include "robot-libs/utils/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
  } catch (const fw::Error& e) {
    EXPECT_EQ(e.message(), "open " + dir_ + "/missing: no such file or directory");
    EXPECT_TRUE(e.Is(kNotExist));
  }
  std::string out;
  auto err = ReadFileTo(dir_, out);  // a folder opens but cannot be read
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "read " + dir_ + ": is a directory");
  EXPECT_FALSE(err->Is(kNotExist));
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
  EXPECT_THROW(WriteFileAtomic(dir_ + "/no/such/folder", "x", 0600), fw::Error);
  EXPECT_EQ(ReadFile(path), std::string("new\0bytes", 9));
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
