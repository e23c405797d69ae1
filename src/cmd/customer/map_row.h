// The JSON columns of a work_map row (zones, segmentation, edit_layouts)
// turned into the cloud's records, as a Go decoder fills structs: members
// found by name regardless of case, unknown ones ignored, an absent or null
// member leaving its field unset, and a member of the wrong kind leaving its
// field unset and reported as the column's error while the rest is kept.
// A column longer than kMaxJsonColumn, or holding any list of more than
// kMaxListRecords elements, is refused whole (thrown) before it is parsed:
// the import must not start creating records it cannot finish.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "manage_task_map/manage_task_map.pb.h"

namespace cmd::customer {

// Far more than any map has: a floor with hundreds of zones or edit layouts
// is well below 1 MiB of JSON and a few hundred records.
inline constexpr size_t kMaxListRecords = 10000;

template <class Record>
struct DecodedColumn {
  std::vector<Record> records;     // ids left unset: the import makes them
  std::string text;                // the decoded JSON, compact, for the log
  std::optional<base::Error> error;  // the first decoding error, if any
};

// The zones column as points of interest (type, desc_type, name, bs_id,
// lift_id, the two poses and the two lift points).
DecodedColumn<manage_task_map::PointOfInterest> DecodeZones(const std::string& column);
// The segmentation column's polygons as segments.
DecodedColumn<manage_task_map::Seg> DecodeSegmentation(const std::string& column);
// The edit_layouts column as edit layouts.
DecodedColumn<manage_task_map::EditLayouts> DecodeEditLayouts(const std::string& column);

}  // namespace cmd::customer
