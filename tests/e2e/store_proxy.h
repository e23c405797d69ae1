// A small HTTP proxy in front of the object store that misbehaves on the
// requests the test chooses: answers 503 SlowDown or 429 in the store's
// place, forwards the request and cuts the answer's body half-way, asks the
// store for other bytes than the client did (the object's first ones),
// lengthens an answer's body past its range (a HEAD answer: its length), or answers with a body far
// larger than any store's.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class StoreProxy {
 public:
  enum class Action { kPass, kSlowDown, kTooMany, kCut, kOtherBytes, kOverlong, kHugeBody };
  // Called for every request with its method and target ("/bucket/key?...")
  // and the value of its Range header ("" when none).
  using Rule = std::function<Action(const std::string& method, const std::string& target,
                                    const std::string& range)>;

  StoreProxy(std::string upstream, Rule rule);  // upstream: "127.0.0.1:PORT"
  ~StoreProxy();
  StoreProxy(const StoreProxy&) = delete;
  StoreProxy& operator=(const StoreProxy&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int failed() const { return failed_.load(); }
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
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

}  // namespace e2e
