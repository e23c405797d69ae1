/*
 * Draws a transfer's progress over one terminal line. Add sums the bytes and asks Show to redraw;
 * Show limits how often that happens and writes what Text formats, and the destructor erases the
 * line if anything was drawn. A null stream, which TerminalStderr returns for a non-terminal,
 * turns all writing off.
 */
#include "framework/progress.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "framework/terminal_text.h"

namespace fw {

namespace {

std::string Bytes(double n) {
  static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int u = 0;
  // Stops at TiB, the last unit; 1536 becomes 1.5 KiB.
  while (n >= 1024 && u < 4) {
    n /= 1024;
    ++u;
  }
  char buf[32];
  snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", n, units[u]);
  return buf;
}

}  // namespace

std::ostream* TerminalStderr(std::ostream& err) {
  return &err == &std::cerr && isatty(STDERR_FILENO) ? &err : nullptr;
}

ProgressLine::ProgressLine(std::ostream* out, std::string label, int64_t total)
    : out_(out), label_(std::move(label)), total_(total), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
  if (out_ && any_) {
    WriteTerminalControl(*out_, "\r\x1b[K");
  }
}

std::string ProgressLine::Text(const std::string& label, int64_t done, int64_t total, double seconds) {
  std::string s = label + " " + Bytes(static_cast<double>(done)) + " / " +
                  Bytes(static_cast<double>(total));
  char pct[16];
  // A zero total counts as complete, which also avoids dividing by zero.
  snprintf(pct, sizeof pct, " (%d%%)",
           total > 0 ? static_cast<int>(done * 100 / total) : 100);
  s += pct;
  if (seconds > 0) s += " " + Bytes(static_cast<double>(done) / seconds) + "/s";
  return s;
}

void ProgressLine::Add(int64_t bytes) {
  done_ += bytes;
  // Reaching the total forces a redraw, so the last state is not lost to the 100 ms limit.
  Show(done_ >= total_);
}

void ProgressLine::Show(bool force) {
  if (!out_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && any_ && now - shown_ < std::chrono::milliseconds(100)) return;
  shown_ = now;
  any_ = true;
  double secs = std::chrono::duration<double>(now - start_).count();
  WriteTerminalControl(*out_, "\r" + Text(label_, done_, total_, secs) + "\x1b[K");
}

}  // namespace fw
