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

// The shortest decimal that reads back to v (to float(v) when bits is 32):
// v = ±0.digits × 10^point, digits without leading or trailing zeros ("0"
// for zero). Every float text of the tool is laid out from it.
struct ShortestDecimal {
  bool negative = false;
  std::string digits;
  int point = 0;  // where the decimal point goes: 1 for "1.5", 0 for "0.15"
};
ShortestDecimal Shortest(double v, int bits);

// Go's strconv.FormatFloat(v, fmt, -1, bits), the shortest text that reads
// back, for fmt 'e' ("1.5e+06", two exponent digits at least), 'f'
// ("1500000", "0.0015"), 'g' ('e' when the exponent is below -4 or at least
// 6, else 'f'), 'E' and 'G'. NaN, +Inf and -Inf as Go writes them.
std::string FormatFloat(double v, char fmt, int bits);

// FormatFloat(v, 'g', bits): Go's %v of a float.
inline std::string FormatFloat(double v, int bits) { return FormatFloat(v, 'g', bits); }

}  // namespace base
