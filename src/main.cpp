// Program entry: runs one command line and exits with its status.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/trace_switch.h"
#include "cmd/families.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "framework/terminal_text.h"

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Reads lines from standard input one byte at a time, so nothing is read
// past the line. While interruptible, SIGINT is blocked except inside ppoll,
// so a Ctrl-C that comes before or during the wait is never lost.
class StdinLineReader : public fw::LineReader {
 public:
  void Interruptible(bool on) override {
    if (on == on_) return;
    on_ = on;
    if (on) {
      g_interrupted = 0;
      struct sigaction sa {};
      sa.sa_handler = OnInterrupt;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGINT, &sa, &old_action_);
      sigset_t block;
      sigemptyset(&block);
      sigaddset(&block, SIGINT);
      sigprocmask(SIG_BLOCK, &block, &old_mask_);
    } else {
      sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
      sigaction(SIGINT, &old_action_, nullptr);
    }
  }

  Status ReadLine(std::string& line, std::string& err) override {
    line.clear();
    while (true) {
      if (on_) {
        if (g_interrupted) return Status::kInterrupted;
        pollfd pfd{STDIN_FILENO, POLLIN, 0};
        sigset_t wait_mask = old_mask_;
        sigdelset(&wait_mask, SIGINT);
        int n = ppoll(&pfd, 1, nullptr, &wait_mask);
        sigset_t pending;
        sigpending(&pending);
        if (g_interrupted || sigismember(&pending, SIGINT)) return Status::kInterrupted;
        if (n < 0 && errno == EINTR) continue;
      }
      char c;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0) {
        if (errno == EINTR) continue;
        err = "read /dev/stdin: " + base::ErrnoText(errno);
        return Status::kError;
      }
      if (n == 0) return line.empty() ? Status::kEof : Status::kOk;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Status::kOk;
      }
      line += c;
    }
  }

 private:
  bool on_ = false;
  struct sigaction old_action_ {};
  sigset_t old_mask_{};
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  fw::TerminalStreams terminals = fw::EscapeControlsOnTerminals();
  StdinLineReader lines;
  fw::IO io;
  io.out_terminal = terminals.out;
  io.in = &std::cin;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.lines = &lines;
  io.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  // The requests, and their trace, are the service library's.
  io.err_one_line = cli::TraceStream(io) != nullptr;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Any local user can read a process's arguments: a secret given on the
  // command line is overwritten there (the words were copied above), in
  // the forms a flag takes ("-p S", "-pS", "--password=S").
  io.scrub_secret = [argc, argv](const std::string& secret) {
    for (int i = 1; i < argc; ++i) {
      size_t n = std::strlen(argv[i]);
      if (n < secret.size() || secret.compare(0, secret.size(), argv[i] + n - secret.size()) != 0) {
        continue;
      }
      if (n == secret.size() || argv[i][0] == '-') std::memset(argv[i] + n - secret.size(), 'x', secret.size());
    }
  };
  int status;
  try {
    status = fw::Execute(cmd::RootCommand(), args, io);
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    status = 2;
  }
  std::cout.flush();
  std::cerr.flush();
  return status;
}
