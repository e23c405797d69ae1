// The map object uploader: stores one map file as an object of the map
// bucket, streamed in 8 MiB parts with one buffer. Its store comes from the
// deployment settings (map_objects).
#pragma once

#include <ostream>
#include <string>

#include "robot-libs/configure/deployment.h"

namespace robotlibs::s3 {

struct MapObjectConfig {
  std::string AccessKey;
  std::string SecretKey;
  std::string Endpoint;
  std::string Bucket;
  bool DisableSSL = true;
  bool Debug = false;
};

inline constexpr size_t kMapPartSize = 8388608;
inline constexpr int kErrDecodeConfig = 101300006;

// The deployment's map object store; throws fw::Error naming a missing key.
MapObjectConfig NewConfig(const Deployment& d);
// A configuration file in JSON ({"AccessKey": ..., ...}); a file that cannot
// be read prints "load config conf failed: ..." on stdout and throws.
MapObjectConfig LoadConfig(const std::string& path);

// Stores everything readable from fd as the object key; returns the store's
// version id ("" when it gives none). Logs "error occur" when the upload
// cannot start.
// progress: where a progress line goes (a terminal), or null.
std::string MultipartUploadObject(const MapObjectConfig& config, const std::string& key, int fd,
                                  std::ostream* progress = nullptr,
                                  const std::string& label = "uploading");

}  // namespace robotlibs::s3
