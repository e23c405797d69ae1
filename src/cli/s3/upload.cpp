#include "cli/s3/upload.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "cli/s3/download.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "framework/progress.h"
#include "robot-libs/log/log.h"
#include "robot-libs/s3/client.h"
#include "robot-libs/utils/fd.h"
#include "robot-libs/utils/file.h"
#include "robot-libs/utils/host.h"

namespace cli::s3 {

namespace {

namespace s3c = robotlibs::s3;
using robotlibs::util::UniqueFd;

s3c::Config ClientConfig(const S3Token& token, int max_attempts) {
  s3c::Config c;
  c.endpoint = token.Endpoint;
  c.credentials = {token.AK, token.SK};
  c.region = kRegion;
  c.max_attempts = max_attempts;
  return c;
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a file's parts, one ahead when asked: Read then reads (and digests)
// the next part on a thread of its own while the caller sends the one it
// took.
class PartReader {
 public:
  struct Part {
    // Not zeroed: only what a read fills is touched.
    std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(kUploadPartSize);
    ssize_t got = 0;  // as ReadFull returns it
    int read_errno = 0;
    s3c::PartDigests digests;
  };

  explicit PartReader(int fd) : fd_(fd) {}

  // Reads the next want bytes (at most one part) into the free buffer, on a
  // thread of its own when ahead.
  void Read(int64_t want, bool ahead) {
    Part& p = parts_[next_];
    auto read = [this, &p, want] {
      p.got = robotlibs::util::ReadFull(fd_, p.bytes.get(), static_cast<size_t>(want));
      p.read_errno = p.got < 0 ? errno : 0;
      try {
        p.digests = s3c::DigestPart(p.bytes.get(), p.got > 0 ? static_cast<size_t>(p.got) : 0);
      } catch (...) {
        failure_ = std::current_exception();
      }
    };
    if (ahead) {
      ahead_ = std::jthread(read);
    } else {
      read();
    }
  }

  // The part last asked for, once read. It stays valid until Read has been
  // called twice more.
  const Part& Take() {
    if (ahead_.joinable()) ahead_.join();
    if (failure_) std::rethrow_exception(failure_);
    const Part& p = parts_[next_];
    next_ ^= 1;
    return p;
  }

 private:
  int fd_;
  Part parts_[2];
  int next_ = 0;
  std::exception_ptr failure_;
  std::jthread ahead_;  // joined before the buffers go
};

struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

}  // namespace

std::string ArchivePath(const robotlibs::Uuid& meta) { return kArchiveFolder + meta.String(); }

std::string BuildArchive(const std::string& source, const robotlibs::Uuid& meta,
                         std::ostream* progress) {
  std::string path = ArchivePath(meta);
  UniqueFd out(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out) throw base::Error(base::PathErrorText("open", path, errno));
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) throw base::Error(base::PathErrorText("open", source, errno));
  struct stat st;
  if (::fstat(in.get(), &st) != 0) throw base::Error(base::PathErrorText("stat", source, errno));

  std::unique_ptr<struct archive, ArchiveDeleter> a(archive_write_new());
  auto check = [&](int rc, const char* what) {
    if (rc < ARCHIVE_WARN) {
      const char* msg = archive_error_string(a.get());
      throw base::Error(std::string(what) + " " + path + ": " + (msg ? msg : "archive error"));
    }
  };
  check(archive_write_add_filter_gzip(a.get()), "gzip");
  check(archive_write_set_filter_option(a.get(), "gzip", "compression-level", "6"), "gzip");
  // ustar where the values fit, pax extensions where they do not.
  check(archive_write_set_format_pax_restricted(a.get()), "tar");
  check(archive_write_set_bytes_in_last_block(a.get(), 1), "tar");
  check(archive_write_open_fd(a.get(), out.get()), "write");

  std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
  archive_entry_copy_stat(entry.get(), &st);
  archive_entry_copy_pathname(entry.get(), BaseName(source).c_str());
  if (struct passwd* pw = getpwuid(st.st_uid)) archive_entry_copy_uname(entry.get(), pw->pw_name);
  if (struct group* gr = getgrgid(st.st_gid)) archive_entry_copy_gname(entry.get(), gr->gr_name);
  check(archive_write_header(a.get(), entry.get()), "write");

  std::vector<char> buf(1 << 20);
  int64_t left = st.st_size;
  fw::ProgressLine shown(progress, "archiving", st.st_size);
  while (left > 0) {
    ssize_t n = ::read(in.get(), buf.data(), std::min<int64_t>(left, buf.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw base::Error(base::PathErrorText("read", source, errno));
    if (n == 0) throw base::Error("read " + source + ": file shrank while being archived");
    if (archive_write_data(a.get(), buf.data(), static_cast<size_t>(n)) != n) check(ARCHIVE_FATAL, "write");
    left -= n;
    shown.Add(n);
  }
  robotlibs::log::Infof("tar finish： %s", path);
  in.Reset();
  check(archive_write_finish_entry(a.get()), "write");
  check(archive_write_close(a.get()), "write");
  a.reset();
  if (out.Close() != 0) throw base::Error(base::PathErrorText("close", path, errno));
  return path;
}

ObjectPut::ObjectPut(const S3Token& token, int max_attempts)
    : token_(token), client_(std::make_unique<s3c::Client>(ClientConfig(token, max_attempts))) {}

ObjectPut::~ObjectPut() = default;

int64_t ObjectPut::MultipartUpload(int fd, const std::string& source, std::ostream& out,
                                   std::ostream* progress) {
  const S3Token& token = token_;
  s3c::Client& client = *client_;
  std::string upload_id;
  try {
    std::string host = robotlibs::util::HostName();
    upload_id = client.CreateMultipartUpload(token.Bucket, token.ObjKey,
                                             {{"robothostname", host}, {"orgin_file", BaseName(source)}});
  } catch (const base::Error&) {
    out << "error occur\n";
    throw;
  }
  // A regular file is sent at the size it has now: growth while it is sent
  // is not taken, and a file that shrinks fails rather than end short.
  struct stat st;
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int64_t left = regular ? st.st_size : INT64_MAX;
  std::vector<s3c::CompletedPart> parts;
  int64_t sent = 0;
  fw::ProgressLine shown(progress, "uploading", regular ? st.st_size : 0);
  // Each part of a regular file is read and digested while the one before
  // it is sent, so the connection does not wait between parts for the disk
  // and the two hashes. (A pipe's next part may never come: it is read only
  // once the part before it has gone.)
  PartReader reader(fd);
  int64_t want = std::min<int64_t>(left, kUploadPartSize);
  if (left > 0) reader.Read(want, false);
  for (int number = 1; left > 0; ++number) {
    const PartReader::Part& part = reader.Take();
    if (part.got < 0) throw base::Error(base::PathErrorText("read", source, part.read_errno));
    size_t n = static_cast<size_t>(part.got);
    if (n == 0 && !regular) break;
    if (regular && static_cast<int64_t>(n) < want) {
      throw base::Error("read " + source + ": file shrank while being sent");
    }
    bool last = regular ? left == static_cast<int64_t>(n) : static_cast<int64_t>(n) < want;
    int64_t next_want = std::min<int64_t>(left - static_cast<int64_t>(n), kUploadPartSize);
    if (!last && regular) reader.Read(next_want, true);
    std::string etag = client.UploadPart(token.Bucket, token.ObjKey, upload_id, number,
                                         part.bytes.get(), n, part.digests);
    parts.push_back({number, etag});
    shown.Add(static_cast<int64_t>(n));
    left -= static_cast<int64_t>(n);
    sent += static_cast<int64_t>(n);
    if (last) break;
    if (!regular) reader.Read(next_want, false);
    want = next_want;
  }
  client.CompleteMultipartUpload(token.Bucket, token.ObjKey, upload_id, parts);
  return sent;
}

S3Meta ObjectPut::HeadObject() {
  auto info = client_->HeadObject(token_.Bucket, token_.ObjKey);
  return S3Meta{info.etag, info.content_length};
}

}  // namespace cli::s3
