// Completion of flag values from the running platform (robot, tunnel and
// shell ids, storage server keys), answered from a short-lived per-user
// cache when it can be, and otherwise by one quick round of calls made by
// the service library under a hard deadline.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "framework/command.h"

namespace cmd {

// Kinds of live values, as flags are marked with fw::Flag::Live.
namespace live {
inline constexpr const char* kRobots = "robots";
inline constexpr const char* kTunnels = "tunnels";
inline constexpr const char* kShells = "shells";
inline constexpr const char* kS3Servers = "s3-servers";
}  // namespace live

inline constexpr std::chrono::seconds kLiveCacheTtl{60};
inline constexpr std::chrono::milliseconds kLiveDeadline{1500};
// Milliseconds; raises (or lowers) the deadline for slow links and machines.
inline constexpr const char* kLiveDeadlineEnv = "QUILLMERE_COMPLETION_TIMEOUT_MS";

fw::LiveSource LiveValues();

// The cache, exposed for its tests: one file per environment, kind and
// service address (and robot) holding the candidate lines, mode 0600 in a
// 0700 folder under $XDG_CACHE_HOME or ~/.cache.
namespace livecache {
std::optional<std::string> Dir(const fw::IO& io);
std::string FileName(const std::string& env, const std::string& kind, const std::string& key);
// The lines when the file is ours, a regular file, whole and younger than
// the time to live; nullopt otherwise.
std::optional<std::string> Read(const std::string& path, std::chrono::system_clock::time_point now);
bool Write(const std::string& dir, const std::string& path, const std::string& lines);
}  // namespace livecache

}  // namespace cmd
