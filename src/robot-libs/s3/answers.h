// What the store answers, read as the S3 client takes it: error documents,
// upload ids, entity tags and the range of a ranged read, each checked
// against what was asked and held to bounds no store's answer comes near.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"

namespace robotlibs::s3 {

// An XML answer's body, an id or tag that goes back into later requests,
// and what of a store's text an error message shows.
inline constexpr size_t kMaxXmlAnswer = 1 << 20;
inline constexpr size_t kMaxToken = 1024;
inline constexpr size_t kMaxShown = 256;

inline constexpr const char* kTooLarge = "AnswerTooLarge";  // an Error's code
inline constexpr const char* kUntrusted = "UntrustedStore";  // an Error's code

class Error : public base::Error {
 public:
  Error(std::string message, long status = 0, std::string code = {})
      : base::Error(std::move(message)), status_(status), code_(std::move(code)) {}
  long status() const { return status_; }          // 0: no answer
  const std::string& code() const { return code_; }  // "NoSuchKey", ...

 private:
  long status_;
  std::string code_;
};

// A store's text cut to n bytes for an error message, never inside a UTF-8
// sequence, with the whole length said.
std::string Shown(const std::string& s, size_t n = kMaxShown);

// A decimal count: digits only, no sign, no blanks, within int64.
bool ParseCount(const std::string& s, int64_t& out);

// Checks a 206 answer's headers (lower-case names) against the range asked:
// "bytes a-b/total" must start at first and end at last, or at the object's
// end when that comes sooner; its Content-Length, when given, must match.
// Returns what is wrong, or "" with the answer's last byte and the total.
std::string CheckContentRange(const std::map<std::string, std::string>& headers, int64_t first,
                              int64_t last, int64_t& answer_last, int64_t& total);

// "what: Code: Message (status code: N)" from an S3 error document, or from
// the status alone when the answer has no body (HEAD).
Error ErrorFromAnswer(long status, const std::string& body, const char* what);

// The upload id of a CreateMultipartUpload answer; throws when it has none
// or one longer than kMaxToken.
std::string UploadIdFrom(long status, const std::string& body);

// True when the body is an S3 error document (a failure inside a 200).
bool HoldsError(const std::string& body);

// The tag as it is, or an Error when it is longer than kMaxToken.
std::string CheckedETag(const std::string& etag, long status, const char* what);

}  // namespace robotlibs::s3
