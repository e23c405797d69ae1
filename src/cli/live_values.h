// Flag values for completion from the running platform: one round of calls
// through the clients, every call ending by the deadline. Each returns the
// candidate lines (fw::AppendCandidate); a failed call throws base::Error,
// and then nothing of the round is worth keeping.
#pragma once

#include <chrono>
#include <string>

#include "framework/command.h"

namespace cli::live {

using Deadline = std::chrono::system_clock::time_point;

// The gateway's robots, described by their names.
std::string Robots(const fw::IO& io, Deadline deadline);
// The tunnels of the robot given (its id in any case), by peer address.
std::string Tunnels(const fw::IO& io, const std::string& robot_id, Deadline deadline);
// The robot's shell sessions, by creation time.
std::string Shells(const fw::IO& io, const std::string& robot_id, const std::string& tunnel_id,
                   Deadline deadline);
// The storage servers' keys, by bucket.
std::string S3Servers(const fw::IO& io, Deadline deadline);

}  // namespace cli::live
