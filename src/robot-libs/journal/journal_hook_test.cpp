/*
 * Checks the name and cgroup rules directly, and the logger against a socket bound at the
 * journal's own path. For the latter, JournalTest::Run hands a test body to WithPrivateJournal,
 * which forks a child with a private /run. The body returns a Capture, which travels through a
 * pipe as text from Encode to Decode, and the parent compares it. A body runs in another process,
 * so what it changes in the fixture, or a failed expectation in it, would not reach the parent.
 */
#include "robot-libs/journal/journal_hook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "base/gofmt.h"

namespace robotlibs::journal {
namespace {

namespace fs = std::filesystem;
using log::Level;

TEST(FieldName, MapsToJournalNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"user.id", "USER_ID"},
      {"_x", "X"},
      {"__x", "_X"},
      {"CODE_FILE", "CODE_FILE"},
      {"a1-b2", "A1_B2"},
      {"größe", "GR__E"},  // each non-ASCII character is one underscore
      {"é", ""},           // ... which is the leading one removed
      {"x\xff", "X_"},     // so is a byte that is no character
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(FieldName(in), want) << in;
}

// A temporary folder, removed with everything in it.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X's, so it needs a modifiable string.
    std::string t = (fs::temp_directory_path() / "qm-journal-XXXXXX").string();
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    path = t;
  }
  // A forked child ends with _exit and does not run this for the fixture's folder, so the parent
  // still has it afterwards.
  ~TempDir() { fs::remove_all(path); }
  std::string Write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the content is on file before
    // the path is returned. Writing the same name again replaces the content.
    std::ofstream(path / name, std::ios::binary) << content;
    return (path / name).string();
  }
};

TEST(IsService, NeedsAReadableFileEndingInService) {
  TempDir dir;
  const std::pair<const char*, bool> cases[] = {
      {"0::/system.slice/quillmere.service\n", true},
      {"  12:pids:/system.slice/x.service \n\t\n", true},
      {"0::/user.slice/user-1000.slice/session-2.scope\n", false},
      {"0::/system.slice/x.service/extra\n", false},
      {"0::/system.slice/x.services\n", false},
      {"", false},
  };
  for (const auto& [content, want] : cases) {
    EXPECT_EQ(IsService(dir.Write("cgroup", content)), want) << content;
  }
  EXPECT_FALSE(IsService((dir.path / "missing").string()));
  // A folder whose own name ends in ".service" must still be refused.
  fs::create_directory(dir.path / "x.service");
  EXPECT_FALSE(IsService((dir.path / "x.service").string()));
}

// --- The journal itself, in a private mount namespace -----------------------

// What a child run reports back: its standard error text and the datagrams
// that reached the journal socket.
struct Capture {
  std::string err;
  std::vector<std::string> datagrams;
};

// Puts a length before each part, because log text and datagrams may hold line breaks: err "ab"
// and datagram "x\ny" give "2\nab3\nx\ny". An empty err is still written, as "0\n", since Decode
// takes the first part for err.
std::string Encode(const Capture& c) {
  std::string out;
  auto put = [&out](const std::string& s) { out += std::to_string(s.size()) + "\n" + s; };
  put(c.err);
  for (const auto& d : c.datagrams) put(d);
  return out;
}

// Expects text made by Encode; a length without its line break is not handled.
Capture Decode(const std::string& text) {
  Capture c;
  std::vector<std::string> parts;
  for (size_t i = 0; i < text.size();) {
    size_t nl = text.find('\n', i);
    size_t len = std::stoul(text.substr(i, nl - i));
    parts.push_back(text.substr(nl + 1, len));
    i = nl + 1 + len;
  }
  if (!parts.empty()) {
    c.err = parts[0];
    c.datagrams.assign(parts.begin() + 1, parts.end());
  }
  return c;
}

// The fields of one native-protocol datagram: "KEY=value\n", or for values
// with line breaks "KEY\n", a 64-bit little-endian length, the value, "\n".
// libsystemd adds SYSLOG_IDENTIFIER (the program name) on its own; it is left
// out here.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& d) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (size_t i = 0; i < d.size();) {
    size_t nl = d.find('\n', i);
    // ADD_FAILURE with a break, because gtest's ASSERT macros need a function that returns void.
    if (nl == std::string::npos) {
      ADD_FAILURE() << "unterminated field in datagram";
      break;
    }
    std::string line = d.substr(i, nl - i);
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      if (line.substr(0, eq) != "SYSLOG_IDENTIFIER")
        fields.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      i = nl + 1;
      continue;
    }
    uint64_t len = 0;
    // Reads the last of the eight bytes first, since it is the highest. For MESSAGE with
    // "two\nlines" the name ends at offset 7, the length 9 is in bytes 8 to 15, the value starts
    // at 16 and the closing line break is at 25. The cast keeps bytes above 127 from turning
    // negative.
    for (int b = 7; b >= 0; --b) len = len << 8 | static_cast<unsigned char>(d[nl + 1 + b]);
    fields.emplace_back(line, d.substr(nl + 9, len));
    i = nl + 9 + len;
    if (i >= d.size() || d[i] != '\n') {
      ADD_FAILURE() << "binary field " << line << " not followed by a line break";
      break;
    }
    ++i;
  }
  return fields;
}

// A journal stand-in: a datagram socket bound at the journal's path.
class JournalSocket {
 public:
  JournalSocket() {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, kJournalSocket, sizeof addr.sun_path - 1);
    // bind creates the socket file and fails if the path exists, so a second JournalSocket needs
    // the old file unlinked first. The folder must exist too, which WithPrivateJournal sees to.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("bind journal socket: " + base::ErrnoText(errno));
    }
  }
  ~JournalSocket() { Close(); }

  // Stops receiving; the socket file stays, so senders are refused.
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Lets the destructor run after an explicit Close without closing a descriptor number that may
    // be in use again.
    fd_ = -1;
  }

  // Every datagram queued so far (a sent datagram is queued before the
  // sender's call returns).
  std::vector<std::string> Drain() const {
    std::vector<std::string> out;
    std::string buf(1 << 16, '\0');
    for (;;) {
      // MSG_DONTWAIT makes recv fail on an empty queue, which ends the loop instead of blocking. A
      // datagram longer than the 64 KiB buffer would be cut.
      ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0) break;
      out.emplace_back(buf.data(), static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// Exit status for a child that could not set up its namespace, distinct from 0 for a finished body
// and 1 for one that threw.
constexpr int kSkipStatus = 77;

struct ChildRun {
  bool skipped = false;
  std::string text;  // the skip reason, or the body's result
};

// Runs body in a child process with a mount namespace of its own in which
// /run is an empty tmpfs holding /run/systemd/journal, so the journal socket
// is the test's. Needs the right to make mount namespaces (root, or a user
// namespace that grants it); without it the run is reported as skipped.
ChildRun WithPrivateJournal(const std::function<Capture()>& body) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    int status = 0;
    // Records the first failure and ignores later ones. The calls below test status first, so
    // after a failure nothing more is mounted or created and the reason reported stays the first.
    auto step = [&out, &status](bool ok, const char* what) {
      if (ok || status != 0) return;
      out = std::string(what) + ": " + base::ErrnoText(errno);
      status = kSkipStatus;
    };
    step(unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
    // Must come before the tmpfs mount: where mounts are shared, that mount would otherwise spread
    // to the parent's namespace and cover the real /run.
    step(status || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
         "make mounts private");
    step(status || mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0, "mount tmpfs on /run");
    step(status || mkdir("/run/systemd", 0755) == 0, "mkdir /run/systemd");
    step(status || mkdir("/run/systemd/journal", 0755) == 0, "mkdir /run/systemd/journal");
    if (status == 0) {
      // An exception must not leave this block, or the child would carry on as a second copy of
      // the test program.
      try {
        out = Encode(body());
      } catch (const std::exception& e) {
        out = e.what();
        status = 1;
      }
    }
    // One write may take just part of the text, so the rest is sent in further rounds.
    for (size_t done = 0; done < out.size();) {
      ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // _exit skips the exit handlers and the flushing of stdio buffers inherited from the parent,
    // which would otherwise repeat its output.
    _exit(status);
  }
  // The read loop ends when no write end is open; with this one left open it would wait for ever.
  close(fds[1]);
  std::string text;
  char buf[4096];
  // Reads to the end before waitpid, because a child with more text than the pipe holds blocks in
  // write until someone reads.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipStatus) return {true, text};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // Also covers a child killed by a signal; the number is the raw wait status, not the exit
    // code.
    throw std::runtime_error("child failed (status " + std::to_string(status) + "): " + text);
  }
  return {false, text};
}

// Test bodies go through Run, which fills got on success and skipReason on a skip. GTEST_SKIP
// returns from the function it is in, so it has to stand in the test itself, not in Run.
class JournalTest : public ::testing::Test {
 protected:
  // Runs body in the private namespace; false when the test must skip.
  bool Run(const std::function<Capture()>& body) {
    ChildRun run = WithPrivateJournal(body);
    if (run.skipped) {
      skipReason = "no private mount namespace (" + run.text + ")";
      return false;
    }
    got = Decode(run.text);
    return true;
  }

  // The setup keeps a pointer to err, so the stream must outlive the logger; the bodies declare it
  // first for that reason.
  log::LoggerSetup Setup(const std::string& cgroup, std::ostream& err) {
    return {dir.Write("cgroup", cgroup), &err};
  }

  TempDir dir;
  std::string skipReason;
  Capture got;
};

const char kService[] = "0::/system.slice/quillmere.service\n";
const char kTerminal[] = "0::/user.slice/user-1000.slice/session-2.scope\n";

using FieldList = std::vector<std::pair<std::string, std::string>>;

TEST_F(JournalTest, ServiceModeSendsEntriesToTheJournalOnly) {
  if (!Run([this] {
        // Bound before the logger is made, since NewLogger falls back to terminal lines when no
        // journal answers.
        JournalSocket journal;
        std::ostringstream err;
        auto logger = log::NewLogger(Setup(kService, err));
        // The line break in the message forces the length-prefixed form of a field, so both
        // branches of Fields are used.
        logger->Log(Level::Warn, "two\nlines",
                    {{"CODE_FILE", "src/cmd/ota.cpp"}, {"CODE_LINE", "12"}, {"user.id", "42"}});
        logger->Log(Level::Debug, "below the threshold");
        return Capture{err.str(), journal.Drain()};
      })) {
    GTEST_SKIP() << skipReason;
  }
  EXPECT_EQ(got.err, "");
  // The first record is the logger's own notice. The debug entry is missing because it is below
  // the default level.
  ASSERT_EQ(got.datagrams.size(), 2u);
  EXPECT_EQ(Fields(got.datagrams[0]),
            (FieldList{{"MESSAGE", "Journal logging enabled"}, {"PRIORITY", "6"}}));
  EXPECT_EQ(Fields(got.datagrams[1]), (FieldList{{"MESSAGE", "two\nlines"},
                                                 {"PRIORITY", "4"},
                                                 {"CODE_FILE", "src/cmd/ota.cpp"},
                                                 {"CODE_LINE", "12"},
                                                 {"USER_ID", "42"}}));
}

TEST_F(JournalTest, PriorityOfEachLevel) {
  if (!Run([this] {
        JournalSocket journal;
        std::ostringstream err;
        auto logger = log::NewLogger(Setup(kService, err));
        // Lowers the threshold so that trace reaches the hook; its absence below then comes from
        // Priority and not from the level filter.
        logger->SetLevel(Level::Trace);
        for (Level l : {Level::Panic, Level::Fatal, Level::Error, Level::Warn, Level::Info,
                        Level::Debug, Level::Trace}) {
          logger->Log(l, std::string(log::LevelText(l)));
        }
        return Capture{err.str(), journal.Drain()};
      })) {
    GTEST_SKIP() << skipReason;
  }
  FieldList want = {{"Journal logging enabled", "6"},
                    {"PANIC", "0"},
                    {"FATAL", "2"},
                    {"ERROR", "3"},
                    {"WARN", "4"},
                    {"INFO", "6"},
                    {"DEBUG", "7"}};  // trace has no priority and is not sent
  FieldList seen;
  for (const auto& d : got.datagrams) {
    auto f = Fields(d);
    // Stops before f[1] is read from a record with fewer fields.
    ASSERT_EQ(f.size(), 2u);
    seen.emplace_back(f[0].second, f[1].second);
  }
  EXPECT_EQ(seen, want);
}

TEST_F(JournalTest, RefusedRecordsAreReportedAndLoggingGoesOn) {
  if (!Run([this] {
        std::ostringstream err;
        JournalSocket journal;
        auto logger = log::NewLogger(Setup(kService, err));
        // The socket file remains without a receiver, so sending fails with "connection refused"
        // and not with a missing file.
        journal.Close();
        logger->Log(Level::Error, "one");
        logger->Log(Level::Info, "two");
        // Frees the path for the second bind. The same logger then delivers "three", which shows
        // that a refusal does not switch the journal off.
        unlink(kJournalSocket);
        JournalSocket again;
        logger->Log(Level::Info, "three");
        return Capture{err.str(), again.Drain()};
      })) {
    GTEST_SKIP() << skipReason;
  }
  EXPECT_EQ(got.err,
            "Failed to fire hook: send to journal: connection refused\n"
            "Failed to fire hook: send to journal: connection refused\n");
  // The notice sent at start went to the first socket and was lost with it, so one record is left.
  ASSERT_EQ(got.datagrams.size(), 1u);
  EXPECT_EQ(Fields(got.datagrams[0]), (FieldList{{"MESSAGE", "three"}, {"PRIORITY", "6"}}));
}

TEST_F(JournalTest, UnreachableJournalFallsBackToTerminalLines) {
  if (!Run([this] {
        // No JournalSocket here: the folder exists but nothing is bound in it, although the cgroup
        // names a service.
        std::ostringstream err;
        auto logger = log::NewLogger(Setup(kService, err));
        logger->Log(Level::Info, "after", {{"CODE_FILE", "a.cpp"}, {"CODE_LINE", "7"}});
        return Capture{err.str(), {}};
      })) {
    GTEST_SKIP() << skipReason;
  }
  const std::string first = "Journal not available but user requests we log to it. Ignoring\n";
  ASSERT_TRUE(got.err.starts_with(first)) << got.err;
  EXPECT_TRUE(got.err.substr(first.size()).ends_with(" 1 [INFO] after a.cpp:7\n")) << got.err;
  // One line for the notice and one for the entry, so nothing is written twice.
  EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 2);
}

TEST_F(JournalTest, TerminalModeLeavesTheJournalAlone) {
  if (!Run([this] {
        // The journal is bound and could receive, so an empty queue shows that the cgroup alone
        // kept the logger away from it.
        JournalSocket journal;
        std::ostringstream err;
        auto logger = log::NewLogger(Setup(kTerminal, err));
        logger->Log(Level::Info, "hello");
        return Capture{err.str(), journal.Drain()};
      })) {
    GTEST_SKIP() << skipReason;
  }
  EXPECT_TRUE(got.datagrams.empty());
  EXPECT_TRUE(got.err.ends_with(" 1 [INFO] hello\n")) << got.err;
}

}  // namespace
}  // namespace robotlibs::journal
