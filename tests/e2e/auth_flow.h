// Helpers of the login tests: an `auth oauth` run whose prompt is answered by
// a function of the authorisation address, browsers' stand-ins for the
// sandbox's and a real provider's login pages, and base64.
#pragma once

#include <functional>
#include <string>

#include "harness.h"

namespace e2e {

struct OauthRun {
  Result result;
  std::string url;  // the address the tool asked the user to visit
};

// Runs `auth oauth`; when it prompts, types code(url) and a newline.
OauthRun OauthLogin(const Options& opts, const std::function<std::string(const std::string&)>& code);

// Logs a seeded user in at the sandbox's authorisation address (its
// browserless login parameters) and returns the code from the redirect.
std::string SandboxAuthorize(const std::string& url, const std::string& ca_file,
                             const std::string& login, const std::string& password);

// The value of one query parameter of an address, percent-decoded.
std::string QueryParam(const std::string& url, const std::string& name);

std::string StdBase64(const std::string& bytes);  // with padding
std::string RawBase64(const std::string& bytes);  // without
std::string RawBase64Decode(const std::string& text);

}  // namespace e2e
