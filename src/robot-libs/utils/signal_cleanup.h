// What the ending signals (SIGINT, SIGTERM, SIGHUP) must do before they end
// the process: remove a temporary file, cut a partly written file to the
// bytes known good, put a terminal's attributes back. Each such cleanup is
// registered for the life of a SignalCleanup; while any is registered, the
// process's handler of those signals (not of one it ignores, such as SIGHUP
// under nohup) runs every registered cleanup, then ends the process as the
// signal would have (default action, raised again).
//
// The handler only reads fixed slots filled before they are armed: no
// allocation, no lock, only async-signal-safe calls.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <string>

namespace robotlibs::util {

class SignalCleanup {
 public:
  SignalCleanup() = default;  // registers nothing
  ~SignalCleanup() { Release(); }
  SignalCleanup(SignalCleanup&& o) noexcept : slot_(o.slot_) { o.slot_ = -1; }
  SignalCleanup& operator=(SignalCleanup&& o) noexcept;
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  // Each throws base::Error when every slot is taken or the path does not
  // fit one (PATH_MAX).
  // Removes path, relative to dir_fd (which must stay open while registered).
  static SignalCleanup Unlink(const std::string& path, int dir_fd = AT_FDCWD);
  // Truncates the open file fd to length, which SetLength changes.
  static SignalCleanup Truncate(int fd, int64_t length);
  // Puts the saved attributes back on the terminal fd.
  static SignalCleanup RestoreTerminal(int fd, const termios& saved);

  // The length a truncation cuts to from now on.
  void SetLength(int64_t length);

  // Writes that a truncation must not race: between BeginWrite and EndWrite
  // the handler waits before it truncates (for two seconds at most), and
  // once it has begun BeginWrite returns false and the write must not be
  // made. The writing thread must have the ending signals blocked (see
  // BlockEndingSignals): a handler run on it would wait for itself.
  bool BeginWrite();
  void EndWrite();

  // Unregisters now; the destructor does the same.
  void Release();
  bool registered() const { return slot_ >= 0; }

 private:
  explicit SignalCleanup(int slot) : slot_(slot) {}
  int slot_ = -1;
};

// Blocks SIGINT, SIGTERM and SIGHUP on the calling thread for its scope, so
// that they are handled by another thread.
class BlockEndingSignals {
 public:
  BlockEndingSignals();
  ~BlockEndingSignals();
  BlockEndingSignals(const BlockEndingSignals&) = delete;
  BlockEndingSignals& operator=(const BlockEndingSignals&) = delete;

 private:
  sigset_t old_;
};

}  // namespace robotlibs::util
