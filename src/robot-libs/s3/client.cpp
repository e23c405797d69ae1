/*
 * Turns S3 operations into signed HTTP requests, and their answers into upload ids, ETags, sizes
 * or an Error. Each operation fills a Request; Send signs it and makes one attempt, leaving the
 * HTTP status for its caller to judge. SendWithRetries repeats Send until a 2xx answer, while
 * GetObjectRange has its own loop because a repeated read must start at the first byte still
 * wanted. A multipart upload calls CreateMultipartUpload, UploadPart and CompleteMultipartUpload
 * in that order, with the caller carrying the upload id and ETags between them.
 */
#include "robot-libs/s3/client.h"

#include <ctime>
#include <map>
#include <thread>

#include "base/gofmt.h"
#include "robot-libs/s3/answers.h"
#include "robot-libs/utils/digest.h"

namespace robotlibs::s3 {

namespace {

// Signed as the payload hash when a request has no body, as for GET, HEAD and the POST that starts
// an upload.
constexpr const char* kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

util::HttpOptions HttpSettings(const std::string& ca_bundle) {
  util::HttpOptions o;
  o.ca_bundle = ca_bundle;
  o.connect_timeout_ms = 10000;
  o.low_speed_seconds = 60;
  o.receive_buffer = 256 << 10;  // fewer, larger pieces of ranged reads
  return o;
}

// Other statuses outside 2xx, such as 403 or 404, are final: the same request would most likely
// fail again.
bool Retryable(long status) { return status >= 500 || status == 429; }

}  // namespace

Config ClientConfig(const std::string& endpoint, const std::string& access_key,
                    const std::string& secret_key, int max_attempts,
                    const std::string& ca_bundle) {
  Config c;
  c.ca_bundle = ca_bundle;
  c.endpoint = endpoint;
  c.credentials = {access_key, secret_key};
  c.max_attempts = max_attempts;
  return c;
}

// http_ is built from config_, not from the parameter, which has been moved from by then. This
// relies on config_ being declared before http_ in the class.
Client::Client(Config config) : config_(std::move(config)), http_(HttpSettings(config_.ca_bundle)) {
  std::string e = config_.endpoint;
  auto pos = e.find("://");
  if (pos == std::string::npos) {
    scheme_ = "http";
  } else {
    scheme_ = base::LowerAscii(e.substr(0, pos));
    e = e.substr(pos + 3);
  }
  authority_ = e.substr(0, e.find('/'));
  if (config_.max_attempts < 1) config_.max_attempts = 1;
}

util::HttpResponse Client::Send(const Request& r) {
  if (scheme_ != "http" && scheme_ != "https") {
    throw Error("unsupported scheme " + scheme_ + " in endpoint " + base::RedactedUrl(config_.endpoint));
  }
  std::string path = "/" + r.bucket;
  if (!r.key.empty()) path += "/" + r.key;
  SignInput in;
  in.method = r.method;
  in.host = authority_;
  in.path = path;
  in.query = r.query;
  in.region = config_.region;
  // Read anew for each attempt, so a request repeated after back-off carries a fresh date and
  // signature.
  in.amz_date = AmzDate(static_cast<long long>(std::time(nullptr)));
  if (!r.payload_hash.empty()) {
    in.payload_hash = r.payload_hash;
  } else {
    in.payload_hash = r.body ? util::Hex(util::Sha256(std::string_view(r.body, r.body_len)))
                             : kEmptyHash;
  }
  in.headers = r.headers;
  // These join the caller's headers in in.headers, the list that is both signed and sent below. A
  // header added only to req.headers would go unsigned.
  in.headers.emplace_back("x-amz-content-sha256", in.payload_hash);
  in.headers.emplace_back("x-amz-date", in.amz_date);
  Signature sig = Sign(in, config_.credentials);

  util::HttpRequest req;
  req.method = r.method;
  // Path and query are encoded by the same functions Sign uses. The store recomputes the signature
  // from what it receives, so a different encoding here would make it refuse the request.
  req.url = scheme_ + "://" + authority_ + UriEncode(path, true);
  std::string query = CanonicalQuery(r.query);
  if (!query.empty()) req.url += "?" + query;
  req.headers.push_back("Host: " + authority_);
  for (const auto& [k, v] : in.headers) req.headers.push_back(k + ": " + v);
  req.headers.push_back("Authorization: " + sig.authorization);
  req.headers.push_back("Expect:");  // no wait for 100 Continue
  if (r.method == "PUT" || r.method == "POST") {
    // A PUT or POST without a body still gets a non-null pointer, with length 0.
    req.body_data = r.body ? r.body : "";
    req.body_length = static_cast<int64_t>(r.body_len);
  }
  req.sink = r.sink;
  req.sink_status = r.sink_status;
  req.accept = r.accept;
  req.trace_note = r.note;
  req.max_body = kMaxXmlAnswer;
  try {
    return http_.Do(req);
  } catch (const base::Error& e) {
    // Status 0 means there was no usable HTTP answer. The code preserves the two cases that
    // SendWithRetries must not repeat.
    throw Error(e.message(), 0,
                e.Is(util::kAnswerTooLarge)  ? kTooLarge
                : e.Is(util::kUntrustedPeer) ? kUntrusted
                                             : "");
  }
}

// Callers pass the failed attempt's number less one: with the default 200 ms the waits are 200,
// 400, 800 ms and so on. The exponent stops at 6, which caps the wait at 12.8 s and keeps the
// shift in range.
void Client::Pause(int attempt) const {
  std::this_thread::sleep_for(config_.backoff * (1 << std::min(attempt, 6)));
}

// Returns 2xx answers only; everything else leaves as an Error naming the operation. The body is
// sent again from the same pointer, so it must stay valid and unchanged until this returns.
util::HttpResponse Client::SendWithRetries(const Request& r, const char* what) {
  for (int attempt = 1;; ++attempt) {
    bool last = attempt >= config_.max_attempts;
    util::HttpResponse resp;
    try {
      resp = Send(r);
    } catch (const Error& e) {
      // An answer too large to read is what the store says, not a lost answer.
      // Nor is a store whose certificate the CA bundle does not vouch for.
      if (last || e.code() == kTooLarge || e.code() == kUntrusted) {
        throw Error(std::string(what) + ": " + e.message(), 0, e.code());
      }
      // Describes the attempt about to be made; the next Send passes it to the request trace.
      r.note = "attempt " + std::to_string(attempt + 1) + " after: " + Shown(e.message(), 200);
      Pause(attempt - 1);
      continue;
    }
    if (resp.status >= 200 && resp.status < 300) return resp;
    if (!Retryable(resp.status) || last) throw ErrorFromAnswer(resp.status, resp.body, what);
    r.note = "attempt " + std::to_string(attempt + 1) + " after: status " + std::to_string(resp.status);
    Pause(attempt - 1);
  }
}

std::string Client::CreateMultipartUpload(
    const std::string& bucket, const std::string& key,
    const std::vector<std::pair<std::string, std::string>>& metadata) {
  Request r;
  r.method = "POST";
  r.bucket = bucket;
  r.key = key;
  r.query = {{"uploads", ""}};
  // Send signs all of r.headers, so the metadata is covered by the signature.
  for (const auto& [k, v] : metadata) r.headers.emplace_back("x-amz-meta-" + k, v);
  auto resp = SendWithRetries(r, "CreateMultipartUpload");
  return UploadIdFrom(resp.status, resp.body);
}

// Uses no Client state, so a part can be digested on another thread while the client sends the one
// before.
PartDigests DigestPart(const char* data, size_t n) {
  std::string_view bytes(data, n);
  return {util::Hex(util::Sha256(bytes)), util::Base64(util::Md5(bytes))};
}

std::string Client::UploadPart(const std::string& bucket, const std::string& key,
                               const std::string& upload_id, int part_number, const char* data,
                               size_t n) {
  return UploadPart(bucket, key, upload_id, part_number, data, n, DigestPart(data, n));
}

std::string Client::UploadPart(const std::string& bucket, const std::string& key,
                               const std::string& upload_id, int part_number, const char* data,
                               size_t n, const PartDigests& digests) {
  Request r;
  r.method = "PUT";
  r.bucket = bucket;
  r.key = key;
  r.query = {{"partNumber", std::to_string(part_number)}, {"uploadId", upload_id}};
  r.headers.emplace_back("content-md5", digests.md5_base64);
  r.body = data;
  r.body_len = n;
  // Saves Send from hashing the part again on each attempt. Digests of other bytes would make the
  // request contradict its own body.
  r.payload_hash = digests.sha256_hex;
  auto resp = SendWithRetries(r, "UploadPart");
  return CheckedETag(resp.headers["etag"], resp.status, "UploadPart");
}

// Parts are listed in the order given, and S3 expects ascending part numbers, so the caller must
// supply them that way.
void Client::CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                                     const std::string& upload_id,
                                     const std::vector<CompletedPart>& parts) {
  std::string xml = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
  for (const auto& p : parts) {
    std::string etag;
    // ETags usually include their quotes: "abc" is written as &quot;abc&quot;.
    for (char c : p.etag) {
      if (c == '&') etag += "&amp;";
      else if (c == '<') etag += "&lt;";
      else if (c == '>') etag += "&gt;";
      else if (c == '"') etag += "&quot;";
      else etag += c;
    }
    xml += "<Part><ETag>" + etag + "</ETag><PartNumber>" + std::to_string(p.number) +
           "</PartNumber></Part>";
  }
  xml += "</CompleteMultipartUpload>";
  Request r;
  r.method = "POST";
  r.bucket = bucket;
  r.key = key;
  r.query = {{"uploadId", upload_id}};
  r.headers.emplace_back("content-type", "application/xml");
  // Points into xml, which must not change or go away while attempts are being made.
  r.body = xml.data();
  r.body_len = xml.size();
  // Each round gets SendWithRetries' full number of attempts, so the default of 4 allows up to 16
  // sends.
  for (int attempt = 1;; ++attempt) {
    auto resp = SendWithRetries(r, "CompleteMultipartUpload");
    // A store may report a failure inside a 200 answer.
    if (HoldsError(resp.body)) {
      // A failure inside a 200 is reported as 500, so the Error does not carry a success status.
      Error err = ErrorFromAnswer(resp.status == 200 ? 500 : resp.status, resp.body,
                                  "CompleteMultipartUpload");
      if (attempt >= config_.max_attempts) throw err;
      Pause(attempt - 1);
      continue;
    }
    return;
  }
}

ObjectInfo Client::HeadObject(const std::string& bucket, const std::string& key) {
  Request r;
  r.method = "HEAD";
  r.bucket = bucket;
  r.key = key;
  auto resp = SendWithRetries(r, "HeadObject");
  ObjectInfo info;
  info.etag = CheckedETag(resp.headers["etag"], resp.status, "HeadObject");
  if (!ParseCount(resp.headers["content-length"], info.content_length)) {
    throw Error("HeadObject: the answer holds no content length", resp.status);
  }
  return info;
}

int64_t Client::GetObjectRange(const std::string& bucket, const std::string& key, int64_t first,
                               int64_t last, const RangeSink& sink) {
  // Moves only after the sink has taken the bytes, so a retry neither repeats nor skips any. If
  // 0-999 was asked and 400 bytes arrived, the next request is for "bytes=400-999".
  int64_t next = first;         // the next byte wanted
  int64_t answer_last = last;   // the last byte the current answer covers
  int64_t total = -1;
  bool local_failure = false;
  std::string refused;  // why an answer's bytes were not taken
  Request r;
  r.bucket = bucket;
  r.key = key;
  r.sink_status = 206;
  // Nothing reaches the sink before the answer is known to hold the bytes asked.
  r.accept = [&](const util::HttpResponse& head) {
    refused = CheckContentRange(head.headers, next, last, answer_last, total);
    return refused.empty();
  };
  r.sink = [&](const char* data, size_t n) {
    // With next 400 and answer_last 999, 600 bytes remain; a piece of 601 is refused whole, before
    // the sink sees it.
    if (static_cast<int64_t>(n) > answer_last + 1 - next) {
      refused = "the answer holds more bytes than its range";
      return false;
    }
    if (n && !sink(next, data, n)) {
      local_failure = true;
      return false;
    }
    next += static_cast<int64_t>(n);
    return true;
  };
  for (int attempt = 1;; ++attempt) {
    bool last_try = attempt >= config_.max_attempts;
    r.headers = {{"range", "bytes=" + std::to_string(next) + "-" + std::to_string(last)}};
    // Cleared so that an earlier attempt's refusal is not blamed on this one.
    refused.clear();
    util::HttpResponse resp;
    std::string problem;
    try {
      resp = Send(r);
    } catch (const Error& e) {
      if (local_failure || e.code() == kTooLarge) throw Error("GetObject: " + e.message(), 0, e.code());
      // A reason recorded by the callbacks is preferred to Send's message.
      problem = refused.empty() ? e.message() : refused;
    }
    if (problem.empty()) {
      if (resp.status == 206) {
        // An empty body never met the check above.
        if (refused.empty() && resp.sunk == 0) {
          refused = CheckContentRange(resp.headers, next, last, answer_last, total);
        }
        if (!refused.empty()) {
          // Completion is measured against answer_last, not last, since the object may end before
          // the range asked.
          problem = refused;
        } else if (next > answer_last) {
          return total;
        } else {
          // Both numbers count from first, across all attempts, not from where this one began.
          problem = "the answer ended after " + std::to_string(next - first) + " of " +
                    std::to_string(answer_last - first + 1) + " bytes";
        }
      } else if (resp.status == 200) {
        // The store ignored the range: its bytes went nowhere.
        throw Error("GetObject: the store ignored the range request", resp.status);
      } else if (!Retryable(resp.status) || last_try) {
        throw ErrorFromAnswer(resp.status, resp.body, "GetObject");
      } else {
        // A marker, not a message: the last try has already thrown above, and the note below
        // replaces it with the status.
        problem = "retry";
      }
    }
    if (last_try) throw Error(problem.rfind("GetObject", 0) == 0 ? problem : "GetObject: " + problem);
    r.note = "attempt " + std::to_string(attempt + 1) + " after: " +
             (problem == "retry" ? "status " + std::to_string(resp.status) : Shown(problem, 200));
    Pause(attempt - 1);
  }
}

}  // namespace robotlibs::s3
