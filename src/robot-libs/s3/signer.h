// AWS Signature Version 4 for S3 requests: the canonical request, the string
// to sign and the Authorization header, from static credentials.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace robotlibs::s3 {

struct Credentials {
  std::string access_key;
  std::string secret_key;
};

struct SignInput {
  std::string method;                    // "GET", "PUT", ...
  std::string host;                      // as the Host header carries it ("h:9000")
  std::string path;                      // decoded: "/bucket/key with space"
  std::vector<std::pair<std::string, std::string>> query;  // decoded, any order
  std::vector<std::pair<std::string, std::string>> headers;  // besides host
  std::string payload_hash;              // hex SHA-256 or "UNSIGNED-PAYLOAD"
  std::string amz_date;                  // "20240506T070809Z"
  std::string region = "us-east-1";
};

struct Signature {
  std::string canonical_request;
  std::string string_to_sign;
  std::string signature;       // hex
  std::string signed_headers;  // "host;x-amz-content-sha256;x-amz-date"
  std::string authorization;   // the Authorization header's value
};

Signature Sign(const SignInput& in, const Credentials& creds);

// RFC 3986 percent-encoding as S3 wants it: unreserved characters stay, the
// rest (and '/' unless keep_slash) become %XX with upper-case digits.
std::string UriEncode(const std::string& s, bool keep_slash);

// The query string in canonical order (also what goes on the wire).
std::string CanonicalQuery(std::vector<std::pair<std::string, std::string>> query);

// "20240506T070809Z" for a Unix time.
std::string AmzDate(long long unix_seconds);

}  // namespace robotlibs::s3
