// What the tool and its service library agree on. Both are built from the
// same tree by the same compiler, so C++ types may cross; failures cross as
// values, never as exceptions.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "framework/command.h"

namespace services {

inline constexpr const char* kLibraryName = "libquillmere-services.so";
inline constexpr const char* kEntryPoint = "quillmere_run_service";

struct Outcome {
  enum Kind { kOk, kFailed, kUsage } kind = kOk;
  std::string message;
};

using RunFn = void (*)(fw::Invocation* inv, Outcome* out);

// Values for completion: one round of calls that ends by the deadline.
// Returns false when any call failed (nothing then is worth keeping).
inline constexpr const char* kLiveEntryPoint = "quillmere_live_values";
struct LiveRequest {
  std::string kind;  // one of cmd::live's kinds
  std::string robot_id, tunnel_id;
  std::chrono::system_clock::time_point deadline;
};
// Fills lines with the candidate lines (fw::AppendCandidate).
using LiveFn = bool (*)(const LiveRequest* req, const fw::IO* io, std::string* lines);

}  // namespace services
