/*
 * Builds the customer command tree with its map and zone branches, and turns the flags of a run
 * into typed options. Registration and parsing are separate steps: AddCustomer declares the
 * commands and flags, and a Parse function later reads the flags of the command that was run. The
 * Parse functions open no connection and report bad input by throwing. Environment numbers are
 * read in two ways, strictly for copy-all-data and leniently for the commands that take --env.
 */
#include "cmd/customer/customer.h"

#include <optional>
#include <ostream>

#include "cmd/families.h"
#include "cmd/service_call.h"
#include "base/error.h"

namespace cmd {

namespace customer {

namespace {

using robotlibs::ParseUuidOrThrow;
using robotlibs::Uuid;

// Keeps the order and any duplicates of the input. The first text that does not parse throws, so a
// caller gets all ids or none; an empty list gives an empty result.
std::vector<Uuid> ParseAll(const std::vector<std::string>& texts) {
  std::vector<Uuid> ids;
  ids.reserve(texts.size());
  for (const auto& t : texts) ids.push_back(ParseUuidOrThrow(t));
  return ids;
}

// The copy-all-data numbering: only the three table entries are valid.
std::optional<CustomerEnv> EnvExactly(int64_t number) {
  switch (number) {
    case 0: return CustomerEnv::kStaging0;
    case 1: return CustomerEnv::kStaging1;
    case 2: return CustomerEnv::kTesting;
    // No fallback here, so that ParseCopyAll can refuse the number: 3 or -1 ends in an error
    // instead of quietly selecting STAGING0.
    default: return std::nullopt;
  }
}

}  // namespace

const char* EnvName(CustomerEnv env) {
  switch (env) {
    case CustomerEnv::kStaging1: return "STAGING1";
    case CustomerEnv::kTesting: return "TESTING";
    // Leaves the switch for the return below, which also covers a value that is none of the
    // enumerators. Without a default label, a compiler that warns about unhandled enumerators can
    // point out a newly added one.
    case CustomerEnv::kStaging0: break;
  }
  return "STAGING0";
}

CustomerEnv EnvOrStaging0(int64_t number) {
  if (number == 1) return CustomerEnv::kStaging1;
  if (number == 2) return CustomerEnv::kTesting;
  // Both -1 and 7 end here without an error, while EnvExactly refuses them.
  return CustomerEnv::kStaging0;
}

ListOptions ParseList(const fw::Invocation& inv) {
  return {static_cast<int32_t>(inv.Int(flag::kOffset))};
}

MapOptions ParseMap(const fw::Invocation& inv) {
  return {ParseUuidOrThrow(inv.Str(flag::kMapId))};
}

CreateOptions ParseCreate(const fw::Invocation& inv) {
  CreateOptions o;
  o.zone_ids = ParseAll(inv.List(flag::kZoneIds));
  o.map_name = inv.Str(flag::kMapName);
  o.customer_id = ParseUuidOrThrow(inv.Str(flag::kCustomerId));
  return o;
}

UpdateOptions ParseUpdate(const fw::Invocation& inv) {
  UpdateOptions o;
  // Tested before the map id is parsed, so with neither a new name nor zone ids even a malformed
  // --map-id goes unreported.
  if (inv.Str(flag::kMapName).empty() && inv.List(flag::kZoneIds).empty()) {
    o.nothing_to_do = true;
    return o;
  }
  o.map_id = ParseUuidOrThrow(inv.Str(flag::kMapId));
  o.map_name = inv.Str(flag::kMapName);
  o.zone_ids = ParseAll(inv.List(flag::kZoneIds));
  return o;
}

DeleteOptions ParseDelete(const fw::Invocation& inv) {
  return {ParseAll(inv.List(flag::kMapIds))};
}

CopyOptions ParseCopy(const fw::Invocation& inv) {
  CopyOptions o;
  o.zone_data_id = ParseUuidOrThrow(inv.Str(flag::kMapIdCamel));
  o.customer_id = ParseUuidOrThrow(inv.Str(flag::kCustomerId));
  o.rename = inv.Str(flag::kRename);
  return o;
}

// Leaves rename empty, since copy-to-staging1 declares no --rename flag; that copy keeps the name
// of its source.
CopyOptions ParseCopyToStaging1(const fw::Invocation& inv) {
  CopyOptions o;
  o.zone_data_id = ParseUuidOrThrow(inv.Str(flag::kMapIdCamel));
  o.customer_id = ParseUuidOrThrow(inv.Str(flag::kCustomerId));
  return o;
}

SegSetOptions ParseSegSet(const fw::Invocation& inv) {
  return {EnvOrStaging0(inv.Int(flag::kEnv))};
}

SegSetOneOptions ParseSegSetOne(const fw::Invocation& inv) {
  return {ParseUuidOrThrow(inv.Str(flag::kMapIdCamel)), EnvOrStaging0(inv.Int(flag::kEnv))};
}

CopyAllOptions ParseCopyAll(const fw::Invocation& inv) {
  int64_t source = inv.Int(flag::kSourceEnv), target = inv.Int(flag::kTargetEnv);
  // Compared as raw numbers ahead of the table lookups: 5 and 5 fails as the same environment, not
  // as an invalid one, while 0 and 3 passes here and fails as an invalid target.
  if (source == target) throw base::Error("source and target env cannot be same");
  auto s = EnvExactly(source);
  if (!s) throw base::Error("invalid source env");
  auto t = EnvExactly(target);
  if (!t) throw base::Error("invalid target env");
  CopyAllOptions o;
  o.source = *s;
  o.target = *t;
  // The ids come after the environment checks, so an environment error wins over a malformed id.
  o.source_zone_id = ParseUuidOrThrow(inv.Str(flag::kSourceZoneId));
  o.customer_id = ParseUuidOrThrow(inv.Str(flag::kCustomerId));
  return o;
}

UploadOptions ParseUpload(const fw::Invocation& inv) {
  UploadOptions o;
  o.map_id = inv.Str(flag::kMapIdCamel);
  o.env = EnvOrStaging0(inv.Int(flag::kEnv));
  o.map_name = inv.Str(flag::kMapName);
  o.building = inv.Str(flag::kBuilding);
  o.floor = inv.Str(flag::kFloor);
  // upload declares no --customer-id of its own. This reads the optional one that AddCustomer puts
  // on the customer command, so the text may be empty.
  o.customer_id = inv.Str(flag::kCustomerId);
  return o;
}

ImportOptions ParseImport(const fw::Invocation& inv) {
  return {inv.Str(flag::kMapIdCamel), inv.Str(flag::kCustomerId)};
}

ZoneOptions ParseZone(const fw::Invocation& inv) {
  return {ParseUuidOrThrow(inv.Str(flag::kZoneId))};
}

ZoneUpdateOptions ParseZoneUpdate(const fw::Invocation& inv) {
  ZoneUpdateOptions o;
  o.zone_id = ParseUuidOrThrow(inv.Str(flag::kZoneId));
  o.building = inv.Str(flag::kBuilding);
  o.floor = inv.Str(flag::kFloor);
  o.name = inv.Str(flag::kZoneName);
  // UpdateZone takes a rotation of 0 as no change, just as it takes an empty string for the fields
  // above.
  o.rotation = static_cast<float>(inv.Float(flag::kRotation));
  return o;
}

}  // namespace customer

namespace {

using namespace customer;
using namespace customer::flag;

// Several commands share one value of --customer-id, the map-id flags,
// --map-name, --zone-ids, --env, --building and --floor; a run parses only
// one command, so each command reads its own flag by name.
void AddMap(fw::Command& customer) {
  fw::Command& map = customer.Sub("map", "Manage map objects");

  fw::Command& list_zones = map.Sub(Verb(kMapListZones), "List zones of map").Run(Service());
  list_zones.PersistentFlags().String(kMapId, 'm', "", "map id").Required();

  fw::Command& list = map.Sub(Verb(kMapList), "List map objects").Run(Service());
  list.PersistentFlags().Int32(kOffset, 'o', 0, "Set pagination offset");

  fw::Command& create = map.Sub(Verb(kMapCreate), "Create a new map object").Run(Service());
  create.PersistentFlags().StringSlice(kZoneIds, 'z', "zone ids").Required();
  create.PersistentFlags().String(kMapName, 'n', "", "map name").Required();
  create.PersistentFlags().String(kCustomerId, 'c', "", "Select customer").Required();

  fw::Command& read = map.Sub(Verb(kMapRead), "Read a map object").Run(Service());
  read.PersistentFlags().String(kMapId, 'm', "", "map id").Required();

  fw::Command& update = map.Sub(Verb(kMapUpdate), "Update a map object").Run(Service());
  // Neither the zone ids nor the name is required, because either one alone makes a valid update;
  // ParseUpdate notices when both are left out.
  update.PersistentFlags().StringSlice(kZoneIds, 'z', "zone ids");
  update.PersistentFlags().String(kMapName, 'n', "", "map name");
  update.PersistentFlags().String(kMapId, 'm', "", "map id").Required();

  fw::Command& del = map.Sub(Verb(kMapDelete), "Delete a map object").Run(Service());
  del.PersistentFlags().StringSlice(kMapIds, 'm', "map ids").Required();

  fw::Command& import = map.Sub(Verb(kMapImport), "import map").Run(Service());
  import.PersistentFlags().String(kMapIdCamel, 'm', "", "map id").Required();
  import.PersistentFlags().String(kCustomerId, 'c', "", "Select customer").Required();

  fw::Command& copy = map.Sub(Verb(kMapCopy), "copy map").Run(Service());
  // This is --mapId, not the --map-id of read and update. ParseCopy looks the flag up under this
  // exact spelling, so the two constants cannot be exchanged.
  copy.PersistentFlags().String(kMapIdCamel, 'm', "", "map id").Required();
  copy.PersistentFlags().String(kCustomerId, 'c', "", "Select customer").Required();
  copy.PersistentFlags().String(kRename, 'r', "", "rename").Required();

  fw::Command& to_staging1 =
      map.Sub(Verb(kMapCopyToStaging1), "copy map to staging1").Run(Service());
  to_staging1.PersistentFlags().String(kMapIdCamel, 'm', "", "map id").Required();
  to_staging1.PersistentFlags().String(kCustomerId, 'c', "", "Select customer").Required();

  fw::Command& upload = map.Sub(Verb(kMapUpload), "upload map file").Run(Service());
  upload.PersistentFlags().String(kMapIdCamel, 'm', "", "map id").Required();
  upload.PersistentFlags().Int32(kEnv, 'e', 0, "env 0 or 1");
  upload.PersistentFlags().String(kMapName, 'n', "", "map name");
  upload.PersistentFlags().String(kBuilding, 'b', "", "zone building");
  upload.PersistentFlags().String(kFloor, 'f', "", "zone floor");

  fw::Command& seg_set = map.Sub(Verb(kMapSegSet), "import zone seg set").Run(Service());
  seg_set.PersistentFlags().Int32(kEnv, 'e', 0, "env 0 or 1");

  fw::Command& one_by_one =
      map.Sub(Verb(kMapSegSetOneByOne), "import zone seg set onebyone").Run(Service());
  one_by_one.PersistentFlags().String(kMapIdCamel, 'm', "", "map id").Required();
  one_by_one.PersistentFlags().Int32(kEnv, 'e', 0, "env 0 or 1");

  fw::Command& copy_all =
      map.Sub(Verb(kMapCopyAll), "Copy all zone data from one zone to another").Run(Service());
  copy_all.PersistentFlags().String(kSourceZoneId, 'z', "", "source_zone id").Required();
  // Required although the default is a valid number: 0 means STAGING0, so a forgotten flag would
  // otherwise select that environment unnoticed. The same holds for the target below.
  copy_all.PersistentFlags().Int32(kSourceEnv, 's', 0, "env 0 or 1 or 2").Required();
  copy_all.PersistentFlags().String(kCustomerId, 'c', "", "Select customer").Required();
  copy_all.PersistentFlags().Int32(kTargetEnv, 't', 0, "env 0 or 1 or 2").Required();
}

void AddZone(fw::Command& customer) {
  fw::Command& zone = customer.Sub("zone", "Manage zone objects");

  // Both list commands declare the same --offset, so ParseList serves them as it does map list.
  fw::Command& list_data = zone.Sub(Verb(kZoneListData), "List zone data objects").Run(Service());
  list_data.PersistentFlags().Int32(kOffset, 'o', 0, "Set pagination offset");

  fw::Command& list = zone.Sub(Verb(kZoneList), "List zone objects").Run(Service());
  list.PersistentFlags().Int32(kOffset, 'o', 0, "Set pagination offset");

  // Makes no call: there is nothing to create on the server side yet.
  zone.Sub(Verb(kZoneCreate), "Create a new zone object").Run([](fw::Invocation& inv) {
    *inv.io.out << "Creating a new zone object\n";
  });

  fw::Command& read = zone.Sub(Verb(kZoneRead), "Read a zone object").Run(Service());
  read.PersistentFlags().String(kZoneId, 'z', "", "zone id").Required();

  fw::Command& update = zone.Sub(Verb(kZoneUpdate), "Update a zone object").Run(Service());
  update.PersistentFlags().String(kZoneId, 'z', "", "zone id").Required();
  update.PersistentFlags().String(kBuilding, 'b', "", "zone building");
  update.PersistentFlags().String(kFloor, 'f', "", "zone floor");
  update.PersistentFlags().String(kZoneName, 'n', "", "zone name");
  update.PersistentFlags().Float32(kRotation, 'r', "zone rotation");

  fw::Command& del = zone.Sub(Verb(kZoneDelete), "Delete a zone object").Run(Service());
  del.PersistentFlags().String(kZoneId, 'z', "", "zone id").Required();
}

}  // namespace

void AddCustomer(fw::Command& root) {
  fw::Command& customer = root.Sub("customer", "Manage the customer");
  // Optional at this level; create, import, copy, copy-to-staging1 and copy-all-data declare the
  // flag again on themselves as required.
  customer.PersistentFlags().String(kCustomerId, 'c', "", "Select customer");
  AddMap(customer);
  AddZone(customer);
}

}  // namespace cmd
