/*
 * Pairs every wait with an eventfd, so that another thread or a signal can end it. A waiter polls
 * its own descriptor beside a wake-up that stays readable once fired, because nothing here reads
 * it back. Window changes reach their queue through one process-wide descriptor, which the signal
 * handler loads each time it runs.
 */
#include "cli/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "base/error.h"
#include "base/gofmt.h"

namespace cli {

namespace {

// Where the signal handler puts window changes; -1 when nobody listens.
std::atomic<int> g_window_fd{-1};

// Calls nothing but write, which is allowed in a signal handler; both eventfds are non-blocking,
// so a full counter cannot stall it.
void Add(int fd) {
  uint64_t one = 1;
  ssize_t n = ::write(fd, &one, sizeof one);
  (void)n;  // a full counter already holds an entry
}

void OnWindowChange(int) {
  // The write may change errno while the interrupted code has yet to look at its own.
  int saved = errno;
  int fd = g_window_fd.load();
  if (fd >= 0) Add(fd);
  errno = saved;
}

// Waits until fd or the wake-up is readable; true when fd is.
bool WaitReadable(int fd, int wake_fd) {
  while (true) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return true;  // let the read itself report the problem
    }
    // The wake-up is checked first: when both are ready the answer is false and the input stays
    // unread.
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

}  // namespace

Wakeup::Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw base::Error("eventfd: " + base::ErrnoText(errno));
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::Fire() { Add(fd_); }

WindowSize Terminal::GetSize() const {
  winsize ws{};
  if (ioctl(in_fd_, TIOCGWINSZ, &ws) != 0) throw base::Error(base::ErrnoText(errno));
  return {ws.ws_row, ws.ws_col};
}

termios Terminal::MakeRaw() const {
  termios saved{};
  if (tcgetattr(in_fd_, &saved) != 0) throw base::Error(base::ErrnoText(errno));
  termios raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) throw base::Error(base::ErrnoText(errno));
  return saved;
}

RawMode::RawMode(const Terminal& term) : term_(term), saved_(term.MakeRaw()) {
  try {
    on_signal_ = robotlibs::util::SignalCleanup::RestoreTerminal(term.in_fd(), saved_);
  } catch (const base::Error&) {
    // The destructor does not run when a constructor throws, so the terminal is put back here.
    term_.Restore(saved_);
    throw;
  }
}

void RawMode::Restore() {
  if (!active_) return;
  // Cleared first, so the destructor does nothing after an explicit call. The signal cleanup is
  // released last, which leaves a signal arriving in between still covered.
  active_ = false;
  term_.Restore(saved_);
  on_signal_.Release();
}

void Terminal::Restore(const termios& saved) const { (void)tcsetattr(in_fd_, TCSANOW, &saved); }

std::optional<size_t> Terminal::Read(char* buf, size_t n, const Wakeup& wake) const {
  if (!WaitReadable(in_fd_, wake.fd())) return std::nullopt;
  while (true) {
    ssize_t r = ::read(in_fd_, buf, n);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno != EINTR) throw base::Error("read /dev/stdin: " + base::ErrnoText(errno));
  }
}

void Terminal::Write(const char* data, size_t n) const {
  size_t off = 0;
  while (off < n) {
    ssize_t w = ::write(out_fd_, data + off, n - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw base::Error("write /dev/stdout: " + base::ErrnoText(errno));
    }
    // With n = 10 and a write that takes 4 bytes, the next round sends 6 from offset 4.
    off += static_cast<size_t>(w);
  }
}

WindowChanges::WindowChanges() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw base::Error("eventfd: " + base::ErrnoText(errno));
  // Published before the handler is installed, so the first signal already finds the queue.
  g_window_fd.store(fd_);
  struct sigaction sa {};
  sa.sa_handler = OnWindowChange;
  sigemptyset(&sa.sa_mask);
  // Restarts interrupted calls where the system can; poll is not among them, hence the EINTR check
  // in WaitReadable.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &old_);
  delivering_ = true;
}

WindowChanges::~WindowChanges() {
  // The handler must be gone before fd_ is closed, or a signal could write to a closed or reused
  // descriptor.
  Stop();
  Close();
  ::close(fd_);
}

void WindowChanges::Push() { Add(fd_); }

bool WindowChanges::Next() {
  while (WaitReadable(fd_, closed_.fd())) {
    uint64_t count;
    // A read takes the whole count and resets it to zero, so three signals before it make one
    // entry. If another reader emptied it first, the read fails and the wait starts again.
    if (::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return true;
  }
  return false;
}

void WindowChanges::Stop() {
  if (!delivering_) return;
  delivering_ = false;
  sigaction(SIGWINCH, &old_, nullptr);
  g_window_fd.store(-1);
}

void WindowChanges::Close() { closed_.Fire(); }

}  // namespace cli
