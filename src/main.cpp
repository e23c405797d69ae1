// Program entry: runs one command line and exits with its status.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "cmd/families.h"
#include "framework/error.h"
#include "framework/gofmt.h"

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Reads lines from standard input one byte at a time, so nothing is read
// past the line, and turns Ctrl-C during the read into kInterrupted.
class StdinLineReader : public fw::LineReader {
 public:
  Status ReadLine(std::string& line, std::string& err) override {
    struct sigaction sa {}, old {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: read() must return on Ctrl-C
    g_interrupted = 0;
    sigaction(SIGINT, &sa, &old);
    Status st = Read(line, err);
    sigaction(SIGINT, &old, nullptr);
    return st;
  }

 private:
  Status Read(std::string& line, std::string& err) {
    line.clear();
    while (true) {
      char c;
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (g_interrupted) return Status::kInterrupted;
      if (n < 0) {
        if (errno == EINTR) continue;
        err = "read /dev/stdin: " + fw::ErrnoText(errno);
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
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  StdinLineReader lines;
  fw::IO io;
  io.in = &std::cin;
  io.out = &std::cout;
  io.err = &std::cerr;
  io.lines = &lines;
  io.getenv = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  std::vector<std::string> args(argv + 1, argv + argc);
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
