#include "robot-libs/utils/file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

std::optional<base::Error> ReadFileTo(const std::string& path, std::string& out) {
  out.clear();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return PathError("open", path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (n == 0) return std::nullopt;
    out.append(buf, static_cast<size_t>(n));
  }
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
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("read", path, errno);
    }
    if (n == 0) return std::nullopt;
    // A file that grows while being read is still held to the bound.
    if (out.size() + static_cast<size_t>(n) > max) return PathError("read", path, EFBIG);
    out.append(buf, static_cast<size_t>(n));
  }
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

AtomicFileWriter::AtomicFileWriter(std::string path, int perm)
    : path_(std::move(path)), tmp_(path_ + ".XXXXXX") {
  fd_.Reset(::mkostemp(tmp_.data(), O_CLOEXEC));
  if (!fd_) throw PathError("open", path_, errno);
  if (::fchmod(fd_.get(), static_cast<mode_t>(perm)) != 0) Fail("chmod", errno);
}

AtomicFileWriter::~AtomicFileWriter() {
  if (!done_) ::unlink(tmp_.c_str());
}

void AtomicFileWriter::Fail(const char* op, int err) {
  fd_.Reset();
  ::unlink(tmp_.c_str());
  done_ = true;
  throw PathError(op, path_, err);
}

void AtomicFileWriter::Write(std::string_view data) {
  if (!fd_) throw base::Error("write " + path_ + ": file already closed");
  if (!WriteAll(fd_.get(), data.data(), data.size())) Fail("write", errno);
}

void AtomicFileWriter::Commit() {
  if (!fd_) throw base::Error("close " + path_ + ": file already closed");
  if (::fsync(fd_.get()) != 0) Fail("sync", errno);
  if (fd_.Close() != 0) Fail("close", errno);
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) Fail("rename", errno);
  done_ = true;
}

void WriteFileAtomic(const std::string& path, std::string_view data, int perm) {
  AtomicFileWriter w(path, perm);
  w.Write(data);
  w.Commit();
}

}  // namespace robotlibs::util
