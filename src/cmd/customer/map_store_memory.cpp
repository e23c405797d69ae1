/*
 * Answers lookups by scanning the rows given through Add. Setup and SetupMigrate only set flags,
 * and a lookup needs the first of them. The chosen row's text columns are checked against their
 * bounds before a copy is returned.
 */
#include "cmd/customer/map_store_memory.h"

#include <utility>

#include "robot-libs/log/log.h"

namespace cmd::customer {

namespace {

// The text columns of a row in the table's order, each with its bound; the
// first one above its bound is the one the lookup names.
std::vector<std::pair<const char*, const std::string*>> TextColumns(const WorkMap& m,
                                                                    const std::string& uuid) {
  // Points into the row itself, so the row and the uuid text must outlive the returned list; null
  // stands for a NULL column.
  auto opt = [](const std::optional<std::string>& s) { return s ? &*s : nullptr; };
  return {{"uuid", &uuid},
          {"robot_id", &m.RobotID},
          {"name", opt(m.Name)},
          {"building", opt(m.Building)},
          {"floor", opt(m.Floor)},
          {"user_id", opt(m.UserID)},
          {"zones", &m.Zones},
          {"original_addr", &m.OriginalAddr},
          {"pbstream_addr", &m.PBStreamAddr},
          {"inuse_addr", &m.InuseAddr},
          {"thumbnail", opt(m.Thumbnail)},
          {"import_pkg", opt(m.ImportPkg)},
          {"origin", &m.Origin},
          {"edit_layouts", &m.EditLayouts},
          {"segmentation", &m.Segmentation},
          {"pre_map_id", &m.PreMapID}};
}

// The JSON columns are named by hand, so one added to the table must be added here or it gets the
// smaller bound.
size_t BoundOf(const std::string& column) {
  return column == "zones" || column == "edit_layouts" || column == "segmentation" ? kMaxJsonColumn
                                                                                   : kMaxTextColumn;
}

}  // namespace

void MemoryMapStore::Setup(bool) { set_up_ = true; }

void MemoryMapStore::SetupMigrate() {
  if (!set_up_) {
    robotlibs::log::Panicf("ErrorCode: %d, should call models.setup firstly", kErrSetupFirst);
  }
  migrated_ = true;
}

std::optional<WorkMap> MemoryMapStore::GetMapById(const std::string& text) {
  // Parsed before the Setup check, in the same order as the database store.
  const robotlibs::Uuid id = robotlibs::ParseUuidOrThrow(text);
  if (!set_up_) {
    robotlibs::log::Panicf("ErrorCode: %d, should call models.setup firstly", kErrSetupFirst);
  }
  const WorkMap* found = nullptr;
  for (const WorkMap& m : rows_) {
    if (m.Deleted != 0 || m.UUID != id) continue;
    // Rows lie in the order they were added, so the lowest ID is searched for: of 7 and 3, 3 wins.
    if (!found || m.ID < found->ID) found = &m;
  }
  if (!found) return std::nullopt;
  // A named local because TextColumns keeps its address.
  const std::string uuid = found->UUID.String();
  for (const auto& [column, value] : TextColumns(*found, uuid)) {
    if (value && value->size() > BoundOf(column)) {
      throw OversizeColumn(column, value->size(), BoundOf(column));
    }
  }
  return *found;
}

}  // namespace cmd::customer
