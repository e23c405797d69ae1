#include "robot-libs/s3/multipart.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <memory>
#include <thread>

#include "robot-libs/utils/file.h"

namespace robotlibs::s3 {

namespace {

// Reads a file's parts into one buffer, or two when reading ahead: Read
// then reads (and digests) the next part on a thread of its own while the
// caller sends the one it took.
class PartReader {
 public:
  struct Part {
    std::unique_ptr<char[]> bytes;
    ssize_t got = 0;  // as ReadFull returns it
    int read_errno = 0;
    PartDigests digests;
  };

  PartReader(int fd, size_t part_size, bool ahead) : fd_(fd), buffers_(ahead ? 2 : 1) {
    // Not zeroed: only what a read fills is touched.
    for (int i = 0; i < buffers_; ++i) {
      parts_[i].bytes = std::make_unique_for_overwrite<char[]>(part_size);
    }
  }

  // Reads the next want bytes (at most one part) into the free buffer, on a
  // thread of its own when ahead.
  void Read(int64_t want, bool ahead) {
    Part& p = parts_[next_];
    auto read = [this, &p, want] {
      p.got = util::ReadFull(fd_, p.bytes.get(), static_cast<size_t>(want));
      p.read_errno = p.got < 0 ? errno : 0;
      try {
        p.digests = DigestPart(p.bytes.get(), p.got > 0 ? static_cast<size_t>(p.got) : 0);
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
  // called as many times more as there are buffers.
  const Part& Take() {
    if (ahead_.joinable()) ahead_.join();
    if (failure_) std::rethrow_exception(failure_);
    const Part& p = parts_[next_];
    next_ = (next_ + 1) % buffers_;
    return p;
  }

 private:
  int fd_;
  int buffers_;
  Part parts_[2];
  int next_ = 0;
  std::exception_ptr failure_;
  std::jthread ahead_;  // joined before the buffers go
};

}  // namespace

int64_t UploadInParts(Client& client, const std::string& bucket, const std::string& key, int fd,
                      int64_t size, const PartUpload& how) {
  std::string upload_id;
  try {
    upload_id = client.CreateMultipartUpload(bucket, key, how.metadata);
  } catch (const base::Error&) {
    if (how.not_started) how.not_started();
    throw;
  }
  const bool known = size >= 0;
  const auto part_size = static_cast<int64_t>(how.part_size);
  int64_t left = known ? size : INT64_MAX;
  std::vector<CompletedPart> parts;
  int64_t sent = 0;
  // Reading ahead, each part of a file of known size is read and digested
  // while the one before it is sent, so the connection does not wait between
  // parts for the disk and the two hashes. (A pipe's next part may never
  // come: it is read only once the part before it has gone.)
  const bool ahead = known && how.read_ahead;
  PartReader reader(fd, how.part_size, ahead);
  int64_t want = std::min(left, part_size);
  if (left > 0) reader.Read(want, false);
  for (int number = 1; left > 0; ++number) {
    const PartReader::Part& part = reader.Take();
    if (part.got < 0) throw how.read_failed(part.read_errno);
    const auto n = static_cast<int64_t>(part.got);
    if (n == 0 && !known) break;
    if (known && n < want) throw how.ended_early(sent + n, size);
    bool last = known ? left == n : n < want;
    int64_t next_want = std::min(left - n, part_size);
    if (!last && ahead) reader.Read(next_want, true);
    std::string etag = client.UploadPart(bucket, key, upload_id, number, part.bytes.get(),
                                         static_cast<size_t>(n), part.digests);
    parts.push_back({number, etag});
    if (how.sent) how.sent(n);
    left -= n;
    sent += n;
    if (last) break;
    if (!ahead) reader.Read(next_want, false);
    want = next_want;
  }
  if (parts.empty()) {
    // A completion needs a part (a strict store refuses one without: 400
    // MalformedXML): an empty file is one empty part.
    static const char kNothing[1] = {};
    parts.push_back({1, client.UploadPart(bucket, key, upload_id, 1, kNothing, 0)});
  }
  client.CompleteMultipartUpload(bucket, key, upload_id, parts);
  return sent;
}

}  // namespace robotlibs::s3
