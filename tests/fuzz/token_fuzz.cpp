// The stored token: any text gives a token, none, or an base::Error; a token
// given is safe to send as a header and is stored as the same text again.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "robot-libs/authentication/authentication.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::pair<int, std::string> decoded;
  try {
    decoded = robotlibs::authentication::DecodeTokenJson(text);
  } catch (const base::Error&) {
    return 0;
  }
  auto token = robotlibs::authentication::FromJson(decoded.first, decoded.second);
  if (!token) return 0;
  auto again = robotlibs::authentication::DecodeTokenJson(token->ToJson());
  auto back = robotlibs::authentication::FromJson(again.first, again.second);
  if (!back || back->ToJson() != token->ToJson()) __builtin_trap();
  return 0;
}
