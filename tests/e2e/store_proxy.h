// A small HTTP proxy in front of the object store that misbehaves on the
// requests the test chooses: answers 503 SlowDown, 429 or 500 in the store's
// place, forwards the request and cuts the answer's body half-way, asks the
// store for other bytes than the client did (the object's first ones),
// lengthens an answer's body past its range (a HEAD answer: its length), shortens a HEAD
// answer's length (an object that grew since), answers with a body far
// larger than any store's, or never answers (until the client hangs up or the proxy ends).
//
// Unlike s3rver, it checks every request as a strict store does, before any
// rule: a Content-MD5 or x-amz-content-sha256 that is not the body's is
// refused (400 BadDigest / XAmzContentSHA256Mismatch), so is a
// Signature V4 that the secret key does not give (403
// SignatureDoesNotMatch) and a completion that names no part (400
// MalformedXML). It records every request for the test to look at.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"

namespace e2e {

// A request as the proxy saw it.
struct StoreRequest {
  std::string method, path;                   // path as sent, without the query
  std::map<std::string, std::string> query;   // decoded names and values
  std::map<std::string, std::string> headers; // lower-case names
  size_t body_size = 0;
  std::string body;     // kept when at most 64 KiB
  std::string refused;  // the code it was refused with, "" when checks passed
};

class StoreProxy {
 public:
  enum class Action { kPass, kSlowDown, kTooMany, kInternal, kCut, kOtherBytes, kOverlong, kShortHead, kHugeBody, kStall };
  // Called for every request with its method and target ("/bucket/key?...")
  // and the value of its Range header ("" when none).
  using Rule = std::function<Action(const std::string& method, const std::string& target,
                                    const std::string& range)>;

  // upstream: "127.0.0.1:PORT"; secret: the store's secret key (the test store's).
  StoreProxy(std::string upstream, Rule rule, std::string secret = Store().secret_key);
  // Passes everything on, checking and recording.
  explicit StoreProxy(std::string upstream)
      : StoreProxy(std::move(upstream), [](const std::string&, const std::string&,
                                           const std::string&) { return Action::kPass; }) {}
  ~StoreProxy();
  StoreProxy(const StoreProxy&) = delete;
  StoreProxy& operator=(const StoreProxy&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int failed() const { return failed_.load(); }
  // Every request so far, in the order they arrived.
  std::vector<StoreRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // kHugeBody: the body's size, and how much of it the client took.
  void set_huge_body(int64_t bytes) { huge_body_ = bytes; }
  int64_t huge_sent() const { return huge_sent_.load(); }

 private:
  void Serve(int client);
  void SendHuge(int client, const std::string& method, const std::string& target);
  std::string upstream_host_;
  int upstream_port_ = 0;
  Rule rule_;
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> failed_{0};
  int64_t huge_body_ = 64 << 20;
  std::atomic<int64_t> huge_sent_{0};
  std::thread accept_;
  std::string secret_;
  mutable std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<StoreRequest> requests_;
};

}  // namespace e2e
