// Whole-file reading and writing with the error texts a Go program gives
// ("open PATH: no such file or directory"), and positional I/O that finishes
// what it starts. Errors are base::Error; a missing file carries kNotExist.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "robot-libs/utils/fd.h"

namespace robotlibs::util {

inline constexpr const char* kNotExist = "not-exist";
// The kind of an error of fstat on a file just opened.
inline constexpr const char* kStatFailed = "stat-failed";

// The whole file, or the error ("open ..." / "read ...").
std::optional<base::Error> ReadFileTo(const std::string& path, std::string& out);
std::string ReadFile(const std::string& path);  // throws

// Opens a file that must be a regular file for reading. The open does not
// wait (a FIFO without a writer would hold it for ever); anything but a
// regular file is then refused as a read error naming the path: "read PATH:
// is a directory", "read PATH: not a regular file". Other errors: the open
// error, or the fstat error (kind kStatFailed). st is the file's state at
// open; the descriptor is back in blocking mode.
std::optional<base::Error> OpenRegularFile(const std::string& path, UniqueFd& fd, struct stat& st);

// The whole of a regular file of at most max bytes (opened as above); a
// larger one is "read PATH: file too large", even when it grows while read.
std::optional<base::Error> ReadRegularFileTo(const std::string& path, std::string& out, size_t max);

// Settings files (deployment settings, env.yaml, the CA bundle) are small
// regular files, read with ReadRegularFileTo and this bound.
inline constexpr size_t kMaxSettingsFile = 64u << 20;
std::optional<base::Error> ReadSettingsFileTo(const std::string& path, std::string& out);
std::string ReadSettingsFile(const std::string& path);  // throws

// Rewrites the file in place (created with perm when missing) and syncs it.
std::optional<base::Error> WriteFileSync(const std::string& path, std::string_view data, int perm);

// A new content for path, written to a private temporary file beside it and
// renamed over it by Commit: readers see the old content or the new, never a
// part, and the file has exactly perm whatever an older one had. Until
// Commit succeeds the old file stays as it was; the temporary file is
// removed on every way out but a successful Commit. Errors are base::Error
// naming path ("write PATH: no space left on device").
class AtomicFileWriter {
 public:
  AtomicFileWriter(std::string path, int perm);  // throws
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  int fd() const { return fd_.get(); }
  void Write(std::string_view data);  // throws
  // Syncs, closes and renames over path; throws.
  void Commit();

 private:
  [[noreturn]] void Fail(const char* op, int err);
  std::string path_, tmp_;
  UniqueFd fd_;
  bool done_ = false;
};

// The whole of data through an AtomicFileWriter. Throws on failure, leaving
// the old file as it was.
void WriteFileAtomic(const std::string& path, std::string_view data, int perm);

// write/pwrite until everything is written (EINTR retried); false with errno.
bool WriteAll(int fd, const char* data, size_t n);
bool PwriteAll(int fd, const char* data, size_t n, off_t offset);
// read until n bytes or end of file; the count read, or -1 with errno.
ssize_t ReadFull(int fd, char* data, size_t n);
ssize_t PreadFull(int fd, char* data, size_t n, off_t offset);

}  // namespace robotlibs::util
