// The local terminal of an attached remote shell: the window size and raw
// mode of standard input, reads that another thread can interrupt, writes to
// standard output, and delivery of the window-change signal.
#pragma once

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "robot-libs/utils/signal_cleanup.h"

namespace cli {

struct WindowSize {
  uint32_t rows = 0;
  uint32_t cols = 0;
};

// A level-triggered wake-up for threads waiting in Terminal::Read or
// WindowChanges::Next: once fired it stays fired.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  void Fire();
  int fd() const { return fd_; }

 private:
  int fd_;
};

class Terminal {
 public:
  explicit Terminal(int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO)
      : in_fd_(in_fd), out_fd_(out_fd) {}

  // The window size of the input; throws base::Error with the system's text
  // ("inappropriate ioctl for device" when the input is not a terminal).
  WindowSize GetSize() const;

  // Switches the input to the mode cfmakeraw sets up (reads return as soon
  // as one byte is there) and returns the attributes it had; throws like
  // GetSize.
  termios MakeRaw() const;

  // Puts saved attributes back; a terminal that has gone away is ignored.
  void Restore(const termios& saved) const;

  // Reads up to n bytes of input. Returns the count (0 at end of file), or
  // nullopt when woken before any input came; throws base::Error
  // "read /dev/stdin: ..." on a read error.
  std::optional<size_t> Read(char* buf, size_t n, const Wakeup& wake) const;

  // Writes all bytes to the output; throws base::Error "write /dev/stdout: ...".
  void Write(const char* data, size_t n) const;

  int in_fd() const { return in_fd_; }

 private:
  int in_fd_, out_fd_;
};

// Attributes saved on entering raw mode, restored once: by Restore() or at
// the end of the scope, whichever comes first. While in force, SIGTERM,
// SIGHUP and SIGINT (those not ignored) restore them too before they end the
// process as they would have (a SignalCleanup).
class RawMode {
 public:
  explicit RawMode(const Terminal& term);
  ~RawMode() { Restore(); }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  void Restore();

 private:
  const Terminal& term_;
  termios saved_;
  bool active_ = true;
  robotlibs::util::SignalCleanup on_signal_;
};

// The window-change signal (SIGWINCH) delivered into a queue with room for
// one entry: a signal that finds the entry already there adds nothing. One
// instance at a time per process.
class WindowChanges {
 public:
  WindowChanges();   // starts the signal delivery
  ~WindowChanges();  // Stop() and Close()
  WindowChanges(const WindowChanges&) = delete;
  WindowChanges& operator=(const WindowChanges&) = delete;

  // Puts an entry in, as a signal would.
  void Push();
  // Waits for the next entry; false once the queue is closed.
  bool Next();
  // Stops the signal delivery; entries already in stay.
  void Stop();
  // Closes the queue: Next returns false from now on.
  void Close();

 private:
  int fd_;
  Wakeup closed_;
  bool delivering_ = false;
  struct sigaction old_ {};
};

}  // namespace cli
