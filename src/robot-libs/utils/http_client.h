// The one HTTP(S) client: libcurl with a given CA bundle (or the system's
// trusted roots), the standard proxy variables, per-request headers, and
// bodies that can stream from a file range or memory and into a sink.
//
// A request that gets no answer throws base::Error in Go's form
// `Post "https://host/path": <reason>`; any answer, error statuses included,
// is returned for the caller to judge. An answer whose body is longer than
// the bound is not read to its end: it throws the same way, with the kind
// kAnswerTooLarge. One client keeps one connection alive between its
// requests and is meant for one thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace robotlibs::util {

inline constexpr const char* kAnswerTooLarge = "answer-too-large";
// The kind of a failure to trust the peer: its certificate chain does not end
// in the CA bundle, or the bundle cannot be read. Trying again cannot help.
inline constexpr const char* kUntrustedPeer = "untrusted-peer";

struct HttpResponse {
  long status = 0;
  std::string status_text;  // "400 Bad Request"
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;         // unless a sink took it
  int64_t sunk = 0;         // bytes handed to the sink
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  // The body: the text below, or (when body_fd >= 0) body_length bytes of the
  // file from body_offset, or (when body_data is set) that memory.
  std::string body;
  int body_fd = -1;
  off_t body_offset = 0;
  const char* body_data = nullptr;
  int64_t body_length = 0;
  // When set, a successful (2xx) answer's body goes here piece by piece,
  // instead of into HttpResponse::body; returning false aborts the transfer.
  std::function<bool(const char* data, size_t n)> sink;
  long sink_status = 0;  // only answers of this status go to the sink (0: any 2xx)
  // Called once with the status and headers before the first byte goes to
  // the sink; returning false aborts the transfer (a sink failure).
  std::function<bool(const HttpResponse& head)> accept;
  size_t max_body = 0;  // bound of a body kept in memory (0: the client's)
  std::string trace_note;  // for the request trace: "attempt 2 after 503", ...
};

struct HttpOptions {
  std::string ca_bundle;          // empty: the system's trusted roots
  long connect_timeout_ms = 0;    // 0: libcurl's default
  long low_speed_seconds = 0;     // fail when under 1 byte/s this long (0: never)
  size_t max_error_body = 1 << 20;  // kept of an error answer beside a sink
  size_t max_body = 8u << 20;       // of any other body kept in memory
  long receive_buffer = 0;        // libcurl's receive buffer (0: its default, 16 KiB)
};

class HttpClient {
 public:
  explicit HttpClient(std::string ca_bundle = {});
  explicit HttpClient(HttpOptions options);
  ~HttpClient();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  HttpResponse Do(const HttpRequest& request) const;
  HttpResponse Do(const std::string& method, const std::string& url,
                  const std::vector<std::string>& headers, const std::string& body = {}) const;
  HttpResponse Get(const std::string& url, const std::vector<std::string>& headers = {}) const {
    return Do("GET", url, headers);
  }

 private:
  struct Handle;
  HttpOptions options_;
  mutable std::unique_ptr<Handle> handle_;
};

// application/x-www-form-urlencoded escaping (space as '+').
std::string QueryEscape(const std::string& s);
// name=value pairs joined by '&', in the given order.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
// "200 OK", "400 Bad Request", ...
std::string StatusText(long status);
// "Get", "Post": how Go's errors name a method.
std::string MethodName(const std::string& method);

}  // namespace robotlibs::util
