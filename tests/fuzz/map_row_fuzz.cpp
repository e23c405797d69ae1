// The JSON columns of a map row, any bytes: each decodes into records of the
// wire (ids unset) with at most one error, or throws an base::Error (a bound);
// the logged text is JSON, and the same column decodes the same way twice.
// The first byte picks the column.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "cmd/customer/map_row.h"
#include "base/error.h"

namespace {

template <class Decode>
void Check(Decode decode, const std::string& column, size_t max_records) {
  try {
    auto once = decode(column);
    auto twice = decode(column);
    if (once.records.size() > max_records || once.text != twice.text ||
        once.records.size() != twice.records.size() ||
        once.error.has_value() != twice.error.has_value()) {
      __builtin_trap();
    }
    if (!nlohmann::json::accept(once.text)) __builtin_trap();
    for (size_t i = 0; i < once.records.size(); ++i) {
      const auto& r = once.records[i];
      if (r.SerializeAsString() != twice.records[i].SerializeAsString()) __builtin_trap();
      if (r.has_id()) __builtin_trap();
    }
  } catch (const base::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string column(reinterpret_cast<const char*>(data) + 1, size - 1);
  // No more records than the column has bytes.
  switch (data[0] % 3) {
    case 0:
      Check(cmd::customer::DecodeZones, column, column.size());
      break;
    case 1:
      Check(cmd::customer::DecodeSegmentation, column, column.size());
      break;
    default:
      Check(cmd::customer::DecodeEditLayouts, column, column.size());
      break;
  }
  return 0;
}
