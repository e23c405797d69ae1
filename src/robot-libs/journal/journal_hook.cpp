/*
 * Tells whether log entries belong in the systemd journal and sends them there. IsService judges
 * by the cgroup file and JournalReachable by a trial connection; neither is called by Fire, so the
 * choice is the caller's. Fire asks Priority for the level, drops an entry that has none, renames
 * the fields with FieldName and sends the whole record in one call.
 */
#include "robot-libs/journal/journal_hook.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
// The location fields of a record are the logging statement's, not ours.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/gofmt.h"
#include "robot-libs/utils/file.h"

namespace robotlibs::journal {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool IsService(const std::string& cgroupPath) {
  struct stat st {};
  if (stat(cgroupPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::string text;
  if (util::ReadFileTo(cgroupPath, text)) return false;
  // Trimming the end is enough, since leading white space cannot change a suffix test.
  size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  std::string_view trimmed(text.data(), end);
  return trimmed.ends_with(".service");
}

bool JournalReachable() {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed struct and the size less one keep the path null-terminated.
  std::strncpy(addr.sun_path, kJournalSocket, sizeof addr.sun_path - 1);
  // Connecting a datagram socket sends nothing; it fails when no socket is bound at the path.
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

std::string FieldName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    size_t len;
    char32_t r = base::DecodeRune(name, i, len);
    // Steps over the whole character, so a two-byte "ö" gives one underscore.
    i += len;
    if (r >= 'a' && r <= 'z') {
      out += static_cast<char>(r - 'a' + 'A');
    } else if ((r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9')) {
      out += static_cast<char>(r);
    } else {
      out += '_';
    }
  }
  // Done after the mapping, so ".x" becomes "X" as "_x" does, while "__x" keeps one underscore.
  if (!out.empty() && out[0] == '_') out.erase(0, 1);
  return out;
}

std::optional<int> Priority(log::Level level) {
  switch (level) {
    case log::Level::Panic:
      return 0;
    case log::Level::Fatal:
      return 2;
    case log::Level::Error:
      return 3;
    case log::Level::Warn:
      return 4;
    case log::Level::Info:
      return 6;
    case log::Level::Debug:
      return 7;
    default:
      return std::nullopt;
  }
}

void JournalHook::Fire(const log::Entry& entry) {
  std::optional<int> priority = Priority(entry.level);
  if (!priority) return;
  std::vector<std::string> items;
  items.reserve(entry.fields.size() + 2);
  items.push_back("MESSAGE=" + entry.message);
  items.push_back("PRIORITY=" + std::to_string(*priority));
  for (const auto& [name, value] : entry.fields) items.push_back(FieldName(name) + "=" + value);
  // The iovec entries point into items, so items must be complete before this and outlive the
  // send. Lengths are passed along, so a value may contain line breaks.
  std::vector<iovec> iov(items.size());
  for (size_t i = 0; i < items.size(); ++i) iov[i] = {items[i].data(), items[i].size()};
  int r = sd_journal_sendv(iov.data(), static_cast<int>(iov.size()));
  // sd_journal_sendv returns a negative errno value and does not set errno.
  if (r < 0) throw base::Error("send to journal: " + base::ErrnoText(-r));
}

}  // namespace robotlibs::journal
