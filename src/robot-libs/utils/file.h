// Whole-file reading and writing with the error texts a Go program gives
// ("open PATH: no such file or directory"), and positional I/O that finishes
// what it starts. Errors are base::Error; a missing file carries kNotExist.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "robot-libs/utils/fd.h"
#include "robot-libs/utils/signal_cleanup.h"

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

// A regular file opened by its name within a folder, the name looked up
// once: the folder is opened first (its own path may hold links), then the
// name within it without following a link there. path is how errors name
// the file. A link, FIFO, device or folder at the name is refused as "read
// PATH: not a regular file" ("read PATH: is a directory"); the other errors
// are those of the open ("open PATH: ..."), or of fstat (kind kStatFailed).
// opened tells whether the name could be opened at all.
struct FileInFolder {
  UniqueFd dir, fd;
  std::string name, path;
  struct stat st {};
  bool opened = false;
  // Whether the name still refers to the file opened (the same device and
  // inode, the name itself, not what a link there points to).
  bool StillNamed() const;
};
std::optional<base::Error> OpenInFolder(const std::string& folder, const std::string& name,
                                        const std::string& path, FileInFolder& out);

// A new content for a file, written to a private temporary file in the same
// folder and renamed over the name by Commit: readers see the old content or
// the new, never a part, and the file has exactly perm whatever an older one
// had. The rename replaces the name itself: a link there is replaced, not
// followed. Until Commit succeeds the old file stays as it was; the
// temporary file is removed on every way out but a successful Commit, an
// ending signal included (SignalCleanup). Errors are base::Error naming path
// ("write PATH: no space left on device").
class AtomicFileWriter {
 public:
  AtomicFileWriter(std::string path, int perm);  // throws
  // The file name within the folder dir_fd (duplicated, not taken); path is
  // how errors name it.
  AtomicFileWriter(int dir_fd, std::string name, std::string path, int perm);  // throws
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  int fd() const { return fd_.get(); }
  void Write(std::string_view data);  // throws
  // Syncs, closes and renames over the name; throws. With replaces, the
  // name must still refer to that file (device and inode, not followed)
  // just before the rename, or nothing is replaced: "rename PATH: the file
  // was replaced while being rewritten". checked runs between that check and
  // the rename.
  void Commit(const struct stat* replaces = nullptr, const std::function<void()>& checked = {});

 private:
  void Create(int perm);
  [[noreturn]] void Fail(const char* op, int err);
  [[noreturn]] void Fail(base::Error err);
  std::string name_, path_, tmp_;
  UniqueFd dir_, fd_;
  SignalCleanup remove_on_signal_;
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
