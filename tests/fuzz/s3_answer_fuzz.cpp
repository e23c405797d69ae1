// What an S3 store answers: an error document, an upload id, a ranged
// read's Content-Range and length. Nothing crashes, an accepted range lies
// within what was asked and the object, and what an error shows is bounded.
#include <cstdint>
#include <map>
#include <string>

#include "robot-libs/s3/answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first bytes choose the range asked; the rest splits at a NUL into
  // the Content-Range and Content-Length values, and is the body as well.
  int64_t first = data[0] * 1000;
  int64_t last = first + data[1] * 100;
  std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string range = rest.substr(0, rest.find('\0'));
  std::string length = range.size() < rest.size() ? rest.substr(range.size() + 1) : "";

  std::map<std::string, std::string> h{{"content-range", range}};
  if (!length.empty()) h["content-length"] = length;
  int64_t answer_last = -1, total = -1;
  std::string why = robotlibs::s3::CheckContentRange(h, first, last, answer_last, total);
  if (why.empty() && (answer_last < first || answer_last > last || total <= answer_last)) {
    __builtin_trap();
  }
  if (why.size() > 4096) __builtin_trap();

  robotlibs::s3::Error e = robotlibs::s3::ErrorFromAnswer(400, rest, "GetObject");
  if (e.message().size() > 4096) __builtin_trap();
  try {
    std::string id = robotlibs::s3::UploadIdFrom(200, rest);
    if (id.empty() || id.size() > robotlibs::s3::kMaxToken) __builtin_trap();
  } catch (const robotlibs::s3::Error& err) {
    if (err.message().size() > 4096) __builtin_trap();
  }
  (void)robotlibs::s3::HoldsError(rest);
  return 0;
}
