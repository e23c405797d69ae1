// The environment selection file: any text gives settings or an base::Error;
// written back with env set, it reads again with that env and the same keys.
#include <cstdint>
#include <string>

#include "cli/env_config/env_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  YAML::Node doc;
  if (envconfig::ParseEnvFile(text, "env.yaml", doc)) return 0;
  envconfig::EnvFileValue(doc);
  std::string written = envconfig::RenderEnvFile(doc, std::string("STAGING1"));
  YAML::Node again;
  if (envconfig::ParseEnvFile(written, "env.yaml", again)) __builtin_trap();
  if (envconfig::EnvFileValue(again) != "STAGING1") __builtin_trap();
  if (again.size() != doc.size() + (doc["env"] ? 0 : 1)) __builtin_trap();
  return 0;
}
