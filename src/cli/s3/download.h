// Fetches one stored object into a local file: ranged reads of a fixed size,
// several in flight, each piece written at its own offset, with a progress
// line on every write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/s3/records.h"
#include "robot-libs/s3/client.h"

namespace cli::s3 {

inline constexpr int64_t kDownloadPartSize = 5242880;
inline constexpr int kDownloadConcurrency = 5;

// The storage client settings of token's transfer; the upload's too.
robotlibs::s3::Config ClientConfig(const S3Token& token, int max_attempts);

struct DownloadOptions {
  int64_t part_size = kDownloadPartSize;
  int concurrency = kDownloadConcurrency;
  int max_attempts = 4;  // of each ranged read, by the storage client
};

// The bytes of a download that are on disk from the file's start with no
// hole: whole parts in order, then what the next part has of its own start.
// Each part's bytes are written in order, from the part's start.
class ReceivedPrefix {
 public:
  ReceivedPrefix(int64_t length, int64_t part_size);
  // n bytes at offset are on disk; returns the prefix then.
  int64_t Written(int64_t offset, int64_t n);
  int64_t bytes();

 private:
  int64_t PartLength(size_t part) const;
  const int64_t length_, part_size_;
  std::mutex mu_;
  std::vector<int64_t> done_;
  size_t frontier_ = 0;
  int64_t prefix_ = 0;
};

// Downloads token's object into file, showing progress against size (the
// record's). Fails with "failed to create file %q, %v" or "failed to
// download file, %v"; every byte of the object, at the length the store
// gives for it, must arrive, and every answer must hold the bytes asked. A
// download that fails, or that SIGINT, SIGTERM or SIGHUP ends, leaves the
// file holding the bytes received from its start with no hole, and no more.
void Download(const S3Token& token, const std::string& file, int64_t size, std::ostream& out,
              const DownloadOptions& options = {});

}  // namespace cli::s3
