// Run-once memo of an error result: the first Do runs its function and
// remembers the outcome; every call returns that outcome and no later call
// runs its function. Concurrent callers wait for the first one.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "base/error.h"

namespace robotlibs {

class OnceValue {
 public:
  using Result = std::optional<base::Error>;

  Result Do(const std::function<Result()>& fn) {
    std::call_once(once_, [&] {
      try {
        result_ = fn();
      } catch (const base::Error& e) {
        result_ = e;
      }
    });
    return result_;
  }

 private:
  std::once_flag once_;
  Result result_;
};

}  // namespace robotlibs
