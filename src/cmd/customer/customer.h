// The map and zone commands' flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::customer {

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
};
ListOptions ParseList(const fw::Invocation& inv);

// list-zones-of-map and read.
struct MapOptions {
  robotlibs::Uuid map_id;
};
MapOptions ParseMap(const fw::Invocation& inv);

struct CreateOptions {
  std::vector<robotlibs::Uuid> zone_ids;
  std::string map_name;
  robotlibs::Uuid customer_id;
};
CreateOptions ParseCreate(const fw::Invocation& inv);

struct UpdateOptions {
  robotlibs::Uuid map_id;
  std::string map_name;
  std::vector<robotlibs::Uuid> zone_ids;
};
// True when neither a name nor zone ids were given: update has nothing to do.
bool UpdateIsEmpty(const fw::Invocation& inv);
UpdateOptions ParseUpdate(const fw::Invocation& inv);

struct DeleteOptions {
  std::vector<robotlibs::Uuid> map_ids;
};
DeleteOptions ParseDelete(const fw::Invocation& inv);

// copy and copy-to-staging1 (rename unused by the latter).
struct CopyOptions {
  robotlibs::Uuid zone_data_id;
  robotlibs::Uuid customer_id;
  std::string rename;
};
CopyOptions ParseCopy(const fw::Invocation& inv);
CopyOptions ParseCopyToStaging1(const fw::Invocation& inv);

struct SegSetOptions {
  CustomerEnv env = CustomerEnv::kStaging0;
};
SegSetOptions ParseSegSet(const fw::Invocation& inv);

struct SegSetOneOptions {
  robotlibs::Uuid zone_data_id;
  CustomerEnv env = CustomerEnv::kStaging0;
};
SegSetOneOptions ParseSegSetOne(const fw::Invocation& inv);

// copy-all-data: the environment checks come first, in this order, and
// fail with "source and target env cannot be same", "invalid source env"
// and "invalid target env".
struct CopyAllOptions {
  robotlibs::Uuid source_zone_id;
  robotlibs::Uuid customer_id;
  CustomerEnv source = CustomerEnv::kStaging0, target = CustomerEnv::kStaging0;
};
CopyAllOptions ParseCopyAll(const fw::Invocation& inv);

// zone read and zone delete.
struct ZoneOptions {
  robotlibs::Uuid zone_id;
};
ZoneOptions ParseZone(const fw::Invocation& inv);

struct ZoneUpdateOptions {
  robotlibs::Uuid zone_id;
  std::string building, floor, name;
  float rotation = 0;
};
ZoneUpdateOptions ParseZoneUpdate(const fw::Invocation& inv);

}  // namespace cmd::customer
