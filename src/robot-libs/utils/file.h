// Whole-file reading and writing with the error texts a Go program gives
// ("open PATH: no such file or directory"), and positional I/O that finishes
// what it starts. Errors are fw::Error; a missing file carries kNotExist.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/error.h"

namespace robotlibs::util {

inline constexpr const char* kNotExist = "not-exist";

// The whole file, or the error ("open ..." / "read ...").
std::optional<fw::Error> ReadFileTo(const std::string& path, std::string& out);
std::string ReadFile(const std::string& path);  // throws

// Settings files (deployment settings, env.yaml, the CA bundle) are small
// regular files. Anything else, a folder, a FIFO (opening one does not wait
// for a writer) or a device, or a file above this size, is a read error
// naming the path, like the errors of ReadFileTo.
inline constexpr size_t kMaxSettingsFile = 64u << 20;
std::optional<fw::Error> ReadSettingsFileTo(const std::string& path, std::string& out);
std::string ReadSettingsFile(const std::string& path);  // throws

// Rewrites the file in place (created with perm when missing) and syncs it.
std::optional<fw::Error> WriteFileSync(const std::string& path, std::string_view data, int perm);

// Writes a private temporary file beside path, syncs it and renames it over
// path: readers see the old content or the new, never a part, and the file
// has exactly perm whatever an older one had. Throws on failure, leaving the
// old file as it was.
void WriteFileAtomic(const std::string& path, std::string_view data, int perm);

// write/pwrite until everything is written (EINTR retried); false with errno.
bool WriteAll(int fd, const char* data, size_t n);
bool PwriteAll(int fd, const char* data, size_t n, off_t offset);
// read until n bytes or end of file; the count read, or -1 with errno.
ssize_t ReadFull(int fd, char* data, size_t n);
ssize_t PreadFull(int fd, char* data, size_t n, off_t offset);

}  // namespace robotlibs::util
