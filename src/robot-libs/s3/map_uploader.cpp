#include "robot-libs/s3/map_uploader.h"

#include <cstdio>
#include <cstring>

#include "base/error.h"
#include "base/gojson.h"
#include "robot-libs/log/log.h"
#include "robot-libs/s3/client.h"
#include "robot-libs/s3/multipart.h"
#include "robot-libs/utils/file.h"

namespace robotlibs::s3 {

MapObjectConfig NewConfig(const Deployment& d) {
  MapObjectConfig c;
  c.AccessKey = d.Secret(d.map_objects.access_key, "map_objects.access_key");
  c.SecretKey = d.Secret(d.map_objects.secret_key, "map_objects.secret_key");
  c.Endpoint = d.map_objects.endpoint;
  c.Bucket = d.map_objects.bucket;
  c.CaBundle = d.ca_bundle;
  return c;
}

MapObjectConfig LoadConfig(const std::string& path) {
  std::string text;
  if (auto err = util::ReadFileTo(path, text)) {
    std::printf("load config conf failed:  %s\n", err->message().c_str());
    std::fflush(stdout);
    throw *err;
  }
  MapObjectConfig c;
  try {
    auto doc = base::gojson::Parse(text);
    if (!doc.is_object()) throw base::Error("json: cannot unmarshal into Go value of type s3.Config");
    base::gojson::StringField(doc, "AccessKey", "Go struct field Config.AccessKey", c.AccessKey);
    base::gojson::StringField(doc, "SecretKey", "Go struct field Config.SecretKey", c.SecretKey);
    base::gojson::StringField(doc, "Endpoint", "Go struct field Config.Endpoint", c.Endpoint);
    base::gojson::StringField(doc, "Bucket", "Go struct field Config.Bucket", c.Bucket);
  } catch (const base::Error& e) {
    // The file's text is not logged: it holds the secret key.
    log::Panicf("ErrorCode: %d, decode config file failed: %s, error: %v", kErrDecodeConfig, path,
                e.message());
  }
  c.DisableSSL = true;
  c.Debug = false;
  return c;
}

std::string MultipartUploadObject(const MapObjectConfig& config, const std::string& key, int fd,
                                  int64_t size, const std::function<void(int64_t bytes)>& sent) {
  // An endpoint without a scheme is plain HTTP (DisableSSL); one with a scheme keeps it.
  Client client(ClientConfig(config.Endpoint, config.AccessKey, config.SecretKey, 4, config.CaBundle));
  PartUpload how;
  how.part_size = kMapPartSize;
  // One buffer: each part is read once the one before it has gone, so a
  // file cut while it is sent fails the upload.
  how.read_ahead = false;
  how.sent = sent;
  how.not_started = [] { log::Infof("error occur\n"); };
  how.read_failed = [](int err) { return base::Error("read: " + std::string(std::strerror(err))); };
  how.ended_early = [](int64_t at, int64_t total) {
    return base::Error("read: the file ended at " + std::to_string(at) + " of the " +
                       std::to_string(total) + " bytes it had when opened");
  };
  UploadInParts(client, config.Bucket, key, fd, size, how);
  return "";
}

}  // namespace robotlibs::s3
