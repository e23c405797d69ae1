// How YAML reads a plain scalar: the core schema, plus the forms Go's YAML
// decoder also accepts (0x/0o/0b prefixes and underscores in numbers). The
// YAML reader types scalars by it; the YAML writer quotes the texts that it
// would read as something other than a string.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace cli::config_manage {

// "", "~", "null", "Null", "NULL".
bool IsNullWord(const std::string& s);

// true/True/TRUE and false/False/FALSE; the old yes/no/on/off are text.
std::optional<bool> BoolWord(const std::string& s);

// A number in plain form (int64, then uint64, then double, ".inf" and
// ".nan" included), or nothing when the text is not one.
std::optional<nlohmann::json> Number(const std::string& text);

}  // namespace cli::config_manage
