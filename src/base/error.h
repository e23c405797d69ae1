// The one error type of the program: a message text and an optional cause, so
// that "outer text: %w" wrapping keeps the inner error recognisable.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace base {

class Error : public std::exception {
 public:
  explicit Error(std::string message, std::string kind = {})
      : message_(std::move(message)), kind_(std::move(kind)) {}

  // Builds "format" with the cause's message in place of the first %w.
  static Error Wrap(const std::string& format, const Error& cause) {
    std::string msg = format;
    auto pos = msg.find("%w");
    if (pos != std::string::npos) msg.replace(pos, 2, cause.message());
    Error e(std::move(msg));
    e.cause_ = std::make_shared<Error>(cause);
    return e;
  }

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or one of its causes carries the given kind, the way
  // Go's errors.Is finds a sentinel through wrapping.
  bool Is(const std::string& kind) const {
    for (const Error* e = this; e; e = e->cause()) {
      if (!kind.empty() && e->kind_ == kind) return true;
    }
    return false;
  }

 private:
  std::string message_;
  std::string kind_;
  std::shared_ptr<Error> cause_;
};

// An error that a handler hands back to the framework: it is reported as an
// "Error:" line followed by the command's usage, instead of the bare message.
class UsageError : public Error {
 public:
  explicit UsageError(const Error& e) : Error(e) {}
  explicit UsageError(std::string message) : Error(std::move(message)) {}
};

}  // namespace base
