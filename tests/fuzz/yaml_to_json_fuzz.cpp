// Value documents as users write them. Only base::Error may come out; what is
// accepted is JSON that survives the trip through the display form and back
// unchanged once normalised.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "cli/config_manage/convert.h"
#include "base/error.h"

using cli::config_manage::jsonToYamlBytes;
using cli::config_manage::yamlToJsonBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string yaml(reinterpret_cast<const char*>(data), size);
  std::string json;
  try {
    json = yamlToJsonBytes(yaml);
  } catch (const base::Error&) {
    return 0;
  }
  if (!nlohmann::json::accept(json)) __builtin_trap();
  // The display form reads back; numbers may round once (to a double), after
  // which the trip changes nothing.
  std::string once = yamlToJsonBytes(jsonToYamlBytes(json));
  std::string twice = yamlToJsonBytes(jsonToYamlBytes(once));
  if (once != twice) __builtin_trap();
  return 0;
}
