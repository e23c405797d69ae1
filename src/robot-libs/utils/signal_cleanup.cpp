/*
 * Undoes half-finished work when SIGINT, SIGTERM or SIGHUP ends the process: it removes a file,
 * cuts one back to a known length or restores terminal settings. Each SignalCleanup owns one entry
 * of a fixed table, armed by Register and given back by Release, both under g_mu. The handler
 * takes no lock; it reads the atomic states, runs the armed entries and lets the signal end the
 * process. BeginWrite and EndWrite bracket writes that must not land after the file has been cut.
 */
#include "robot-libs/utils/signal_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

#include "base/error.h"

namespace robotlibs::util {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSlots = 16;

enum class Kind { kUnlink, kTruncate, kTerminal };
enum State : int { kFree, kBusy, kArmed };

// The handler reads the length, and an atomic built on a lock could deadlock with the thread it
// interrupted.
static_assert(std::atomic<int64_t>::is_always_lock_free);

// The path is held in place, so the handler neither allocates nor depends on a caller's string. fd
// is only a number copied from the caller, who must keep it open while the slot is armed.
struct Slot {
  std::atomic<int> state{kFree};
  Kind kind = Kind::kUnlink;
  int fd = -1;
  char path[PATH_MAX];
  termios saved;
  std::atomic<int64_t> length{0};
  std::atomic<int> writers{0};
  std::atomic<bool> closing{false};
};

Slot g_slots[kSlots];

// Installation of the handler: on the first registration, undone on the last.
std::mutex g_mu;
int g_registered = 0;
struct sigaction g_old[std::size(kSignals)];
bool g_caught[std::size(kSignals)] = {};

// Waits (two seconds at most) for writes under way to end and stops new ones.
void CloseWrites(Slot& s) {
  s.closing.store(true);
  timespec ms{0, 1000000};
  // The limit is needed because the handler may have interrupted the very thread that is writing,
  // whose EndWrite cannot run until it returns.
  for (int i = 0; i < 2000 && s.writers.load() > 0; ++i) nanosleep(&ms, nullptr);
}

void RunCleanups() {
  for (Slot& s : g_slots) {
    // A kBusy slot is still being filled and is passed over.
    if (s.state.load(std::memory_order_acquire) != kArmed) continue;
    switch (s.kind) {
      case Kind::kUnlink:
        ::unlinkat(s.fd, s.path, 0);
        break;
      case Kind::kTruncate:
        CloseWrites(s);
        if (::ftruncate(s.fd, s.length.load()) != 0) {
        }
        break;
      case Kind::kTerminal:
        ::tcsetattr(s.fd, TCSANOW, &s.saved);
        break;
    }
  }
}

void OnEndingSignal(int sig) {
  int saved = errno;
  RunCleanups();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  // Blocked while the handler runs: delivered, with its default action, on return.
  raise(sig);
  errno = saved;
}

void Install() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnEndingSignal;
    sigemptyset(&sa.sa_mask);
    // Blocks all three during the handler, so a second ending signal cannot start the cleanups
    // again halfway.
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    g_caught[i] = false;
    // The old action is queried first, so that an ignored signal stays ignored throughout.
    if (sigaction(kSignals[i], nullptr, &g_old[i]) != 0) continue;
    if (g_old[i].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    g_caught[i] = sigaction(kSignals[i], &sa, nullptr) == 0;
  }
}

void Uninstall() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_caught[i]) sigaction(kSignals[i], &g_old[i], nullptr);
    g_caught[i] = false;
  }
}

// Takes a free slot, fills it and arms it; the slot's index.
template <class Fill>
int Register(Fill fill) {
  std::lock_guard<std::mutex> lock(g_mu);
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    int expected = kFree;
    if (!s.state.compare_exchange_strong(expected, kBusy)) continue;
    s.writers.store(0);
    s.closing.store(false);
    s.length.store(0);
    s.fd = -1;
    s.path[0] = '\0';
    fill(s);
    // Counted only after fill has succeeded, since a throwing fill leaves nothing for Release to
    // count down.
    if (g_registered++ == 0) Install();
    s.state.store(kArmed, std::memory_order_release);
    return i;
  }
  throw base::Error("signal cleanup: no free slot");
}

void CopyPath(Slot& s, const std::string& path) {
  if (path.size() >= sizeof s.path) {
    // Register does not undo the claim when fill throws, so the slot is freed here or it would
    // stay busy for good.
    s.state.store(kFree);
    throw base::Error("signal cleanup: path too long: " + path);
  }
  std::memcpy(s.path, path.c_str(), path.size() + 1);
}

}  // namespace

SignalCleanup& SignalCleanup::operator=(SignalCleanup&& o) noexcept {
  if (this != &o) {
    Release();
    // The registration moves with the slot number, so g_registered stays the same; o is left at
    // -1, where Release does nothing.
    slot_ = o.slot_;
    o.slot_ = -1;
  }
  return *this;
}

SignalCleanup SignalCleanup::Unlink(const std::string& path, int dir_fd) {
  return SignalCleanup(Register([&](Slot& s) {
    CopyPath(s, path);
    s.kind = Kind::kUnlink;
    s.fd = dir_fd;
  }));
}

SignalCleanup SignalCleanup::Truncate(int fd, int64_t length) {
  return SignalCleanup(Register([&](Slot& s) {
    s.kind = Kind::kTruncate;
    s.fd = fd;
    s.length.store(length);
  }));
}

SignalCleanup SignalCleanup::RestoreTerminal(int fd, const termios& saved) {
  return SignalCleanup(Register([&](Slot& s) {
    s.kind = Kind::kTerminal;
    s.fd = fd;
    s.saved = saved;
  }));
}

void SignalCleanup::SetLength(int64_t length) {
  // Moves the point to cut back to: after SetLength(8192), a signal keeps the first 8192 bytes and
  // drops what follows.
  if (slot_ >= 0) g_slots[slot_].length.store(length);
}

bool SignalCleanup::BeginWrite() {
  if (slot_ < 0) return true;
  Slot& s = g_slots[slot_];
  // Counted before closing is read, while CloseWrites sets closing before it reads the count. So
  // either this write sees closing or the handler sees the write. On false the count is already
  // taken back, and EndWrite must not be called.
  s.writers.fetch_add(1);
  if (s.closing.load()) {
    s.writers.fetch_sub(1);
    return false;
  }
  return true;
}

void SignalCleanup::EndWrite() {
  if (slot_ >= 0) g_slots[slot_].writers.fetch_sub(1);
}

void SignalCleanup::Release() {
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> lock(g_mu);
  g_slots[slot_].state.store(kFree, std::memory_order_release);
  slot_ = -1;
  if (--g_registered == 0) Uninstall();
}

BlockEndingSignals::BlockEndingSignals() {
  sigset_t block;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  pthread_sigmask(SIG_BLOCK, &block, &old_);
}

// Puts back the mask found at the start instead of unblocking, so nested blocks work. A signal
// held back meanwhile is delivered once it is unblocked.
BlockEndingSignals::~BlockEndingSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace robotlibs::util
