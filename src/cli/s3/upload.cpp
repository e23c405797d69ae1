/*
 * Packs one file into a gzip-compressed tar and sends files to object storage in parts.
 * BuildArchive writes the archive under a path derived from the meta id and returns that path.
 * ObjectPut then works from a transfer token: MultipartUpload sends an open descriptor, and
 * HeadObject reads back the etag and length the store reports. Both steps fix the size of a
 * regular file at the start, so a file that changes underneath them cannot alter how much is sent.
 */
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
#include <memory>
#include <vector>

#include "cli/s3/download.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "framework/progress.h"
#include "robot-libs/log/log.h"
#include "robot-libs/s3/client.h"
#include "robot-libs/s3/multipart.h"
#include "robot-libs/utils/fd.h"
#include "robot-libs/utils/file.h"
#include "robot-libs/utils/host.h"

namespace cli::s3 {

namespace {

namespace s3c = robotlibs::s3;
using robotlibs::util::UniqueFd;

// Takes what follows the last slash: "/data/a.bag" gives "a.bag", a name without a slash is
// returned whole, and a path ending in a slash gives an empty string.
std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// archive_write_free also closes an archive that is still open, which can write to its descriptor.
// In BuildArchive the descriptor is therefore declared before the archive, so that on a throw it
// is closed after it.
struct ArchiveDeleter {
  void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

}  // namespace

std::string ArchivePath(const robotlibs::Uuid& meta) { return kArchiveFolder + meta.String(); }

// The path depends on the meta id alone, so a second build for the same id truncates the first
// archive.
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
    // libarchive's codes are negative and fall with severity, so success and warnings pass and
    // only failed or fatal results throw.
    if (rc < ARCHIVE_WARN) {
      const char* msg = archive_error_string(a.get());
      throw base::Error(std::string(what) + " " + path + ": " + (msg ? msg : "archive error"));
    }
  };
  check(archive_write_add_filter_gzip(a.get()), "gzip");
  check(archive_write_set_filter_option(a.get(), "gzip", "compression-level", "6"), "gzip");
  // ustar where the values fit, pax extensions where they do not.
  check(archive_write_set_format_pax_restricted(a.get()), "tar");
  // A last block size of 1 keeps libarchive from padding the end of the output to a full block.
  check(archive_write_set_bytes_in_last_block(a.get(), 1), "tar");
  check(archive_write_open_fd(a.get(), out.get()), "write");

  std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
  // The tar header takes its size from this stat, so the loop below must supply exactly st_size
  // bytes.
  archive_entry_copy_stat(entry.get(), &st);
  archive_entry_copy_pathname(entry.get(), BaseName(source).c_str());
  if (struct passwd* pw = getpwuid(st.st_uid)) archive_entry_copy_uname(entry.get(), pw->pw_name);
  if (struct group* gr = getgrgid(st.st_gid)) archive_entry_copy_gname(entry.get(), gr->gr_name);
  check(archive_write_header(a.get(), entry.get()), "write");

  std::vector<char> buf(1 << 20);
  // Counts down from the size in the header: bytes appended meanwhile are never read, and an early
  // end of file throws because the entry could not be filled.
  int64_t left = st.st_size;
  fw::ProgressLine shown(progress, "archiving", st.st_size);
  while (left > 0) {
    ssize_t n = ::read(in.get(), buf.data(), std::min<int64_t>(left, buf.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw base::Error(base::PathErrorText("read", source, errno));
    if (n == 0) throw base::Error("read " + source + ": file shrank while being archived");
    // archive_write_data returns the number of bytes taken, or a negative code, so a short count
    // is treated as fatal too.
    if (archive_write_data(a.get(), buf.data(), static_cast<size_t>(n)) != n) check(ARCHIVE_FATAL, "write");
    left -= n;
    shown.Add(n);
  }
  robotlibs::log::Infof("tar finish： %s", path);
  in.Reset();
  check(archive_write_finish_entry(a.get()), "write");
  // Closing the archive writes the tar end marker and the rest of the gzip stream, so it must come
  // before the descriptor is closed. The result of that close is checked too, as a write error may
  // show up only there.
  check(archive_write_close(a.get()), "write");
  a.reset();
  if (out.Close() != 0) throw base::Error(base::PathErrorText("close", path, errno));
  return path;
}

ObjectPut::ObjectPut(const S3Token& token, int max_attempts)
    : token_(token), client_(std::make_unique<s3c::Client>(ClientConfig(token, max_attempts))) {}

// Defined here, where the full client type is included, because unique_ptr needs it to delete the
// client.
ObjectPut::~ObjectPut() = default;

// The callbacks hold references to source, out and the progress line, which is sound because they
// are used within this call.
int64_t ObjectPut::MultipartUpload(int fd, const std::string& source, std::ostream& out,
                                   std::ostream* progress) {
  s3c::PartUpload how;
  how.part_size = kUploadPartSize;
  how.not_started = [&out] { out << "error occur\n"; };
  how.read_failed = [&source](int err) {
    return base::Error(base::PathErrorText("read", source, err));
  };
  how.ended_early = [&source](int64_t, int64_t) {
    return base::Error("read " + source + ": file shrank while being sent");
  };
  try {
    how.metadata = {{"robothostname", robotlibs::util::HostName()},
                    {"orgin_file", BaseName(source)}};
  } catch (const base::Error&) {
    // A failure to get the host name prints the same line as an upload that did not start, then
    // passes the error on.
    how.not_started();
    throw;
  }
  // A regular file is sent at the size it has now: growth while it is sent
  // is not taken, and a file that shrinks fails rather than end short.
  struct stat st;
  // Anything but a regular file, or a failed fstat, gets size -1, and the progress line is then
  // given a total of 0.
  bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  int64_t size = regular ? st.st_size : -1;
  fw::ProgressLine shown(progress, "uploading", size >= 0 ? size : 0);
  how.sent = [&shown](int64_t n) { shown.Add(n); };
  return s3c::UploadInParts(*client_, token_.Bucket, token_.ObjKey, fd, size, how);
}

S3Meta ObjectPut::HeadObject() {
  auto info = client_->HeadObject(token_.Bucket, token_.ObjKey);
  return S3Meta{info.etag, info.content_length};
}

}  // namespace cli::s3
