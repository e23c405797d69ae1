#include "robot-libs/utils/signal_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace robotlibs::util {
namespace {

class SignalCleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm-sigclean-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  // Runs body in a child process; its wait status. The body ends the child
  // by a signal, or returns the exit code.
  static int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
      // As a shell leaves them for a command in the foreground, whatever
      // the test runner was given.
      for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static off_t Size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
  }
  static void Fill(const std::string& path, size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string bytes(n, 'x');
    ASSERT_EQ(::write(fd, bytes.data(), n), static_cast<ssize_t>(n));
    ::close(fd);
  }

  std::string dir_;
};

// Each kind of file cleanup, under each ending signal: the cleanup is done
// and the process ends by that signal.
TEST_F(SignalCleanupTest, EndingSignalsCleanUpThenEndTheProcess) {
  struct Case {
    const char* what;
    std::function<int(const std::string&, int)> child;  // registers, then raises
    off_t size_after;                                   // -1: removed
  } cases[] = {
      {"unlink a path", [](const std::string& p, int sig) {
         auto c = SignalCleanup::Unlink(p);
         return raise(sig);
       }, -1},
      {"unlink a name in a folder", [](const std::string& p, int sig) {
         int dir = ::open(p.substr(0, p.rfind('/')).c_str(), O_PATH | O_DIRECTORY);
         auto c = SignalCleanup::Unlink(p.substr(p.rfind('/') + 1), dir);
         return raise(sig);
       }, -1},
      {"truncate a descriptor, length moved", [](const std::string& p, int sig) {
         int fd = ::open(p.c_str(), O_RDWR);
         auto c = SignalCleanup::Truncate(fd, 0);
         c.SetLength(4000);
         c.SetLength(40);
         return raise(sig);
       }, 40},
      {"truncate a descriptor", [](const std::string& p, int sig) {
         auto c = SignalCleanup::Truncate(::open(p.c_str(), O_RDWR), 7);
         return raise(sig);
       }, 7},
      {"released: nothing done", [](const std::string& p, int sig) {
         auto c = SignalCleanup::Unlink(p);
         c.Release();
         return raise(sig);
       }, 5000},
      {"moved: done by the new owner", [](const std::string& p, int sig) {
         SignalCleanup moved;
         {
           auto c = SignalCleanup::Truncate(::open(p.c_str(), O_RDWR), 9);
           moved = std::move(c);
         }
         return raise(sig);
       }, 9},
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
      const std::string path = Path("f");
      Fill(path, 5000);
      int status = InChild([&] { return c.child(path, sig); });
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(Size(path), c.size_after);
    }
  }
}

// A signal the process ignores (SIGHUP under nohup) stays ignored: nothing
// is cleaned up and the process goes on. Once the last cleanup is released,
// the dispositions are what they were.
TEST_F(SignalCleanupTest, IgnoredSignalsStayIgnoredAndDispositionsComeBack) {
  const std::string path = Path("f");
  Fill(path, 10);
  int status = InChild([&] {
    signal(SIGHUP, SIG_IGN);
    {
      auto c = SignalCleanup::Unlink(path);
      auto d = SignalCleanup::Truncate(::open(path.c_str(), O_RDWR), 0);
      raise(SIGHUP);
      d.Release();
      struct sigaction now {};
      sigaction(SIGINT, nullptr, &now);
      if (now.sa_handler == SIG_DFL) return 3;  // one is still registered
    }
    struct sigaction now {};
    for (int s : {SIGINT, SIGTERM}) {
      sigaction(s, nullptr, &now);
      if (now.sa_handler != SIG_DFL) return 4;
    }
    sigaction(SIGHUP, nullptr, &now);
    return now.sa_handler == SIG_IGN ? 0 : 5;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Size(path), 10);
}

// A write under way when the signal comes is waited for before the file is
// cut, and no write begins after: the file ends at the length, never
// lengthened again by a write that raced the cut.
TEST_F(SignalCleanupTest, TruncationWaitsForTheWriteUnderWay) {
  const std::string path = Path("f");
  const std::string marker = Path("marker");
  Fill(path, 100);
  Fill(marker, 1);
  int status = InChild([&] {
    int fd = ::open(path.c_str(), O_RDWR);
    // Slots are taken in order: the marker's removal runs first and tells
    // the writer that the handler has begun.
    auto began = SignalCleanup::Unlink(marker);
    auto cut = SignalCleanup::Truncate(fd, 40);
    int pipefd[2];
    if (pipe(pipefd) != 0) return 10;
    std::thread writer([&] {
      BlockEndingSignals blocked;
      if (!cut.BeginWrite()) _exit(11);
      char one = 1;
      if (write(pipefd[1], &one, 1) != 1) _exit(12);
      while (access(marker.c_str(), F_OK) == 0) std::this_thread::yield();
      std::string more(200, 'y');
      if (pwrite(fd, more.data(), more.size(), 100) != 200) _exit(13);
      cut.EndWrite();
      if (cut.BeginWrite()) _exit(14);  // the cut has begun: no more writes
      for (;;) pause();
    });
    char one;
    if (read(pipefd[0], &one, 1) != 1) return 15;
    raise(SIGTERM);
    writer.join();
    return 16;
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Size(path), 40);
  EXPECT_EQ(Size(marker), -1);
}

// The terminal's saved attributes are put back.
TEST_F(SignalCleanupTest, TheTerminalIsRestored) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Held open here too, so that the terminal keeps its state past the child.
  int fd = ::open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  int status = InChild([&] {
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return 20;
    termios raw = saved;
    cfmakeraw(&raw);
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return 21;
    auto c = SignalCleanup::RestoreTerminal(fd, saved);
    return raise(SIGINT);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  termios now{};
  ASSERT_EQ(tcgetattr(fd, &now), 0);
  EXPECT_TRUE(now.c_lflag & ICANON);
  EXPECT_TRUE(now.c_lflag & ECHO);
  ::close(fd);
  ::close(master);
}

}  // namespace
}  // namespace robotlibs::util
