// The S3 REST client: path-style requests signed with Signature V4 over the
// project's HTTP client. Plain HTTP when the endpoint names no scheme; for
// HTTPS the store's certificate is verified against the CA bundle given (the
// deployment's, whose default is the system's); proxies from the environment.
//
// Each request is retried by the client itself, a bounded number of times
// with doubling back-off, when it gets no answer, a 5xx or 429 answer (503
// SlowDown included) or, for ranged reads, fewer bytes than asked or other
// bytes than asked. Answers are bounded: an XML body, an upload id or an
// ETag larger than any store sends fails the request. Errors are s3::Error;
// its message names the S3 error code, text and HTTP status.
// One Client keeps one connection and is meant for one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "robot-libs/s3/answers.h"
#include "robot-libs/s3/signer.h"
#include "robot-libs/utils/http_client.h"

namespace robotlibs::s3 {

// The region every store here is signed for.
inline constexpr const char* kRegion = "us-east-1";

struct Config {
  std::string endpoint;  // "host:port", "http://host:port" or "https://host"
  Credentials credentials;
  std::string region = kRegion;
  int max_attempts = 4;  // the first try included
  std::string ca_bundle;  // PEM file of the trusted roots for HTTPS; empty: libcurl's own
  std::chrono::milliseconds backoff{200};
};

// The settings of a client for one transfer's store, its place and keys.
Config ClientConfig(const std::string& endpoint, const std::string& access_key,
                    const std::string& secret_key, int max_attempts = 4,
                    const std::string& ca_bundle = {});

struct ObjectInfo {
  std::string etag;
  int64_t content_length = 0;
};

struct CompletedPart {
  int number = 0;
  std::string etag;
};

// A part's digests, worked out before it is sent (while the part before it
// is on its way): its SHA-256 signs the request, its MD5 is the Content-MD5.
struct PartDigests {
  std::string sha256_hex;
  std::string md5_base64;
};
PartDigests DigestPart(const char* data, size_t n);

// Receives a ranged read's bytes: offset in the object, data, length.
// Returning false stops the read (a local failure; not retried).
using RangeSink = std::function<bool(int64_t offset, const char* data, size_t n)>;

class Client {
 public:
  explicit Client(Config config);

  std::string CreateMultipartUpload(
      const std::string& bucket, const std::string& key,
      const std::vector<std::pair<std::string, std::string>>& metadata);
  // Sends n bytes as one part, signed with their SHA-256 and sent with their
  // MD5, so the store refuses a part damaged on the way. Returns its ETag.
  std::string UploadPart(const std::string& bucket, const std::string& key,
                         const std::string& upload_id, int part_number, const char* data,
                         size_t n);
  // The same with the digests of exactly these n bytes worked out already.
  std::string UploadPart(const std::string& bucket, const std::string& key,
                         const std::string& upload_id, int part_number, const char* data,
                         size_t n, const PartDigests& digests);
  void CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                               const std::string& upload_id,
                               const std::vector<CompletedPart>& parts);
  ObjectInfo HeadObject(const std::string& bucket, const std::string& key);
  // Reads bytes first..last (inclusive), or to the object's end when that
  // comes sooner, and returns the object's whole size from the answer. A
  // read that ends short is resumed where it stopped; an answer whose range
  // is not the one asked is refused before any byte reaches the sink.
  int64_t GetObjectRange(const std::string& bucket, const std::string& key, int64_t first,
                         int64_t last, const RangeSink& sink);

  const Config& config() const { return config_; }

 private:
  struct Request {
    std::string method = "GET";
    std::string bucket, key;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    const char* body = nullptr;
    size_t body_len = 0;
    std::string payload_hash;  // of the body, when known already
    std::function<bool(const char*, size_t)> sink;
    std::function<bool(const util::HttpResponse&)> accept;
    long sink_status = 0;
    mutable std::string note;  // for the request trace: which attempt, and why
  };
  util::HttpResponse Send(const Request& r);
  util::HttpResponse SendWithRetries(const Request& r, const char* what);
  void Pause(int attempt) const;

  Config config_;
  std::string scheme_, authority_;
  util::HttpClient http_;
};

}  // namespace robotlibs::s3
