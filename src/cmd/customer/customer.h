// The map and zone commands' flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::customer {

// Command paths, as the registration and the handler table know them.
inline constexpr const char* kMapListZones = "customer map list-zones-of-map";
inline constexpr const char* kMapList = "customer map list";
inline constexpr const char* kMapCreate = "customer map create";
inline constexpr const char* kMapRead = "customer map read";
inline constexpr const char* kMapUpdate = "customer map update";
inline constexpr const char* kMapDelete = "customer map delete";
inline constexpr const char* kMapImport = "customer map import";
inline constexpr const char* kMapCopy = "customer map copy";
inline constexpr const char* kMapCopyToStaging1 = "customer map copy-to-staging1";
inline constexpr const char* kMapUpload = "customer map upload";
inline constexpr const char* kMapSegSet = "customer map import-zone-seg-set";
inline constexpr const char* kMapSegSetOneByOne = "customer map import-zone-seg-set-onebyone";
inline constexpr const char* kMapCopyAll = "customer map copy-all-data";
inline constexpr const char* kZoneListData = "customer zone list-data";
inline constexpr const char* kZoneList = "customer zone list";
inline constexpr const char* kZoneCreate = "customer zone create";
inline constexpr const char* kZoneRead = "customer zone read";
inline constexpr const char* kZoneUpdate = "customer zone update";
inline constexpr const char* kZoneDelete = "customer zone delete";

namespace flag {
inline constexpr const char* kCustomerId = "customer-id";
inline constexpr const char* kMapId = "map-id";
inline constexpr const char* kMapIdCamel = "mapId";  // names a zone data record in copy commands
inline constexpr const char* kMapIds = "mapIds";
inline constexpr const char* kOffset = "offset";
inline constexpr const char* kZoneIds = "zone-ids";
inline constexpr const char* kMapName = "map-name";
inline constexpr const char* kRename = "rename";
inline constexpr const char* kEnv = "env";
inline constexpr const char* kBuilding = "building";
inline constexpr const char* kFloor = "floor";
inline constexpr const char* kZoneId = "zoneId";
inline constexpr const char* kZoneName = "zoneName";
inline constexpr const char* kRotation = "rotation";
inline constexpr const char* kSourceZoneId = "sourceZoneId";
inline constexpr const char* kSourceEnv = "sourceEnv";
inline constexpr const char* kTargetEnv = "targetEnv";
}  // namespace flag

// The environments of the customer API endpoint table, by their numbers.
enum class CustomerEnv { kStaging0 = 0, kStaging1 = 1, kTesting = 2 };
// The environment name the endpoint table files the entry under.
const char* EnvName(CustomerEnv env);
// --env: 1 and 2 select STAGING1 and TESTING, any other number STAGING0.
CustomerEnv EnvOrStaging0(int64_t number);

// Ids are parsed here, before any connection; a bad one fails the command
// with the parser's message.

struct ListOptions {
  int32_t offset = 0;
  bool operator==(const ListOptions&) const = default;
};
ListOptions ParseList(const fw::Invocation& inv);

// list-zones-of-map and read.
struct MapOptions {
  robotlibs::Uuid map_id;
  bool operator==(const MapOptions&) const = default;
};
MapOptions ParseMap(const fw::Invocation& inv);

struct CreateOptions {
  std::vector<robotlibs::Uuid> zone_ids;
  std::string map_name;
  robotlibs::Uuid customer_id;
  bool operator==(const CreateOptions&) const = default;
};
CreateOptions ParseCreate(const fw::Invocation& inv);

// Neither a name nor zone ids given: update has nothing to do, and its map
// id is left as it is, unparsed.
struct UpdateOptions {
  bool nothing_to_do = false;
  robotlibs::Uuid map_id;
  std::string map_name;
  std::vector<robotlibs::Uuid> zone_ids;
  bool operator==(const UpdateOptions&) const = default;
};
UpdateOptions ParseUpdate(const fw::Invocation& inv);

struct DeleteOptions {
  std::vector<robotlibs::Uuid> map_ids;
  bool operator==(const DeleteOptions&) const = default;
};
DeleteOptions ParseDelete(const fw::Invocation& inv);

// copy and copy-to-staging1 (rename unused by the latter).
struct CopyOptions {
  robotlibs::Uuid zone_data_id;
  robotlibs::Uuid customer_id;
  std::string rename;
  bool operator==(const CopyOptions&) const = default;
};
CopyOptions ParseCopy(const fw::Invocation& inv);
CopyOptions ParseCopyToStaging1(const fw::Invocation& inv);

struct SegSetOptions {
  CustomerEnv env = CustomerEnv::kStaging0;
  bool operator==(const SegSetOptions&) const = default;
};
SegSetOptions ParseSegSet(const fw::Invocation& inv);

struct SegSetOneOptions {
  robotlibs::Uuid zone_data_id;
  CustomerEnv env = CustomerEnv::kStaging0;
  bool operator==(const SegSetOneOptions&) const = default;
};
SegSetOneOptions ParseSegSetOne(const fw::Invocation& inv);

// copy-all-data: the environment checks come first, in this order, and
// fail with "source and target env cannot be same", "invalid source env"
// and "invalid target env".
struct CopyAllOptions {
  robotlibs::Uuid source_zone_id;
  robotlibs::Uuid customer_id;
  CustomerEnv source = CustomerEnv::kStaging0, target = CustomerEnv::kStaging0;
  bool operator==(const CopyAllOptions&) const = default;
};
CopyAllOptions ParseCopyAll(const fw::Invocation& inv);

// upload and import run on the robot and take their ids as text: the map id
// names the map's folder and its row in the robot's store, and neither id is
// parsed until the map's files are stored.
struct UploadOptions {
  std::string map_id;
  CustomerEnv env = CustomerEnv::kStaging0;
  std::string map_name, building, floor, customer_id;
  bool operator==(const UploadOptions&) const = default;
};
UploadOptions ParseUpload(const fw::Invocation& inv);

struct ImportOptions {
  std::string map_id, customer_id;
  bool operator==(const ImportOptions&) const = default;
};
ImportOptions ParseImport(const fw::Invocation& inv);

// zone read and zone delete.
struct ZoneOptions {
  robotlibs::Uuid zone_id;
  bool operator==(const ZoneOptions&) const = default;
};
ZoneOptions ParseZone(const fw::Invocation& inv);

struct ZoneUpdateOptions {
  robotlibs::Uuid zone_id;
  std::string building, floor, name;
  float rotation = 0;
  bool operator==(const ZoneUpdateOptions&) const = default;
};
ZoneUpdateOptions ParseZoneUpdate(const fw::Invocation& inv);

}  // namespace cmd::customer
