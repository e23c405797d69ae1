// Value documents: users write YAML, the configuration service stores JSON.
// Both conversions throw base::Error with the decoder's or encoder's message.
#pragma once

#include <string>
#include <string_view>

namespace cli::config_manage {

// One YAML document whose top level is a mapping (or nothing) to compact
// JSON: keys in byte order, <, > and & escaped, YAML scalar types kept.
// An empty document gives "null".
std::string yamlToJsonBytes(std::string_view yaml);

// A JSON value to a block-style YAML document for display: four-space
// indentation, keys in natural order (key2 before key10), every number as
// the shortest text that reads back to the same double.
std::string jsonToYamlBytes(std::string_view json);

}  // namespace cli::config_manage
