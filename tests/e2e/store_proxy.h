// A small HTTP proxy in front of the object store that fails requests the
// test chooses: answers 503 SlowDown in the store's place, or forwards the
// request and cuts the answer's body half-way.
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
  enum class Action { kPass, kSlowDown, kCut };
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

 private:
  void Serve(int client);
  std::string upstream_host_;
  int upstream_port_ = 0;
  Rule rule_;
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> failed_{0};
  std::thread accept_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
};

}  // namespace e2e
