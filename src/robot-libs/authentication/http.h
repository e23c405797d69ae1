// The one HTTPS client of the identity and OAuth2 calls: libcurl with the
// deployment's CA bundle, the standard proxy variables, and no time-out.
// A request that gets no answer throws fw::Error in the form
// `Post "https://host/path": <reason>`; any answer, error statuses included,
// is returned for the caller to judge.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace robotlibs::authentication {

struct HttpResponse {
  long status = 0;
  std::string status_text;  // "400 Bad Request"
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

class HttpClient {
 public:
  explicit HttpClient(std::string ca_bundle) : ca_bundle_(std::move(ca_bundle)) {}

  HttpResponse Do(const std::string& method, const std::string& url,
                  const std::vector<std::string>& headers, const std::string& body = {}) const;
  HttpResponse Get(const std::string& url, const std::vector<std::string>& headers = {}) const {
    return Do("GET", url, headers);
  }

 private:
  std::string ca_bundle_;
};

// application/x-www-form-urlencoded escaping (space as '+').
std::string QueryEscape(const std::string& s);
// name=value pairs joined by '&', in the given order.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& pairs);
// "200 OK", "400 Bad Request", ...
std::string StatusText(long status);

}  // namespace robotlibs::authentication
