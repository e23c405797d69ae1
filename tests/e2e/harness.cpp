/*
 * Runs programs for the end-to-end tests, over three pipes (Child) or on a pseudo-terminal
 * (PtyChild), and collects their output and exit status. Both start through Spawn, which takes the
 * environment from Options alone. Run() is the plain path: start, write all input, then Wait(),
 * which closes stdin, drains both pipes and reaps the process. Interactive tests alternate writes
 * with WaitForOutput() or WaitFor(), which pump output into a buffer until a text appears. In both
 * classes pid_ is positive until waitpid has collected the child and -1 afterwards. The remaining
 * helpers supply temporary folders, test files and a controlled environment.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace e2e {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qm-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real folder name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Errors go into ec because an exception must not leave a destructor; clean-up is best effort.
  std::error_code ec;
  // Folders a test made unwritable must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// Creates missing parent folders, replaces any existing content and returns the full path, so that
// callers can put the result straight into an option or variable.
std::string TempDir::Write(const std::string& rel, const std::string& content, int mode) const {
  std::filesystem::path p = std::filesystem::path(path_) / rel;
  std::filesystem::create_directories(p.parent_path());
  {
    // The inner block closes the stream, so the content is in the file before the mode changes and
    // the path is handed out. chmod sets the mode exactly, whatever the umask.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
  }
  chmod(p.c_str(), static_cast<mode_t>(mode));
  return p.string();
}

std::string TempDir::Read(const std::string& rel) const {
  return Slurp(std::filesystem::path(path_) / rel);
}

bool TempDir::Exists(const std::string& rel) const {
  return std::filesystem::exists(std::filesystem::path(path_) / rel);
}

std::string CliPath() {
  // A QM_CLI variable wins over the path built in at compile time, even when it is empty, so the
  // same tests can run against another binary.
  if (const char* p = std::getenv("QM_CLI")) return p;
  return QM_CLI_PATH;
}

std::string HardwareLib() {
  if (const char* p = std::getenv("QM_HARDWARE_LIB")) return p;
  return QM_HARDWARE_LIB;
}

std::string SourceDir() { return QM_SOURCE_DIR; }

// Strips spaces and newlines only; tabs and carriage returns stay. For "  a b \n" the first kept
// index is 2 and the last 4, giving 3 characters, "a b".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \n") + 1 - b);
}

// The same size and seed give the same bytes, because the sequence of mt19937 is fixed by the
// standard. Each block is 65536 words, or 262144 bytes, and the last is cut short: a size of
// 300000 is written as 262144 and then 37856. Size 0 leaves an empty file.
void MakeFile(const std::string& path, int64_t size, uint32_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937 gen(seed);
  std::vector<uint32_t> block(1 << 16);
  for (int64_t left = size; left > 0;) {
    for (auto& w : block) w = gen();
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * 4));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
}

// Each script gets a fresh home that is deleted on return, so results must come back through
// stdout. A failing script marks the test as failed but does not stop it.
std::string Sh(const std::string& script) {
  TempDir home;
  auto r = Run("/bin/sh", {"-c", script}, In(home));
  EXPECT_EQ(r.status, 0) << script << "\n" << r.err;
  return r.out;
}

std::string RecordField(const std::string& out, const std::string& label) {
  auto pos = out.find("\n" + label + ": ");
  if (pos == std::string::npos && out.rfind(label + ": ", 0) == 0) pos = -1;
  if (pos == std::string::npos) return "<none>";
  // Skips the newline before the label and the colon and space after it, hence 3. If the value
  // ends the text without a newline, the length computed next is larger than what is left and
  // substr simply takes the rest.
  pos += label.size() + 3;
  return out.substr(pos, out.find('\n', pos) - pos);
}

// A file that cannot be opened reads as an empty string; use TempDir::Exists() where the
// difference matters.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Puts a link to the tool in front of the search path, so that scripts can call it by name.
// Repeated calls for one home reuse the link, but the options given each time still get their PATH
// extended.
void PutCliOnPath(const TempDir& home, Options& o) {
  std::string bin = home.path() + "/bin";
  std::string link = bin + "/quillmere-cli";
  if (access(link.c_str(), X_OK) != 0) {
    // Written only because Write() creates the bin folder on the way.
    home.Write("bin/.keep", "");
    if (symlink(CliPath().c_str(), link.c_str()) != 0) {
      throw std::runtime_error("symlink " + link + ": " + std::strerror(errno));
    }
  }
  o.env["PATH"] = bin + ":" + o.env["PATH"];
}

std::map<std::string, std::string> BaseEnv(const std::string& home) {
  std::map<std::string, std::string> env;
  env["HOME"] = home;
  env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  env["LANG"] = "C.UTF-8";
  // Leaks fail the run; the default is to report and exit non-zero.
  // The tool's processes run without the leak check: LeakSanitizer's own
  // tracer crashes now and then at exit while gRPC threads are winding down
  // ("Tracer caught signal 11"). Leaks stay checked in the unit tests, which
  // run the same code in-process.
  const char* a = std::getenv("ASAN_OPTIONS");
  // Our setting goes last, since a later sanitizer option overrides an earlier one. The colon is
  // added only after a non-empty value: "x=1" becomes "x=1:detect_leaks=0".
  env["ASAN_OPTIONS"] = std::string(a ? a : "") + (a && *a ? ":" : "") + "detect_leaks=0";
  if (const char* u = std::getenv("UBSAN_OPTIONS")) env["UBSAN_OPTIONS"] = u;
  const char* l = std::getenv("LSAN_OPTIONS");
  env["LSAN_OPTIONS"] = l ? l : "suppressions=" + SourceDir() + "/tests/lsan.supp:print_suppressions=0";
  return env;
}

namespace {

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const Options& opts,
            int in_fd, int out_fd, int err_fd, bool terminal = false) {
  // All strings and pointer arrays are built before fork, because allocating in the child of a
  // threaded process can deadlock. envs is filled completely before its data() pointers are taken,
  // as a growing vector would move the strings.
  std::vector<std::string> envs;
  for (const auto& [k, v] : opts.env) envs.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (terminal) {
      // Only a session leader without a terminal can acquire one, so setsid comes first. With a
      // controlling terminal, a typed Ctrl-C and window changes reach the child as signals.
      setsid();
      ioctl(in_fd, TIOCSCTTY, 0);
    }
    // The copies made by dup2 lose the close-on-exec flag and survive execve. The loop then drops
    // other inherited descriptors below 256; a stray copy of a pipe's write end would keep its
    // reader from ever seeing the end.
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (int fd = 3; fd < 256; ++fd) close(fd);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(127);
    // Ignored signals stay ignored across execve, and the Child constructor ignores SIGPIPE in the
    // test process, so the defaults are restored here.
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    if (opts.file_size_limit) {
      rlimit lim{*opts.file_size_limit, *opts.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(127);
      // By default SIGXFSZ would kill the program at the first write over the limit. Ignored, it
      // lets the write fail with "file too large", which the program can then report.
      signal(SIGXFSZ, SIG_IGN);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only if execve fails. _exit skips the exit handlers and buffered output copied from
    // the test process; 127 is the shell's code for a command that cannot be run.
    _exit(127);
  }
  return pid;
}

// Follows the shell convention for signals: a child killed by SIGKILL (9) yields 137.
int DecodeStatus(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const Options& opts) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  int in_fd = in[0];
  if (!opts.stdin_path.empty()) {
    in_fd = open(opts.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_fd < 0) throw std::runtime_error("cannot open " + opts.stdin_path);
  }
  pid_ = Spawn(program, args, opts, in_fd, out[1], err[1]);
  // The parent must let go of the child's ends: while it held a write end of out or err, reading
  // would never reach the end.
  if (in_fd != in[0]) close(in_fd);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  // Writing to a child that has gone would otherwise kill the test process; now write fails and
  // Write() returns quietly. This applies to the whole test process.
  signal(SIGPIPE, SIG_IGN);
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Wait() also reaps the killed child, so no zombie is left.
    Wait();
  }
}

void Child::Write(const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(in_, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

void Child::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void Child::Pump(int timeout_ms) {
  // poll skips entries with a negative descriptor, so a stream already closed and set to -1 needs
  // no special case.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  int n = poll(fds, 2, timeout_ms);
  if (n <= 0) return;
  char buf[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? result_.out : result_.err).append(buf, static_cast<size_t>(r));
      } else {
        close(i == 0 ? out_ : err_);
        (i == 0 ? out_ : err_) = -1;
      }
    }
  }
}

// Searches everything printed to stdout so far, so text from an earlier step matches at once,
// unlike PtyChild::WaitFor(). stderr is pumped as well, or a child filling that pipe would block.
// Nothing is consumed: Wait() still returns the full output.
bool Child::WaitForOutput(const std::string& needle, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (result_.out.find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || (out_ < 0 && err_ < 0)) return false;
    Pump(50);
  }
  return true;
}

void Child::Signal(int sig) { kill(pid_, sig); }

Result Child::Wait() {
  // Closed first, because a child that reads to the end of its input would otherwise never finish.
  CloseInput();
  while (out_ >= 0 || err_ >= 0) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    // A child silent for a while (archiving on a busy machine) is waited
    // for; once it has ended, a process it left holding the pipes is not.
    if (poll(fds, 2, 20000) <= 0) {
      int st = 0;
      // A result of 0 means the child is still running, so the loop goes on waiting. Otherwise
      // this call has reaped it, and the status must be kept now because it can be collected only
      // once.
      if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == 0) continue;
      if (pid_ > 0) {
        result_.status = DecodeStatus(st);
        pid_ = -1;
      }
      break;
    }
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t r = read(fds[i].fd, buf, sizeof buf);
        if (r > 0) {
          (i == 0 ? result_.out : result_.err).append(buf, static_cast<size_t>(r));
        } else {
          close(fds[i].fd);
          (i == 0 ? out_ : err_) = -1;
        }
      }
    }
  }
  if (pid_ > 0) {
    int st = 0;
    waitpid(pid_, &st, 0);
    result_.status = DecodeStatus(st);
    pid_ = -1;
  }
  return result_;
}

Result Run(const std::string& program, const std::vector<std::string>& args, const Options& opts) {
  Child c(program, args, opts);
  c.Write(opts.input);
  return c.Wait();
}

}  // namespace e2e

namespace e2e {

PtyChild::PtyChild(const std::string& program, const std::vector<std::string>& args,
                   const Options& opts, unsigned short rows, unsigned short cols) {
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    throw std::runtime_error("openpty failed");
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Taken before the child starts, so that tests can compare the terminal's later state with the
  // untouched one.
  if (tcgetattr(slave_, &initial_) != 0) throw std::runtime_error("tcgetattr failed");
  // One descriptor serves as stdin, stdout and stderr, so both output streams arrive mixed in
  // out_. The parent keeps its own slave_ open to read the attributes and to hold the terminal
  // until Wait().
  pid_ = Spawn(program, args, opts, slave_, slave_, slave_, true);
}

PtyChild::~PtyChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyChild::Write(const std::string& s) {
  size_t off = 0;
  while (off < s.size() && master_ >= 0) {
    ssize_t n = write(master_, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

void PtyChild::Pump(int timeout_ms) {
  if (master_ < 0) {
    // With the window closed there is nothing to poll; sleeping keeps the callers' waiting loops
    // from spinning.
    usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  pollfd pfd{master_, POLLIN, 0};
  if (poll(&pfd, 1, timeout_ms) <= 0) return;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) out_.append(buf, static_cast<size_t>(n));
}

bool PtyChild::WaitFor(const std::string& needle, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The search starts after the previous match, so successive calls must match in order and a
  // repeated prompt has to be printed again. After a timeout mark_ is unchanged.
  size_t from = mark_;
  while (true) {
    size_t at = out_.find(needle, from);
    if (at != std::string::npos) {
      mark_ = at + needle.size();
      return true;
    }
    // No match starts before here: look only at what comes next (a burst of
    // output would otherwise be searched again after every read).
    if (out_.size() >= needle.size()) from = std::max(from, out_.size() - needle.size() + 1);
    if (std::chrono::steady_clock::now() > deadline || master_ < 0) return false;
    Pump(20);
  }
}

void PtyChild::Resize(unsigned short rows, unsigned short cols) {
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  // The kernel sends SIGWINCH to the terminal's foreground processes when the size changes.
  ioctl(master_, TIOCSWINSZ, &ws);
}

termios PtyChild::Attributes() const {
  // Once Wait() has closed the terminal side, the state saved at that moment is returned, so tests
  // can still check it after the exit.
  if (slave_ < 0) return final_;
  termios t{};
  if (tcgetattr(slave_, &t) != 0) throw std::runtime_error("tcgetattr failed");
  return t;
}

bool PtyChild::WaitForAttributes(const termios& t, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!SameAttributes(Attributes(), t)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Pumping matters even though only the attributes are of interest: a child blocked on a full
    // terminal would never get to change them.
    Pump(20);
  }
  return true;
}

void PtyChild::SetAttributes(const termios& t) {
  if (tcsetattr(slave_, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr failed");
}

// Closing the master hangs up the terminal, as when a user closes the window. The -1 tells
// Write(), Pump() and WaitFor() that it is gone.
void PtyChild::CloseWindow() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyChild::Signal(int sig) {
  // After reaping, pid_ is -1, and kill with -1 would signal every process the test is allowed to
  // reach.
  if (pid_ > 0) kill(pid_, sig);
}

// Not a plain query: the call that finds the child ended also reaps it and stores its status for
// Wait().
bool PtyChild::Running() {
  if (pid_ <= 0) return false;
  int st = 0;
  if (waitpid(pid_, &st, WNOHANG) == pid_) {
    status_ = DecodeStatus(st);
    pid_ = -1;
    return false;
  }
  return true;
}

// Returns -1 if the child outlives the timeout; it keeps running and Wait() may be called again.
// The same deadline bounds the final draining of output.
int PtyChild::Wait(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    Pump(20);
  }
  if (slave_ >= 0) {
    // What the child wrote last may still be on its way to the master side.
    // With the last terminal-side descriptor closed, the master reads all of
    // it and then fails: that failure, not a quiet spell, marks the end.
    tcgetattr(slave_, &final_);
    close(slave_);
    slave_ = -1;
  }
  while (master_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{master_, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      out_.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return status_;
}

bool SameAttributes(const termios& a, const termios& b) {
  // Compares the mode flags and control characters only; line speeds and other fields of termios
  // do not count as a difference.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace e2e
