// The request trace's switch, read from a process's IO like its other
// inputs: on while QUILLMERE_DEBUG names "api", into standard error.
#pragma once

#include <ostream>

#include "framework/command.h"
#include "robot-libs/trace/trace.h"

namespace cli {

inline std::ostream* TraceStream(const fw::IO& io) {
  auto debug = io.Env(robotlibs::trace::kDebugVar);
  return debug && robotlibs::trace::NamesApi(debug->c_str()) ? io.err : nullptr;
}

}  // namespace cli
