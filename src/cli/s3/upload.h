// Sends a local file to object storage: the archive of large files, and the
// sequential multipart upload in parts of one buffer's size.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "cli/s3/records.h"
#include "robot-libs/protobuf/uuid.h"

namespace robotlibs::s3 {
class Client;
}

namespace cli::s3 {

inline constexpr int64_t kArchiveThreshold = 104857600;
inline constexpr size_t kUploadPartSize = 5242880;
inline constexpr const char* kArchiveFolder = "/tmp/";

struct S3Meta {
  std::string Etag;
  int64_t ContentLength = 0;
};

// Where the archive of the meta id's file is built.
std::string ArchivePath(const robotlibs::Uuid& meta);

// Packs source into a gzip-compressed tar archive at kArchiveFolder + the
// meta id's text, with one entry named by the file's base name; returns the
// archive's path. Throws base::Error; an archive already begun stays.
// progress: where a progress line goes (a terminal), or null.
std::string BuildArchive(const std::string& source, const robotlibs::Uuid& meta,
                         std::ostream* progress = nullptr);

// A put's one connection to the object store, from the parts to the check
// of what the store holds (over HTTPS a second connection would be a
// second handshake).
class ObjectPut {
 public:
  explicit ObjectPut(const S3Token& token, int max_attempts = 4);
  ~ObjectPut();

  // Uploads the open file fd in parts under token's bucket and key, with the
  // host name and source's last path element as user metadata. A regular
  // file is sent at the size it has when the upload starts. Returns the
  // bytes sent. Prints "error occur" on out when the upload cannot start.
  int64_t MultipartUpload(int fd, const std::string& source, std::ostream& out,
                          std::ostream* progress = nullptr);

  // The stored object's ETag and length.
  S3Meta HeadObject();

 private:
  S3Token token_;
  std::unique_ptr<robotlibs::s3::Client> client_;
};

}  // namespace cli::s3
