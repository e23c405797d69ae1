// A progress line for long transfers on a terminal: bytes done, percentage,
// rate, rewritten in place at most ten times a second and cleared at the
// end. Disabled (writes nothing) when the stream is not a terminal, so
// output to pipes and files is unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace fw {

class ProgressLine {
 public:
  ProgressLine(std::ostream* out, std::string label, int64_t total);
  ~ProgressLine();  // clears the line
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Add(int64_t bytes);
  // The text shown for done bytes after elapsed seconds (for tests).
  static std::string Text(const std::string& label, int64_t done, int64_t total, double seconds);

 private:
  void Show(bool force);
  std::ostream* out_;
  std::string label_;
  int64_t total_, done_ = 0;
  std::chrono::steady_clock::time_point start_, shown_;
  bool any_ = false;
};

// Standard error, when it is a terminal; otherwise nothing.
std::ostream* TerminalStderr(std::ostream& err);

}  // namespace fw
