#include "robot-libs/s3/map_uploader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/error.h"
#include "base/gojson.h"
#include "framework/progress.h"
#include "robot-libs/log/log.h"
#include "robot-libs/s3/client.h"
#include "robot-libs/utils/file.h"

namespace robotlibs::s3 {

MapObjectConfig NewConfig(const Deployment& d) {
  MapObjectConfig c;
  c.AccessKey = d.Secret(d.map_objects.access_key, "map_objects.access_key");
  c.SecretKey = d.Secret(d.map_objects.secret_key, "map_objects.secret_key");
  c.Endpoint = d.map_objects.endpoint;
  c.Bucket = d.map_objects.bucket;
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
                                  int64_t size, std::ostream* progress, const std::string& label) {
  Config cc;
  // An endpoint without a scheme is plain HTTP (DisableSSL); one with a scheme keeps it.
  cc.endpoint = config.Endpoint;
  cc.credentials = {config.AccessKey, config.SecretKey};
  Client client(cc);
  std::string upload_id;
  try {
    upload_id = client.CreateMultipartUpload(config.Bucket, key, {});
  } catch (const base::Error&) {
    log::Infof("error occur\n");
    throw;
  }
  std::vector<char> buf(kMapPartSize);
  std::vector<CompletedPart> parts;
  fw::ProgressLine shown(progress, label, size);
  int64_t sent = 0;
  for (int n = 1; sent < size; ++n) {
    size_t want =
        static_cast<size_t>(std::min<int64_t>(size - sent, static_cast<int64_t>(buf.size())));
    ssize_t got = util::ReadFull(fd, buf.data(), want);
    if (got < 0) throw base::Error("read: " + std::string(std::strerror(errno)));
    if (static_cast<size_t>(got) < want) {
      throw base::Error("read: the file ended at " + std::to_string(sent + got) + " of the " +
                      std::to_string(size) + " bytes it had when opened");
    }
    parts.push_back({n, client.UploadPart(config.Bucket, key, upload_id, n, buf.data(), want)});
    shown.Add(got);
    sent += got;
  }
  client.CompleteMultipartUpload(config.Bucket, key, upload_id, parts);
  return "";
}

}  // namespace robotlibs::s3
