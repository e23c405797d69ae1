#include "robot-libs/utils/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/gofmt.h"
#include "robot-libs/utils/fd.h"

namespace robotlibs::util {

namespace {

base::Error PathError(const char* op, const std::string& path, int err) {
  return base::Error(base::PathErrorText(op, path, err), err == ENOENT ? kNotExist : "");
}

// The rest of fd into out, failing with EFBIG once it holds more than max
// bytes (a file that grows while being read is still held to the bound).
std::optional<base::Error> ReadAll(int fd, const std::string& path, std::string& out, size_t max) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (n == 0) return std::nullopt;
    if (out.size() + static_cast<size_t>(n) > max) return PathError("read", path, EFBIG);
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::optional<base::Error> ReadFileTo(const std::string& path, std::string& out) {
  out.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return PathError("open", path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  return ReadAll(fd.get(), path, out, SIZE_MAX);
}

std::string ReadFile(const std::string& path) {
  std::string out;
  if (auto err = ReadFileTo(path, out)) throw *err;
  return out;
}

std::optional<base::Error> OpenRegularFile(const std::string& path, UniqueFd& fd, struct stat& st) {
  fd.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return PathError("open", path, errno);
  if (::fstat(fd.get(), &st) != 0) {
    return base::Error(base::PathErrorText("stat", path, errno), kStatFailed);
  }
  if (S_ISDIR(st.st_mode)) return PathError("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) return base::Error("read " + path + ": not a regular file");
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return PathError("open", path, errno);
  }
  return std::nullopt;
}

std::optional<base::Error> ReadRegularFileTo(const std::string& path, std::string& out, size_t max) {
  out.clear();
  UniqueFd fd;
  struct stat st;
  if (auto err = OpenRegularFile(path, fd, st)) return err;
  if (static_cast<uint64_t>(st.st_size) > max) return PathError("read", path, EFBIG);
  out.reserve(static_cast<size_t>(st.st_size));
  return ReadAll(fd.get(), path, out, max);
}

std::optional<base::Error> ReadSettingsFileTo(const std::string& path, std::string& out) {
  return ReadRegularFileTo(path, out, kMaxSettingsFile);
}

std::string ReadSettingsFile(const std::string& path) {
  std::string out;
  if (auto err = ReadSettingsFileTo(path, out)) throw *err;
  return out;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool PwriteAll(int fd, const char* data, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, data, n, offset);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    offset += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

ssize_t ReadFull(int fd, char* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, data + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

ssize_t PreadFull(int fd, char* data, size_t n, off_t offset) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, data + done, n - done, offset + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

std::optional<base::Error> WriteFileSync(const std::string& path, std::string_view data, int perm) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm));
  if (!fd) return PathError("open", path, errno);
  if (!WriteAll(fd.get(), data.data(), data.size())) return PathError("write", path, errno);
  if (::fsync(fd.get()) != 0) return PathError("sync", path, errno);
  if (fd.Close() != 0) return PathError("close", path, errno);
  return std::nullopt;
}

bool FileInFolder::StillNamed() const {
  struct stat now;
  if (!dir || ::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

std::optional<base::Error> OpenInFolder(const std::string& folder, const std::string& name,
                                        const std::string& path, FileInFolder& out) {
  out = FileInFolder{};
  out.name = name;
  out.path = path;
  out.dir.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!out.dir) return PathError("open", path, errno);
  // Not waiting for a FIFO's writer, not taking a terminal, not following a link.
  out.fd.Reset(::openat(out.dir.get(), name.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!out.fd) {
    int err = errno;
    struct stat st;
    if (err == ELOOP && ::fstatat(out.dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
      out.opened = true;
      return base::Error("read " + path + ": not a regular file");
    }
    return PathError("open", path, err);
  }
  out.opened = true;
  if (::fstat(out.fd.get(), &out.st) != 0) {
    return base::Error(base::PathErrorText("stat", path, errno), kStatFailed);
  }
  if (S_ISDIR(out.st.st_mode)) return PathError("read", path, EISDIR);
  if (!S_ISREG(out.st.st_mode)) return base::Error("read " + path + ": not a regular file");
  int flags = ::fcntl(out.fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(out.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return PathError("open", path, errno);
  }
  return std::nullopt;
}

namespace {

// Six letters or digits, as mkstemp would put in place of its X's.
std::string RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t v = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(v);
      v = v * 6364136223846793005ull + 1442695040888963407ull;
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kChars[b % (sizeof kChars - 1)];
  return out;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path, int perm) : path_(std::move(path)) {
  size_t slash = path_.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  dir_.Reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir_) throw PathError("open", path_, errno);
  Create(perm);
}

AtomicFileWriter::AtomicFileWriter(int dir_fd, std::string name, std::string path, int perm)
    : name_(std::move(name)), path_(std::move(path)) {
  dir_.Reset(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!dir_) throw PathError("open", path_, errno);
  Create(perm);
}

void AtomicFileWriter::Create(int perm) {
  {
    // A signal that comes before the removal is registered waits for it.
    BlockEndingSignals hold;
    for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
      tmp_ = name_ + "." + RandomSuffix();
      // O_EXCL and O_NOFOLLOW: never a file or link someone else put there.
      fd_.Reset(::openat(dir_.get(), tmp_.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!fd_ && errno != EEXIST) throw PathError("open", path_, errno);
    }
    if (!fd_) throw PathError("open", path_, EEXIST);
    try {
      remove_on_signal_ = SignalCleanup::Unlink(tmp_, dir_.get());
    } catch (const base::Error& e) {
      Fail(e);
    }
  }
  if (::fchmod(fd_.get(), static_cast<mode_t>(perm)) != 0) Fail("chmod", errno);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!done_) ::unlinkat(dir_.get(), tmp_.c_str(), 0);
}

void AtomicFileWriter::Fail(base::Error err) {
  fd_.Reset();
  ::unlinkat(dir_.get(), tmp_.c_str(), 0);
  remove_on_signal_.Release();
  done_ = true;
  throw err;
}

void AtomicFileWriter::Fail(const char* op, int err) { Fail(PathError(op, path_, err)); }

void AtomicFileWriter::Write(std::string_view data) {
  if (!fd_) throw base::Error("write " + path_ + ": file already closed");
  if (!WriteAll(fd_.get(), data.data(), data.size())) Fail("write", errno);
}

void AtomicFileWriter::Commit(const struct stat* replaces, const std::function<void()>& checked) {
  if (!fd_) throw base::Error("close " + path_ + ": file already closed");
  if (::fsync(fd_.get()) != 0) Fail("sync", errno);
  if (fd_.Close() != 0) Fail("close", errno);
  if (replaces) {
    struct stat now;
    if (::fstatat(dir_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != replaces->st_dev || now.st_ino != replaces->st_ino) {
      Fail(base::Error("rename " + path_ + ": the file was replaced while being rewritten"));
    }
    if (checked) checked();
  }
  if (::renameat(dir_.get(), tmp_.c_str(), dir_.get(), name_.c_str()) != 0) Fail("rename", errno);
  done_ = true;
  remove_on_signal_.Release();
}

void WriteFileAtomic(const std::string& path, std::string_view data, int perm) {
  AtomicFileWriter w(path, perm);
  w.Write(data);
  w.Commit();
}

}  // namespace robotlibs::util
