#include "cmd/live_values.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/test_io.h"

namespace cmd::livecache {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// A process whose environment is vars alone.
// (t lives to the end of the caller's statement.)
const fw::IO& Env(std::map<std::string, std::string> vars,
                  testing_support::TestIO&& t = testing_support::TestIO()) {
  t.env = std::move(vars);
  return t.io;
}

TEST(LiveCache, FolderFollowsTheCacheHome) {
  EXPECT_EQ(Dir(Env({{"HOME", "/h"}})), "/h/.cache/quillmere-cli");
  EXPECT_EQ(Dir(Env({{"HOME", "/h"}, {"XDG_CACHE_HOME", "/c"}})), "/c/quillmere-cli");
  EXPECT_EQ(Dir(Env({{"HOME", "/h"}, {"XDG_CACHE_HOME", "rel"}})), "/h/.cache/quillmere-cli");
  EXPECT_EQ(Dir(Env({})), std::nullopt);
  // Keys that differ give different files; the name is always a plain name.
  auto a = FileName("TESTING", "robots", "gw:1\napi:2");
  EXPECT_NE(a, FileName("TESTING", "robots", "gw:1\napi:3"));
  EXPECT_NE(a, FileName("QA", "robots", "gw:1\napi:2"));
  EXPECT_EQ(FileName("QA", "shells", "../../x/y").find('/'), std::string::npos);
}

class LiveCacheFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/livecache.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    dir_ = root_ + "/cache/quillmere-cli";
    path_ = dir_ + "/entry";
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }
  void SetAge(const std::string& path, seconds age) {
    auto t = Clock::to_time_t(Clock::now() - age);
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimes(path.c_str(), tv), 0);
  }
  std::string root_, dir_, path_;
};

TEST_F(LiveCacheFiles, WrittenPrivatelyAndReadBackWhileFresh) {
  std::string lines = "0a1b\tKitchen robot\n77\n";
  ASSERT_TRUE(Write(dir_, path_, lines));
  struct stat st;
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(path_, Clock::now()), lines);
  // An empty answer is worth keeping too: no robots is an answer.
  ASSERT_TRUE(Write(dir_, path_, ""));
  EXPECT_EQ(Read(path_, Clock::now()), "");
}

TEST_F(LiveCacheFiles, StaleOrDoubtfulEntriesAreAskedAgain) {
  ASSERT_TRUE(Write(dir_, path_, "a\tb\n"));
  SetAge(path_, seconds(59));
  EXPECT_TRUE(Read(path_, Clock::now()));
  SetAge(path_, seconds(61));
  EXPECT_FALSE(Read(path_, Clock::now()));
  // The time to live is a bound: an entry exactly that old is asked again,
  // one a millisecond younger is not.
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  auto mtime = Clock::time_point(seconds(st.st_mtim.tv_sec)) +
               std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  EXPECT_FALSE(Read(path_, mtime + kLiveCacheTtl));
  EXPECT_TRUE(Read(path_, mtime + kLiveCacheTtl - std::chrono::milliseconds(1)));
  SetAge(path_, seconds(-3600));  // from the future: a clock was set back
  EXPECT_FALSE(Read(path_, Clock::now()));
  EXPECT_FALSE(Read(dir_ + "/missing", Clock::now()));

  std::ofstream(dir_ + "/cut") << "a\tb\nc";  // written by something else, cut short
  EXPECT_FALSE(Read(dir_ + "/cut", Clock::now()));
  ASSERT_EQ(symlink(path_.c_str(), (dir_ + "/link").c_str()), 0);
  SetAge(path_, seconds(0));
  EXPECT_FALSE(Read(dir_ + "/link", Clock::now()));
  // A FIFO at the path must not make completion wait for a writer.
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(Read(dir_ + "/fifo", Clock::now()));
}

}  // namespace
}  // namespace cmd::livecache
