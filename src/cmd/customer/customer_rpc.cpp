/*
 * Carries out customer map and zone commands against the customer API and prints their results.
 * AddHandlers binds command paths to handlers that parse the options, open the clients and pass
 * both to a function here. Listing, reading and editing use the connection from
 * ConnectCustomerApiServer, while copies and segment set imports name their endpoints. Records are
 * retired by marking them, through nextversion or a deletion time, rather than by a delete call. A
 * command's writes are separate calls in a fixed order, and nothing here undoes the earlier ones
 * if a later one fails.
 */
#include "cmd/customer/customer_rpc.h"

#include <chrono>
#include <ostream>

#include "base/error.h"
#include "framework/table.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cmd::customer {

namespace {

namespace mtm = manage_task_map;
using cli::customer::SubTaskClient;
using cli::customer::ZoneClient;
using robotlibs::ToPbUUID;
using robotlibs::Uuid;

// An id of an answer as printed; a malformed one fails the command rather
// than print something that is not an id.
#define ID_TEXT(msg, field) IdText((msg).has_##field() ? &(msg).field() : nullptr)
// ID_TEXT passes a null pointer for a field that is not set. The plain getter would return an
// empty default message there, which could not be told from an id that is present but empty.
std::string IdText(const utils::UUID* id) { return robotlibs::ToUUIDOrThrow(id).String(); }

std::string TimeText(const google::protobuf::Timestamp& ts) {
  return robotlibs::FullTimeText(ts, robotlibs::TimeZoneChoice::kUtc);
}

google::protobuf::Timestamp Now(const fw::IO& io) { return robotlibs::ToTimestamp(io.Now()); }

std::string NextOffset(const collection_op::PageInfo& info) {
  return "Next Offset @" + std::to_string(info.offset());
}

void Print(const fw::IO& io, const fw::BoxedTable& table) {
  *io.out << table.Render(fw::CellsFor(io));
}

fw::BoxedTable MapTable() {
  return fw::BoxedTable({"#", "Name", "Created At", "Next Version", "Customer Id"});
}

void AppendMap(fw::BoxedTable& t, const mtm::MapData& m) {
  t.Append({ID_TEXT(m, id), m.name(), TimeText(m.createdat()), ID_TEXT(m, nextversion),
            ID_TEXT(m, customerid)});
}

// True for a zone that has segment ids but no segment set. This makes the imports repeatable: once
// GiveSegSet has stored a set, a later run passes the zone over.
bool NeedsSegSet(const mtm::ZoneData& z) {
  return z.segids().uuids_size() > 0 && z.segsets().segsets_size() == 0;
}

// Puts all segment ids of the zone into one new set, then points the zone's current subtasks at it
// if they have no set or the nil one. The zone is stored first, so no subtask is sent with the id
// of a set the server has not been given. It is taken by value because it is changed before it is
// sent.
void GiveSegSet(const fw::IO& io, ZoneClient& zones, SubTaskClient& tasks, mtm::ZoneData z,
                const std::string& shown_id) {
  *io.out << "zone id is " << shown_id << "\n";
  mtm::SegSet s;
  *s.mutable_id() = ToPbUUID(robotlibs::NewRandomUuid());
  s.set_name("分区1");
  *s.mutable_segids() = z.segids();
  z.mutable_segsets()->clear_segsets();
  *z.mutable_segsets()->add_segsets() = s;
  zones.UpdateZoneData(z);
  const utils::UUID nil = ToPbUUID(Uuid::Nil());
  auto current = tasks.CurrentOfZone(z.id());
  for (auto t : current.results()) {
    // Compared as whole messages: an id with no bytes is not the nil id.
    if (!t.has_segsetid() || t.segsetid().SerializeAsString() == nil.SerializeAsString()) {
      *t.mutable_segsetid() = s.id();
    }
    tasks.UpdateSubTask(t);
  }
}

struct Zone {
  mtm::ZoneData data;
  mtm::ZoneInfo info;
};

// The id names the data record, whose zonenativeid is the key of the info record, so the second
// read depends on the first.
Zone ZoneOf(ZoneClient& zones, const Uuid& id) {
  Zone z;
  z.data = zones.ReadZoneDataById(ToPbUUID(id));
  z.info = zones.ReadZoneInfoById(z.data.zonenativeid());
  return z;
}

}  // namespace

// Maps ---------------------------------------------------------------------

void ListZonesOfMap(const MapOptions& o, const fw::IO& io, ApiClients& api) {
  auto& maps = api.maps;
  auto resp = maps.LiveRelations(ToPbUUID(o.map_id));
  fw::BoxedTable t({"Zone Id"});
  for (const auto& r : resp.results()) t.Append({ID_TEXT(r, zone_id)});
  if (resp.has_page_info()) t.SetFooter({"", NextOffset(resp.page_info())});
  Print(io, t);
}

void ListMaps(const ListOptions& o, const fw::IO& io, ApiClients& api) {
  mtm::ListMapReq req;
  *req.mutable_paging() = cli::customer::Page(o.offset);
  auto resp = api.maps.ListMap(req);
  fw::BoxedTable t = MapTable();
  for (const auto& m : resp.results()) AppendMap(t, m);
  // Four empty cells put the offset under the last of the five columns.
  if (resp.has_page_info()) t.SetFooter({"", "", "", "", NextOffset(resp.page_info())});
  Print(io, t);
}

void ReadMap(const MapOptions& o, const fw::IO& io, ApiClients& api) {
  fw::BoxedTable t = MapTable();
  AppendMap(t, api.maps.ReadMapById(ToPbUUID(o.map_id)));
  Print(io, t);
}

void CreateMap(const CreateOptions& o, const fw::IO&, ApiClients& api) {
  auto& maps = api.maps;
  mtm::MapData m;
  *m.mutable_id() = ToPbUUID(robotlibs::NewRandomUuid());
  m.set_name(o.map_name);
  *m.mutable_customerid() = ToPbUUID(o.customer_id);
  // The relations below take their map id from the server's answer, not from the request.
  mtm::MapData created = maps.CreateMap(m);
  for (const auto& zone : o.zone_ids) {
    mtm::MapZoneRelation rel;
    *rel.mutable_map_id() = created.id();
    *rel.mutable_zone_id() = ToPbUUID(zone);
    maps.CreateMapZoneRelation(rel);
  }
}

// Replaces a map by a new version instead of changing it in place: the copy gets a fresh id, and
// the old record's nextversion is set to that id. Zone ids given on the command line replace the
// old set of zones; without any, the old zones carry over.
void UpdateMap(const UpdateOptions& o, const fw::IO& io, ApiClients& api) {
  if (o.nothing_to_do) return;
  auto& maps = api.maps;
  mtm::MapData old_map = maps.ReadMapById(ToPbUUID(o.map_id));
  // Copied before old_map gets its new nextversion; copied later, the new record would name itself
  // as its own successor.
  mtm::MapData new_map = old_map;
  *new_map.mutable_id() = ToPbUUID(robotlibs::NewRandomUuid());
  if (!o.map_name.empty()) new_map.set_name(o.map_name);
  maps.CreateMap(new_map);
  // Both branches below work from these: one marks them deleted, the other reads their zones.
  auto old_relations = maps.LiveRelations(old_map.id());
  *old_map.mutable_nextversion() = new_map.id();
  maps.UpdateMap(old_map);

  auto relate = [&](const utils::UUID& zone) {
    mtm::MapZoneRelation rel;
    *rel.mutable_map_id() = new_map.id();
    *rel.mutable_zone_id() = zone;
    maps.CreateMapZoneRelation(rel);
  };
  if (!o.zone_ids.empty()) {
    for (const auto& zone : o.zone_ids) relate(ToPbUUID(zone));
    for (const auto& old : old_relations.results()) {
      // A bare message with just the id and the time is enough, because the call names deleted_at
      // as the field to update. A further field set here would need its name in that list.
      mtm::MapZoneRelation gone;
      *gone.mutable_id() = old.id();
      *gone.mutable_deletedat() = Now(io);
      maps.UpdateMapZoneRelation(gone, {"deleted_at"});
    }
  } else {
    // With a name change alone, the new map gets its own relations to the same zones, and the old
    // ones are left as they are.
    for (const auto& old : old_relations.results()) relate(old.zone_id());
  }
}

// Marks the relations of a map as deleted first and the map itself last. Ids are worked through in
// order, so an exception at the second of three leaves the first map marked and the third
// untouched.
void DeleteMaps(const DeleteOptions& o, const fw::IO& io, ApiClients& api) {
  auto& maps = api.maps;
  for (const auto& id : o.map_ids) {
    utils::UUID pb = ToPbUUID(id);
    auto relations = maps.LiveRelations(pb);
    for (auto rel : relations.results()) {
      *rel.mutable_deletedat() = Now(io);
      maps.UpdateMapZoneRelation(rel);
    }
    mtm::MapData m = maps.ReadMapById(pb);
    *m.mutable_nextversion() = ToPbUUID(Uuid::Max());
    maps.UpdateMap(m);
  }
}

// Zone copies --------------------------------------------------------------

void CopyZone(const CopyOptions& o, const fw::IO& io, ApiClients& staging0) {
  auto& zones = staging0.zones;
  mtm::ZoneData d = zones.ReadZoneDataById(ToPbUUID(o.zone_data_id));
  // All records are read before any id is replaced, because the original zonenativeid is the key
  // for both of these reads.
  mtm::ZoneInfo i = zones.ReadZoneInfoById(d.zonenativeid());
  mtm::ZoneVerification v = zones.ReadZoneVerificationById(d.zonenativeid());
  // Two fresh ids keep the copies tied together: a names the data record, while b names the info
  // and the verification and becomes the data's zonenativeid. Giving one of them a different id
  // would break that link.
  Uuid a = robotlibs::NewRandomUuid(), b = robotlibs::NewRandomUuid();
  *d.mutable_customerid() = ToPbUUID(o.customer_id);
  *d.mutable_id() = ToPbUUID(a);
  *d.mutable_zonenativeid() = ToPbUUID(b);
  *i.mutable_id() = ToPbUUID(b);
  *v.mutable_id() = ToPbUUID(b);
  i.set_name(o.rename);
  zones.CreateZoneData(d);
  zones.CreateZoneInfo(i);
  zones.CreateZoneVerification(v);
  *io.out << "new zoneDataID:  " << a.String() << "\n"
          << "new zoneInfoID:  " << b.String() << "\n"
          << "new verificationID:  " << b.String() << "\n"
          << "new name:  " << o.rename << "\n";
}

// Works like CopyZone, but reads from one environment and writes to another, keeps the zone's name
// and copies no verification record.
void CopyToStaging1(const CopyOptions& o, const fw::IO&, ApiClients& staging0,
                    ApiClients& staging1) {
  auto& source = staging0.zones;
  mtm::ZoneData d = source.ReadZoneDataById(ToPbUUID(o.zone_data_id));
  mtm::ZoneInfo i = source.ReadZoneInfoById(d.zonenativeid());
  Uuid a = robotlibs::NewRandomUuid(), b = robotlibs::NewRandomUuid();
  *d.mutable_customerid() = ToPbUUID(o.customer_id);
  *d.mutable_id() = ToPbUUID(a);
  *i.mutable_id() = ToPbUUID(b);
  *d.mutable_zonenativeid() = ToPbUUID(b);
  auto& target = staging1.zones;
  target.CreateZoneData(d);
  target.CreateZoneInfo(i);
}

// Makes no new ids, unlike the other two copies: the data and verification records go to the
// target under the ids they were read with, and in the data just the customer is replaced.
void CopyAllData(const CopyAllOptions& o, const fw::IO& io, ApiClients& src, ApiClients& dst) {
  std::ostream& out = *io.out;
  out << "get source data\n";
  ZoneClient& source = src.zones;
  mtm::ZoneData d = source.ReadZoneDataById(ToPbUUID(o.source_zone_id));
  mtm::ZoneInfo i = source.ReadZoneInfoById(d.zonenativeid());
  mtm::ZoneVerification v = source.ReadZoneVerificationById(d.zonenativeid());

  // An empty id list skips both the list and the create call, so no list request goes out without
  // ids. Segs and edit layouts below follow the same pattern.
  if (d.poiids().uuids_size() > 0) {
    cli::customer::CreatePois(dst.pois, src.pois.ListPoi(d.poiids()).results());
  } else {
    out << "no poi data\n";
  }
  if (d.segids().uuids_size() > 0) {
    cli::customer::CreateSegs(dst.segs, src.segs.ListSeg(d.segids()).results());
  } else {
    out << "no seg data\n";
  }
  if (d.editlayoutids().uuids_size() > 0) {
    cli::customer::CreateEditLayouts(dst.layouts,
                                     src.layouts.ListEditLayout(d.editlayoutids()).results());
  } else {
    out << "no edit layout data\n";
  }

  out << "create target data\n";
  // The zone records are written after the pois, segs and layouts, so the id lists in the zone
  // data refer to records already handed to the target.
  ZoneClient& target = dst.zones;
  utils::UUID customer = ToPbUUID(o.customer_id);
  cli::customer::CreateZoneInfo(target, i, customer);
  *d.mutable_customerid() = customer;
  target.CreateZoneData(d);
  target.CreateZoneVerification(v);
  out << "success\n";
}

// Segment sets -------------------------------------------------------------

void ImportZoneSegSet(const SegSetOptions&, const fw::IO& io, ApiClients& env) {
  // DeleteZone sets nextversion to the maximum UUID, so asking for the nil value leaves out the
  // zones it has marked.
  mtm::ListZoneDataReq req;
  *req.mutable_filter()->mutable_nextversion() = ToPbUUID(Uuid::Nil());
  auto resp = env.zones.ListZoneData(req);
  for (const auto& z : resp.results()) {
    if (NeedsSegSet(z)) GiveSegSet(io, env.zones, env.tasks, z, ID_TEXT(z, id));
  }
}

void ImportZoneSegSetOneByOne(const SegSetOneOptions& o, const fw::IO& io, ApiClients& env) {
  mtm::ZoneData z = env.zones.ReadZoneDataById(ToPbUUID(o.zone_data_id));
  if (NeedsSegSet(z)) GiveSegSet(io, env.zones, env.tasks, z, o.zone_data_id.String());
}

// Zones --------------------------------------------------------------------

void ListZoneData(const ListOptions& o, const fw::IO& io, ApiClients& api) {
  mtm::ListZoneDataReq req;
  *req.mutable_paging() = cli::customer::Page(o.offset);
  auto resp = api.zones.ListZoneData(req);
  fw::BoxedTable t({"#", "Created At", "Next Version", "ZoneNative Id", "Customer Id"});
  for (const auto& z : resp.results()) {
    t.Append({ID_TEXT(z, id), TimeText(z.createdat()), ID_TEXT(z, nextversion),
              ID_TEXT(z, zonenativeid), ID_TEXT(z, customerid)});
  }
  if (resp.has_page_info()) t.SetFooter({"", "", "", "", "", NextOffset(resp.page_info())});
  Print(io, t);
}

void ListZones(const ListOptions& o, const fw::IO& io, ApiClients& api) {
  mtm::ListZoneInfoReq req;
  *req.mutable_paging() = cli::customer::Page(o.offset);
  auto resp = api.zones.ListZoneInfo(req);
  fw::BoxedTable t({"#", "Name", "Building", "Floor", "Created At", "Customer Id"});
  for (const auto& z : resp.results()) {
    t.Append({ID_TEXT(z, id), z.name(), z.building(), z.floor(), TimeText(z.createdat()),
              ID_TEXT(z, customerid)});
  }
  if (resp.has_page_info()) t.SetFooter({"", "", "", "", "", NextOffset(resp.page_info())});
  Print(io, t);
}

void ReadZone(const ZoneOptions& o, const fw::IO& io, ApiClients& api) {
  Zone z = ZoneOf(api.zones, o.zone_id);
  fw::BoxedTable t({"#", "Created At", "Name", "Building", "Floor", "Next Version",
                    "ZoneNative Id", "Customer Id"});
  const mtm::ZoneData& d = z.data;
  // Name, building and floor come from the info record and the rest from the data record, so the
  // id shown is that of the data.
  t.Append({ID_TEXT(d, id), TimeText(d.createdat()), z.info.name(), z.info.building(),
            z.info.floor(), ID_TEXT(d, nextversion), ID_TEXT(d, zonenativeid),
            ID_TEXT(d, customerid)});
  Print(io, t);
}

void UpdateZone(const ZoneUpdateOptions& o, const fw::IO&, ApiClients& api) {
  Zone z = ZoneOf(api.zones, o.zone_id);
  // Empty text or a rotation of 0 counts as not given and keeps the stored value. The data record
  // is read just to find the info and is not sent back.
  if (!o.building.empty()) z.info.set_building(o.building);
  if (!o.name.empty()) z.info.set_name(o.name);
  if (!o.floor.empty()) z.info.set_floor(o.floor);
  if (o.rotation != 0) z.info.set_rotation(o.rotation);
  api.zones.UpdateZoneInfo(z.info);
}

// Marks both halves of the zone: the info gets a deletion time, and the data gets the maximum UUID
// as nextversion, the same mark DeleteMaps puts on a map.
void DeleteZone(const ZoneOptions& o, const fw::IO& io, ApiClients& api) {
  Zone z = ZoneOf(api.zones, o.zone_id);
  *z.data.mutable_nextversion() = ToPbUUID(Uuid::Max());
  *z.info.mutable_deletedat() = Now(io);
  api.zones.UpdateZoneInfo(z.info);
  api.zones.UpdateZoneData(z.data);
}

// Registration ---------------------------------------------------------------

namespace {

ApiClients SelectedEnv(const fw::IO& io) {
  return cli::customer::ClientsOn(cli::ConnectCustomerApiServer(io));
}

ApiClients Endpoint(CustomerEnv env, const fw::IO& io) {
  return cli::customer::ClientsOn(
      cli::customer::CustomerApiEndpoint(EnvName(env), io).GetGrpcConnection(io));
}

// A verb on the selected environment: it says what it does (some verbs do,
// before their flags are checked), then parses, connects and runs.
template <typename Options, Options (*Parse)(const fw::Invocation&),
          void (*Run)(const Options&, const fw::IO&, ApiClients&)>
fw::Handler OnSelected(const char* saying = nullptr) {
  // The handler runs after OnSelected has returned, so the pointer is captured by value; it has to
  // point to text that outlives the handler, as the string literals passed in AddHandlers do.
  return [saying](fw::Invocation& inv) {
    if (saying) *inv.io.out << saying << "\n";
    auto o = Parse(inv);
    auto api = SelectedEnv(inv.io);
    Run(o, inv.io, api);
  };
}

}  // namespace

void AddHandlers(fw::HandlerMap& map) {
  map[kMapListZones] = OnSelected<MapOptions, ParseMap, ListZonesOfMap>();
  map[kMapList] = OnSelected<ListOptions, ParseList, ListMaps>();
  map[kMapRead] = OnSelected<MapOptions, ParseMap, ReadMap>("Reading a map object");
  map[kMapCreate] = OnSelected<CreateOptions, ParseCreate, CreateMap>("Creating a new map object");
  // Written out instead of using OnSelected, which would connect before UpdateMap could see that
  // there is nothing to do.
  map[kMapUpdate] = [](fw::Invocation& inv) {
    *inv.io.out << "Updating a map object\n";
    auto o = ParseUpdate(inv);
    if (o.nothing_to_do) return;  // nothing to connect for
    auto api = SelectedEnv(inv.io);
    UpdateMap(o, inv.io, api);
  };
  map[kMapDelete] = OnSelected<DeleteOptions, ParseDelete, DeleteMaps>("Deleting a map object");
  map[kMapCopy] = [](fw::Invocation& inv) {
    auto o = ParseCopy(inv);
    // Fixed to STAGING0, as the copy command has no --env flag; CopyZone both reads and writes
    // there.
    auto staging0 = Endpoint(CustomerEnv::kStaging0, inv.io);
    CopyZone(o, inv.io, staging0);
  };
  map[kMapCopyToStaging1] = [](fw::Invocation& inv) {
    auto o = ParseCopyToStaging1(inv);
    auto staging0 = Endpoint(CustomerEnv::kStaging0, inv.io);
    auto staging1 = Endpoint(CustomerEnv::kStaging1, inv.io);
    CopyToStaging1(o, inv.io, staging0, staging1);
  };
  map[kMapCopyAll] = [](fw::Invocation& inv) {
    *inv.io.out << "check params\n";
    auto o = ParseCopyAll(inv);
    // ParseCopyAll has already refused equal numbers, so these two name different environments.
    auto source = Endpoint(o.source, inv.io);
    auto target = Endpoint(o.target, inv.io);
    CopyAllData(o, inv.io, source, target);
  };
  map[kMapSegSet] = [](fw::Invocation& inv) {
    auto o = ParseSegSet(inv);
    auto env = Endpoint(o.env, inv.io);
    ImportZoneSegSet(o, inv.io, env);
  };
  map[kMapSegSetOneByOne] = [](fw::Invocation& inv) {
    auto o = ParseSegSetOne(inv);
    auto env = Endpoint(o.env, inv.io);
    ImportZoneSegSetOneByOne(o, inv.io, env);
  };
  map[kZoneListData] = OnSelected<ListOptions, ParseList, ListZoneData>();
  map[kZoneList] = OnSelected<ListOptions, ParseList, ListZones>();
  map[kZoneRead] = OnSelected<ZoneOptions, ParseZone, ReadZone>("Reading a zone object");
  map[kZoneUpdate] =
      OnSelected<ZoneUpdateOptions, ParseZoneUpdate, UpdateZone>("Updating a zone object");
  map[kZoneDelete] = OnSelected<ZoneOptions, ParseZone, DeleteZone>("Deleting a zone object");
}

}  // namespace cmd::customer
