#include "robot-libs/utils/signal_cleanup.h"

#include <unistd.h>

#include <cstring>

namespace robotlibs::util {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The handler reads only this: a fixed buffer, filled before it is armed.
char g_path[4096];

void OnSignal(int sig) {
  ::unlink(g_path);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

RemoveOnSignal::RemoveOnSignal(const std::string& path) {
  if (path.size() >= sizeof g_path) return;  // no such temporary path
  std::memcpy(g_path, path.c_str(), path.size() + 1);
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) sigaddset(&sa.sa_mask, s);
    if (sigaction(kSignals[i], nullptr, &old_[i]) != 0) continue;
    if (old_[i].sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    caught_[i] = sigaction(kSignals[i], &sa, nullptr) == 0;
  }
}

RemoveOnSignal::~RemoveOnSignal() {
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (caught_[i]) sigaction(kSignals[i], &old_[i], nullptr);
  }
}

}  // namespace robotlibs::util
