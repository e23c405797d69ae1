// The map object uploader: stores one map file as an object of the map
// bucket, streamed in 8 MiB parts with one buffer. Its store comes from the
// deployment settings (map_objects).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "robot-libs/configure/deployment.h"

namespace robotlibs::s3 {

struct MapObjectConfig {
  std::string AccessKey;
  std::string SecretKey;
  std::string Endpoint;
  std::string Bucket;
  std::string CaBundle;  // trusted roots of an HTTPS endpoint; empty: the system's
  bool DisableSSL = true;
  bool Debug = false;
};

inline constexpr size_t kMapPartSize = 8388608;
inline constexpr int kErrDecodeConfig = 101300006;

// The deployment's map object store; throws base::Error naming a missing key.
MapObjectConfig NewConfig(const Deployment& d);
// A configuration file in JSON ({"AccessKey": ..., ...}); a file that cannot
// be read prints "load config conf failed: ..." on stdout and throws.
MapObjectConfig LoadConfig(const std::string& path);

// Stores the next size bytes of fd (the size of the file when it was
// opened) as the object key: a file that grew since is sent up to that size,
// one that ends before it is an error and no object. Returns the store's
// version id ("" when it gives none). Logs "error occur" when the upload
// cannot start.
// sent is told the size of each part once the store has it.
std::string MultipartUploadObject(const MapObjectConfig& config, const std::string& key, int fd,
                                  int64_t size,
                                  const std::function<void(int64_t bytes)>& sent = nullptr);

}  // namespace robotlibs::s3
