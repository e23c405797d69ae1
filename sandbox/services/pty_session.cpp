#include "sandbox/services/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace sandbox {

namespace {

constexpr size_t kBacklogLimit = 64 * 1024;
// Output of an attached session read but not yet handed to the transport;
// gRPC's flow control bounds what lies beyond.
constexpr size_t kInFlightLimit = 1024 * 1024;
constexpr size_t kReadChunk = 64 * 1024;

// The sandbox's own environment with the given variables set.
std::vector<std::string> ShellEnvironment(const std::map<std::string, std::string>& set) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!set.count(entry.substr(0, entry.find('=')))) out.push_back(entry);
  }
  for (const auto& [k, v] : set) out.push_back(k + "=" + v);
  return out;
}

std::string ScratchRoot() {
  const char* s = getenv("QUILLMERE_SANDBOX_STATE");
  return std::string(s ? s : "/tmp") + "/shells";
}

}  // namespace

std::shared_ptr<Session> Session::Start(const robotlibs::Uuid& robot, uint32_t rows, uint32_t cols,
                                        const std::string& term) {
  robotlibs::Uuid id = robotlibs::NewRandomUuid();
  std::string dir = ScratchRoot();
  mkdir(dir.c_str(), 0700);
  dir += "/" + id.String();
  mkdir(dir.c_str(), 0700);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // Everything the child needs is made before the fork: a child of a
  // threaded process may only make async-signal-safe calls.
  std::vector<std::string> env_strings = ShellEnvironment(
      {{"TERM", term}, {"HOME", dir}, {"PS1", "robot$ "}, {"QUILLMERE_ROBOT", robot.String()}});
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  sigset_t none;
  sigemptyset(&none);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The sandbox blocks and ignores signals a shell must see: Ctrl-C
    // (SIGINT) has to reach the remote shell's jobs.
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT, SIGHUP}) signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execle("/bin/bash", "bash", "--noprofile", "--norc", "-i", static_cast<char*>(nullptr),
           envp.data());
    execle("/bin/sh", "sh", "-i", static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  return std::make_shared<Session>(id, robot, pid, master);
}

Session::Session(robotlibs::Uuid id, robotlibs::Uuid robot, pid_t pid, int master)
    : id_(id), robot_(robot), pid_(pid), master_(master), created_(time(nullptr)) {
  reader_ = std::thread([this] { ReadLoop(); });
}

Session::~Session() {
  Close();
  if (reader_.joinable()) reader_.join();
  close(master_);
}

bool Session::ended() {
  std::lock_guard<std::mutex> lock(mu_);
  return ended_;
}

bool Session::Attach(Sink* sink) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_) return false;
  sink_ = sink;
  in_flight_ = 0;
  if (!backlog_.empty()) {
    if (sink_->Output(backlog_.data(), backlog_.size())) in_flight_ = backlog_.size();
    backlog_.clear();
  }
  room_.notify_all();
  return true;
}

void Session::Detach(Sink* sink) {
  std::lock_guard<std::mutex> lock(mu_);
  if (sink_ != sink) return;
  sink_ = nullptr;
  room_.notify_all();
}

void Session::Delivered(Sink* sink, size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  if (sink_ != sink) return;
  in_flight_ -= std::min(n, in_flight_);
  if (in_flight_ < kInFlightLimit) room_.notify_all();
}

void Session::Input(const std::string& bytes) {
  std::lock_guard<std::mutex> input(input_mu_);
  if (ended()) return;
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

void Session::Resize(uint32_t rows, uint32_t cols) {
  std::lock_guard<std::mutex> lock(mu_);
  if (ended_) return;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void Session::Close() {
  pid_t pid;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pid = pid_;
    pid_ = -1;
    closing_ = true;  // the reader reads on to the end, room or not
    room_.notify_all();
  }
  if (pid > 0) {
    kill(-pid, SIGHUP);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// Reads the shell's output and hands it on. While the attached client is
// behind, nothing is read: the shell then waits on a full terminal, and no
// byte is dropped or reordered. Detached, the output goes to the backlog.
void Session::ReadLoop() {
  std::vector<char> buf(kReadChunk);
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      room_.wait(lock, [&] { return !sink_ || in_flight_ < kInFlightLimit || closing_; });
    }
    ssize_t n = read(master_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    n += static_cast<ssize_t>(ReadMore(buf.data() + n, buf.size() - static_cast<size_t>(n)));
    std::lock_guard<std::mutex> lock(mu_);
    if (sink_) {
      if (sink_->Output(buf.data(), static_cast<size_t>(n))) in_flight_ += static_cast<size_t>(n);
    } else if (backlog_.size() < kBacklogLimit) {
      backlog_.append(buf.data(), static_cast<size_t>(n));
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;  // the terminal stays open until the session goes
  if (sink_) sink_->Ended();
  sink_ = nullptr;
}

// What else the terminal holds right now, up to n bytes, without waiting:
// a terminal hands out a few KiB per read, and each read would otherwise
// be a message of its own.
size_t Session::ReadMore(char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) break;
    ssize_t r = read(master_, buf + got, n - got);
    if (r <= 0) break;  // the next read sees the end again
    got += static_cast<size_t>(r);
  }
  return got;
}

}  // namespace sandbox
