// Fetches one stored object into a local file: ranged reads of a fixed size,
// several in flight, each piece written at its own offset, with a progress
// line on every write.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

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

// Downloads token's object into file, showing progress against size (the
// record's). Fails with "failed to create file %q, %v" or "failed to
// download file, %v"; every byte of the object, at the length the store
// gives for it, must arrive, and every answer must hold the bytes asked.
void Download(const S3Token& token, const std::string& file, int64_t size, std::ostream& out,
              const DownloadOptions& options = {});

}  // namespace cli::s3
