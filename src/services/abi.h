// What the tool and its service library agree on. Both are built from the
// same tree by the same compiler, so C++ types may cross; failures cross as
// values, never as exceptions.
#pragma once

#include <string>

#include "framework/command.h"

namespace services {

inline constexpr const char* kLibraryName = "libquillmere-services.so";
inline constexpr const char* kEntryPoint = "quillmere_run_service";

struct Outcome {
  enum Kind { kOk, kFailed, kUsage } kind = kOk;
  std::string message;
};

using RunFn = void (*)(fw::Invocation* inv, Outcome* out);

}  // namespace services
