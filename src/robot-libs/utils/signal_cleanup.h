// A temporary file of the process's own that an interrupting signal must not
// leave behind: while a RemoveOnSignal lives, SIGINT, SIGTERM and SIGHUP
// remove the file and then end the process as the signal would have.
#pragma once

#include <csignal>
#include <string>

namespace robotlibs::util {

class RemoveOnSignal {
 public:
  // One at a time per process; the path is copied for the handler.
  explicit RemoveOnSignal(const std::string& path);
  ~RemoveOnSignal();
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

 private:
  struct sigaction old_[3];
  bool caught_[3] = {false, false, false};
};

}  // namespace robotlibs::util
