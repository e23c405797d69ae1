// The environment selection file's text: parsed into its settings, and
// written back with env set. Apart from the file itself, so both can be
// exercised on any text.
#pragma once

#include <yaml-cpp/yaml.h>

#include <optional>
#include <string>

#include "base/error.h"

namespace envconfig {

// The settings the text holds (an empty text holds none); base::Error naming
// path for text that is not YAML or not a mapping.
std::optional<base::Error> ParseEnvFile(const std::string& text, const std::string& path, YAML::Node& doc);

// The env setting of parsed settings, "" when there is none or it is not text.
std::string EnvFileValue(const YAML::Node& doc);

// The file's text for the settings, with env replaced when given; keys that
// shared a node with env keep their values.
std::string RenderEnvFile(const YAML::Node& doc, const std::optional<std::string>& env);

}  // namespace envconfig
