// Stored values as a server answers them. Only base::Error may come out; an
// object shown reads back (as a value document) and shows the same again.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "cli/config_manage/convert.h"
#include "base/error.h"

using cli::config_manage::jsonToYamlBytes;
using cli::config_manage::yamlToJsonBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string json(reinterpret_cast<const char*>(data), size);
  std::string yaml;
  try {
    yaml = jsonToYamlBytes(json);
  } catch (const base::Error&) {
    return 0;
  }
  auto value = nlohmann::json::parse(json, nullptr, false);
  // Only mappings are value documents.
  if (!value.is_object()) return 0;
  if (jsonToYamlBytes(yamlToJsonBytes(yaml)) != yaml) __builtin_trap();
  return 0;
}
