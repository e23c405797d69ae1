// Deployment settings files: any text gives settings or an fw::Error.
#include <cstdint>
#include <string>

#include "framework/error.h"
#include "robot-libs/configure/deployment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    robotlibs::ParseDeployment(text, "fuzz.yaml");
  } catch (const fw::Error&) {
  }
  return 0;
}
