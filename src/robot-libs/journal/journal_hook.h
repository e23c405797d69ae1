// Delivery of log entries to the systemd journal when the program runs as
// part of a systemd service, through the journal's native protocol on
// /run/systemd/journal/socket. Each entry becomes one record with MESSAGE,
// PRIORITY and one field per entry field (CODE_FILE, CODE_LINE, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "robot-libs/log/log.h"

namespace robotlibs::journal {

inline constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// True when the cgroup file exists, is no folder, can be read, and its
// content with white space trimmed from both ends ends with ".service".
bool IsService(const std::string& cgroupPath = "/proc/self/cgroup");

// True when a datagram socket can connect to the journal's socket.
bool JournalReachable();

// The journal name of an entry field: ASCII letters upper-cased, digits kept,
// every other character (a non-ASCII character counting as one) an
// underscore, then one leading underscore removed: user.id -> USER_ID.
std::string FieldName(std::string_view name);

// The journal priority of a level; trace and unknown levels have none and
// are not sent.
std::optional<int> Priority(log::Level level);

class JournalHook final : public log::Hook {
 public:
  // Throws base::Error with the reason when the journal refuses the record.
  void Fire(const log::Entry& entry) override;
};

}  // namespace robotlibs::journal
