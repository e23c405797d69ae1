// The robot-local map store: rows of the table work_map in the robot's own
// database. Behind an interface so the command tree never links the
// database client; the MariaDB implementation lives in the service library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::customer {

// One row of work_map; nullable columns are optional.
struct WorkMap {
  std::optional<int64_t> CreatedOn, ModifiedOn, DeletedOn;
  int64_t Deleted = 0;
  int32_t ID = 0;
  robotlibs::Uuid UUID;
  std::string RobotID;
  std::optional<std::string> Name, Building, Floor, UserID;
  std::string Zones = "[]";
  std::string OriginalAddr, PBStreamAddr, InuseAddr;
  std::optional<std::string> Thumbnail, ImportPkg;
  double Resolution = 0;
  std::string Origin;
  double OccupiedThresh = 0, FreeThresh = 0;
  std::optional<double> Rotation;
  std::string EditLayouts = "[]";
  std::string Segmentation = "{}";
  std::string PreMapID;
};

// What the store reads of one row. The schema's text columns are
// varchar(255); a JSON column of a real map is far below 1 MiB (hundreds of
// records), and 4 MiB of JSON stays within some hundred MiB once decoded. A
// longer column is not fetched at all: the lookup fails with
// OversizeColumn's error.
inline constexpr size_t kMaxTextColumn = 64u << 10;
inline constexpr size_t kMaxJsonColumn = 4u << 20;

// "work_map column zones holds 209715200 bytes, more than the 4194304 the
// import reads"
inline base::Error OversizeColumn(const std::string& column, uint64_t size, size_t bound) {
  return base::Error("work_map column " + column + " holds " + std::to_string(size) +
                   " bytes, more than the " + std::to_string(bound) + " the import reads");
}

class MapStore {
 public:
  virtual ~MapStore() = default;
  // Connects and checks the server answers; with retry, waits 3 s between
  // attempts for as long as it takes.
  virtual void Setup(bool retry) = 0;
  // Creates work_map or adds what it lacks; never drops or changes anything.
  virtual void SetupMigrate() = 0;
  // The live row with that uuid (text in any form the UUID parser takes).
  // A column above its bound (kMaxTextColumn, kMaxJsonColumn) is an error.
  virtual std::optional<WorkMap> GetMapById(const std::string& uuid) = 0;
};

// The MariaDB/MySQL store of the deployment settings (map_store), with the
// password from its secret setting.
std::unique_ptr<MapStore> NewMapStore(const robotlibs::MapStoreSettings& settings,
                                      std::string password);

// The error code logged by misuse of the store.
inline constexpr int kErrSetupFirst = 101300006;

}  // namespace cmd::customer
