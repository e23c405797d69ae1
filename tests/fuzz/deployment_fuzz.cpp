// Deployment settings files: any text gives settings or an base::Error.
#include <cstdint>
#include <string>

#include "base/error.h"
#include "robot-libs/configure/deployment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    robotlibs::ParseDeployment(text, "fuzz.yaml");
  } catch (const base::Error&) {
  }
  return 0;
}
