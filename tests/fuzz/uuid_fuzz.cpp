// UUID text from flags and answers: parsing never fails other than by its
// error, and an accepted UUID prints to a text that parses back to it.
#include <cstdint>
#include <string>

#include "robot-libs/protobuf/uuid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string err;
  auto u = robotlibs::ParseUuid(text, err);
  if (!u) {
    if (err.empty()) __builtin_trap();
    return 0;
  }
  std::string s = u->String();
  auto back = robotlibs::ParseUuid(s, err);
  if (s.size() != 36 || !back || back->String() != s) __builtin_trap();
  return 0;
}
