// Unbuffered hand-over queues of errors, and the wait for the first of them.
//
// A group holds a fixed number of queues that share one lock. Each queue has
// a single writer: Put hands one error over and waits until the reader has
// taken it; Close says the writer is done. The reader waits over a list of
// queues with WaitFirst: the first error ends the wait, a closed queue drops
// out of the list, and an empty list ends the wait with no error. When several
// queues are ready at once, one of them is picked at random.
//
// Abandon ends the reader's interest for good: pending and later hand-overs
// return at once, so no writer is left waiting for a reader that is gone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "base/error.h"

namespace robotlibs {

class ErrorQueues {
 public:
  explicit ErrorQueues(size_t count) : queues_(count) {}
  ErrorQueues(const ErrorQueues&) = delete;
  ErrorQueues& operator=(const ErrorQueues&) = delete;

  // Hands err to queue q and waits until it is taken. Returns false when the
  // group was abandoned instead (the error is dropped).
  bool Put(size_t q, base::Error err) {
    std::unique_lock<std::mutex> lock(mu_);
    if (abandoned_) return false;
    Queue& queue = queues_.at(q);
    queue.pending = std::move(err);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !queue.pending || abandoned_; });
    bool taken = !queue.pending;
    queue.pending.reset();
    return taken;
  }

  // The writer of queue q is done; a reader sees the queue as closed.
  void Close(size_t q) {
    std::lock_guard<std::mutex> lock(mu_);
    queues_.at(q).closed = true;
    cv_.notify_all();
  }

  // The wait procedure over the queues in which (indices into the group).
  std::optional<base::Error> WaitFirst(std::vector<size_t> which) {
    std::unique_lock<std::mutex> lock(mu_);
    while (!which.empty()) {
      std::vector<size_t> ready;
      for (size_t i = 0; i < which.size(); ++i) {
        const Queue& queue = queues_.at(which[i]);
        if (queue.pending || queue.closed) ready.push_back(i);
      }
      if (ready.empty()) {
        cv_.wait(lock);
        continue;
      }
      size_t pick = ready[std::uniform_int_distribution<size_t>(0, ready.size() - 1)(rng_)];
      Queue& queue = queues_.at(which[pick]);
      if (queue.pending) {
        std::optional<base::Error> err = std::move(queue.pending);
        queue.pending.reset();
        cv_.notify_all();
        return err;
      }
      which.erase(which.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    return std::nullopt;
  }

  // Nobody takes anything any more: waiting and later Puts return false.
  void Abandon() {
    std::lock_guard<std::mutex> lock(mu_);
    abandoned_ = true;
    cv_.notify_all();
  }

 private:
  struct Queue {
    std::optional<base::Error> pending;
    bool closed = false;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Queue> queues_;
  bool abandoned_ = false;
  std::minstd_rand rng_{std::random_device{}()};
};

}  // namespace robotlibs
