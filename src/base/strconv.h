// Parsing of flag values with the acceptance rules and error texts users of
// Go tools know: strconv.ParseInt/ParseFloat/ParseBool and one CSV record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Each returns the value, or sets err to the complete Go error text, e.g.
// `strconv.ParseInt: parsing "x": invalid syntax`.
std::optional<int64_t> ParseInt(std::string_view s, int bits, std::string& err);
std::optional<double> ParseFloat(std::string_view s, int bits, std::string& err);
std::optional<bool> ParseBool(std::string_view s, std::string& err);

// Reads the first record of s the way encoding/csv does (quotes, doubled
// quotes, empty lines skipped). Errors like "parse error on line 1, column 3:
// bare \" in non-quoted-field".
std::optional<std::vector<std::string>> ReadCSVRecord(std::string_view s, std::string& err);

// Go's strconv.FormatFloat(f, 'g', -1, bits): the shortest text that reads back.
std::string FormatFloat(double v, int bits);

}  // namespace base
