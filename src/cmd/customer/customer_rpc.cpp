#include "cmd/customer/customer_rpc.h"

#include <chrono>
#include <ostream>

#include "cli/customer/clients.h"
#include "cmd/customer/customer.h"
#include "base/error.h"
#include "framework/table.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cmd::customer {

namespace {

namespace mtm = manage_task_map;
using cli::customer::EditLayoutClient;
using cli::customer::MapClient;
using cli::customer::PoiClient;
using cli::customer::SegClient;
using cli::customer::SubTaskClient;
using cli::customer::ZoneClient;
using robotlibs::ToPbUUID;
using robotlibs::Uuid;

// An id of an answer as printed; a malformed one fails the command rather
// than print something that is not an id.
#define ID_TEXT(msg, field) IdText((msg).has_##field() ? &(msg).field() : nullptr)
std::string IdText(const utils::UUID* id) { return robotlibs::ToUUIDOrThrow(id).String(); }

std::string TimeText(const google::protobuf::Timestamp& ts) {
  return robotlibs::FullTimeText(ts, robotlibs::TimeZoneChoice::kUtc);
}

google::protobuf::Timestamp Now(const fw::IO& io) { return robotlibs::ToTimestamp(io.Now()); }

std::string NextOffset(const collection_op::PageInfo& info) {
  return "Next Offset @" + std::to_string(info.offset());
}

void Print(fw::Invocation& inv, const fw::BoxedTable& table) {
  *inv.io.out << table.Render(fw::CellsFor(inv.io));
}

cli::Channel SelectedEnv(const fw::Invocation& inv) {
  return cli::ConnectCustomerApiServer(inv.io);
}

cli::Channel Endpoint(CustomerEnv env, const fw::Invocation& inv) {
  return cli::customer::CustomerApiEndpoint(EnvName(env), inv.io).GetGrpcConnection(inv.io);
}

// Maps ---------------------------------------------------------------------

fw::BoxedTable MapTable() {
  return fw::BoxedTable({"#", "Name", "Created At", "Next Version", "Customer Id"});
}

void AppendMap(fw::BoxedTable& t, const mtm::MapData& m) {
  t.Append({ID_TEXT(m, id), m.name(), TimeText(m.createdat()), ID_TEXT(m, nextversion),
            ID_TEXT(m, customerid)});
}

void ListZonesOfMap(fw::Invocation& inv) {
  auto o = ParseMap(inv);
  MapClient maps(SelectedEnv(inv));
  auto resp = maps.LiveRelations(ToPbUUID(o.map_id));
  fw::BoxedTable t({"Zone Id"});
  for (const auto& r : resp.results()) t.Append({ID_TEXT(r, zone_id)});
  if (resp.has_page_info()) t.SetFooter({"", NextOffset(resp.page_info())});
  Print(inv, t);
}

void ListMaps(fw::Invocation& inv) {
  auto o = ParseList(inv);
  MapClient maps(SelectedEnv(inv));
  mtm::ListMapReq req;
  *req.mutable_paging() = cli::customer::Page(o.offset);
  auto resp = maps.ListMap(req);
  fw::BoxedTable t = MapTable();
  for (const auto& m : resp.results()) AppendMap(t, m);
  if (resp.has_page_info()) t.SetFooter({"", "", "", "", NextOffset(resp.page_info())});
  Print(inv, t);
}

void ReadMap(fw::Invocation& inv) {
  *inv.io.out << "Reading a map object\n";
  auto o = ParseMap(inv);
  MapClient maps(SelectedEnv(inv));
  fw::BoxedTable t = MapTable();
  AppendMap(t, maps.ReadMapById(ToPbUUID(o.map_id)));
  Print(inv, t);
}

void CreateMap(fw::Invocation& inv) {
  *inv.io.out << "Creating a new map object\n";
  auto o = ParseCreate(inv);
  MapClient maps(SelectedEnv(inv));
  mtm::MapData m;
  *m.mutable_id() = ToPbUUID(robotlibs::NewRandomUuid());
  m.set_name(o.map_name);
  *m.mutable_customerid() = ToPbUUID(o.customer_id);
  mtm::MapData created = maps.CreateMap(m);
  for (const auto& zone : o.zone_ids) {
    mtm::MapZoneRelation rel;
    *rel.mutable_map_id() = created.id();
    *rel.mutable_zone_id() = ToPbUUID(zone);
    maps.CreateMapZoneRelation(rel);
  }
}

void UpdateMap(fw::Invocation& inv) {
  *inv.io.out << "Updating a map object\n";
  if (UpdateIsEmpty(inv)) return;
  auto o = ParseUpdate(inv);
  MapClient maps(SelectedEnv(inv));
  mtm::MapData old_map = maps.ReadMapById(ToPbUUID(o.map_id));
  mtm::MapData new_map = old_map;
  *new_map.mutable_id() = ToPbUUID(robotlibs::NewRandomUuid());
  if (!o.map_name.empty()) new_map.set_name(o.map_name);
  maps.CreateMap(new_map);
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
      mtm::MapZoneRelation gone;
      *gone.mutable_id() = old.id();
      *gone.mutable_deletedat() = Now(inv.io);
      maps.UpdateMapZoneRelation(gone, {"deleted_at"});
    }
  } else {
    for (const auto& old : old_relations.results()) relate(old.zone_id());
  }
}

void DeleteMaps(fw::Invocation& inv) {
  *inv.io.out << "Deleting a map object\n";
  auto o = ParseDelete(inv);
  MapClient maps(SelectedEnv(inv));
  for (const auto& id : o.map_ids) {
    utils::UUID pb = ToPbUUID(id);
    auto relations = maps.LiveRelations(pb);
    for (auto rel : relations.results()) {
      *rel.mutable_deletedat() = Now(inv.io);
      maps.UpdateMapZoneRelation(rel);
    }
    mtm::MapData m = maps.ReadMapById(pb);
    *m.mutable_nextversion() = ToPbUUID(Uuid::Max());
    maps.UpdateMap(m);
  }
}

// Zone copies --------------------------------------------------------------

void CopyZone(fw::Invocation& inv) {
  auto o = ParseCopy(inv);
  ZoneClient zones(Endpoint(CustomerEnv::kStaging0, inv));
  mtm::ZoneData d = zones.ReadZoneDataById(ToPbUUID(o.zone_data_id));
  mtm::ZoneInfo i = zones.ReadZoneInfoById(d.zonenativeid());
  mtm::ZoneVerification v = zones.ReadZoneVerificationById(d.zonenativeid());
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
  *inv.io.out << "new zoneDataID:  " << a.String() << "\n"
              << "new zoneInfoID:  " << b.String() << "\n"
              << "new verificationID:  " << b.String() << "\n"
              << "new name:  " << o.rename << "\n";
}

void CopyToStaging1(fw::Invocation& inv) {
  auto o = ParseCopyToStaging1(inv);
  ZoneClient source(Endpoint(CustomerEnv::kStaging0, inv));
  mtm::ZoneData d = source.ReadZoneDataById(ToPbUUID(o.zone_data_id));
  mtm::ZoneInfo i = source.ReadZoneInfoById(d.zonenativeid());
  Uuid a = robotlibs::NewRandomUuid(), b = robotlibs::NewRandomUuid();
  *d.mutable_customerid() = ToPbUUID(o.customer_id);
  *d.mutable_id() = ToPbUUID(a);
  *i.mutable_id() = ToPbUUID(b);
  *d.mutable_zonenativeid() = ToPbUUID(b);
  ZoneClient target(Endpoint(CustomerEnv::kStaging1, inv));
  target.CreateZoneData(d);
  target.CreateZoneInfo(i);
}

void CopyAllData(fw::Invocation& inv) {
  std::ostream& out = *inv.io.out;
  out << "check params\n";
  auto o = ParseCopyAll(inv);
  cli::Channel src = Endpoint(o.source, inv);
  cli::Channel dst = Endpoint(o.target, inv);

  out << "get source data\n";
  ZoneClient source(src);
  mtm::ZoneData d = source.ReadZoneDataById(ToPbUUID(o.source_zone_id));
  mtm::ZoneInfo i = source.ReadZoneInfoById(d.zonenativeid());
  mtm::ZoneVerification v = source.ReadZoneVerificationById(d.zonenativeid());

  if (d.poiids().uuids_size() > 0) {
    PoiClient from(src), to(dst);
    cli::customer::CreatePois(to, from.ListPoi(d.poiids()).results());
  } else {
    out << "no poi data\n";
  }
  if (d.segids().uuids_size() > 0) {
    SegClient from(src), to(dst);
    cli::customer::CreateSegs(to, from.ListSeg(d.segids()).results());
  } else {
    out << "no seg data\n";
  }
  if (d.editlayoutids().uuids_size() > 0) {
    EditLayoutClient from(src), to(dst);
    cli::customer::CreateEditLayouts(to, from.ListEditLayout(d.editlayoutids()).results());
  } else {
    out << "no edit layout data\n";
  }

  out << "create target data\n";
  ZoneClient target(dst);
  utils::UUID customer = ToPbUUID(o.customer_id);
  cli::customer::CreateZoneInfo(target, i, customer);
  *d.mutable_customerid() = customer;
  target.CreateZoneData(d);
  target.CreateZoneVerification(v);
  out << "success\n";
}

// Segment sets -------------------------------------------------------------

bool NeedsSegSet(const mtm::ZoneData& z) {
  return z.segids().uuids_size() > 0 && z.segsets().segsets_size() == 0;
}

void GiveSegSet(fw::Invocation& inv, ZoneClient& zones, SubTaskClient& tasks, mtm::ZoneData z,
                const std::string& shown_id) {
  *inv.io.out << "zone id is " << shown_id << "\n";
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

void ImportZoneSegSet(fw::Invocation& inv) {
  auto o = ParseSegSet(inv);
  cli::Channel ch = Endpoint(o.env, inv);
  ZoneClient zones(ch);
  SubTaskClient tasks(ch);
  mtm::ListZoneDataReq req;
  *req.mutable_filter()->mutable_nextversion() = ToPbUUID(Uuid::Nil());
  auto resp = zones.ListZoneData(req);
  for (const auto& z : resp.results()) {
    if (NeedsSegSet(z)) GiveSegSet(inv, zones, tasks, z, ID_TEXT(z, id));
  }
}

void ImportZoneSegSetOneByOne(fw::Invocation& inv) {
  auto o = ParseSegSetOne(inv);
  cli::Channel ch = Endpoint(o.env, inv);
  ZoneClient zones(ch);
  SubTaskClient tasks(ch);
  mtm::ZoneData z = zones.ReadZoneDataById(ToPbUUID(o.zone_data_id));
  if (NeedsSegSet(z)) GiveSegSet(inv, zones, tasks, z, o.zone_data_id.String());
}

// Zones --------------------------------------------------------------------

void ListZoneData(fw::Invocation& inv) {
  auto o = ParseList(inv);
  ZoneClient zones(SelectedEnv(inv));
  mtm::ListZoneDataReq req;
  *req.mutable_paging() = cli::customer::Page(o.offset);
  auto resp = zones.ListZoneData(req);
  fw::BoxedTable t({"#", "Created At", "Next Version", "ZoneNative Id", "Customer Id"});
  for (const auto& z : resp.results()) {
    t.Append({ID_TEXT(z, id), TimeText(z.createdat()), ID_TEXT(z, nextversion),
              ID_TEXT(z, zonenativeid), ID_TEXT(z, customerid)});
  }
  if (resp.has_page_info()) t.SetFooter({"", "", "", "", "", NextOffset(resp.page_info())});
  Print(inv, t);
}

void ListZones(fw::Invocation& inv) {
  auto o = ParseList(inv);
  ZoneClient zones(SelectedEnv(inv));
  mtm::ListZoneInfoReq req;
  *req.mutable_paging() = cli::customer::Page(o.offset);
  auto resp = zones.ListZoneInfo(req);
  fw::BoxedTable t({"#", "Name", "Building", "Floor", "Created At", "Customer Id"});
  for (const auto& z : resp.results()) {
    t.Append({ID_TEXT(z, id), z.name(), z.building(), z.floor(), TimeText(z.createdat()),
              ID_TEXT(z, customerid)});
  }
  if (resp.has_page_info()) t.SetFooter({"", "", "", "", "", NextOffset(resp.page_info())});
  Print(inv, t);
}

struct Zone {
  mtm::ZoneData data;
  mtm::ZoneInfo info;
};

Zone ReadZone(ZoneClient& zones, const Uuid& id) {
  Zone z;
  z.data = zones.ReadZoneDataById(ToPbUUID(id));
  z.info = zones.ReadZoneInfoById(z.data.zonenativeid());
  return z;
}

void ReadZoneCmd(fw::Invocation& inv) {
  *inv.io.out << "Reading a zone object\n";
  auto o = ParseZone(inv);
  ZoneClient zones(SelectedEnv(inv));
  Zone z = ReadZone(zones, o.zone_id);
  fw::BoxedTable t({"#", "Created At", "Name", "Building", "Floor", "Next Version",
                    "ZoneNative Id", "Customer Id"});
  const mtm::ZoneData& d = z.data;
  t.Append({ID_TEXT(d, id), TimeText(d.createdat()), z.info.name(), z.info.building(),
            z.info.floor(), ID_TEXT(d, nextversion), ID_TEXT(d, zonenativeid),
            ID_TEXT(d, customerid)});
  Print(inv, t);
}

void UpdateZoneCmd(fw::Invocation& inv) {
  *inv.io.out << "Updating a zone object\n";
  auto o = ParseZoneUpdate(inv);
  ZoneClient zones(SelectedEnv(inv));
  Zone z = ReadZone(zones, o.zone_id);
  if (!o.building.empty()) z.info.set_building(o.building);
  if (!o.name.empty()) z.info.set_name(o.name);
  if (!o.floor.empty()) z.info.set_floor(o.floor);
  if (o.rotation != 0) z.info.set_rotation(o.rotation);
  zones.UpdateZoneInfo(z.info);
}

void DeleteZoneCmd(fw::Invocation& inv) {
  *inv.io.out << "Deleting a zone object\n";
  auto o = ParseZone(inv);
  ZoneClient zones(SelectedEnv(inv));
  Zone z = ReadZone(zones, o.zone_id);
  *z.data.mutable_nextversion() = ToPbUUID(Uuid::Max());
  *z.info.mutable_deletedat() = Now(inv.io);
  zones.UpdateZoneInfo(z.info);
  zones.UpdateZoneData(z.data);
}

}  // namespace

void AddHandlers(fw::HandlerMap& map) {
  map["customer map list-zones-of-map"] = ListZonesOfMap;
  map["customer map list"] = ListMaps;
  map["customer map read"] = ReadMap;
  map["customer map create"] = CreateMap;
  map["customer map update"] = UpdateMap;
  map["customer map delete"] = DeleteMaps;
  map["customer map copy"] = CopyZone;
  map["customer map copy-to-staging1"] = CopyToStaging1;
  map["customer map copy-all-data"] = CopyAllData;
  map["customer map import-zone-seg-set"] = ImportZoneSegSet;
  map["customer map import-zone-seg-set-onebyone"] = ImportZoneSegSetOneByOne;
  map["customer zone list-data"] = ListZoneData;
  map["customer zone list"] = ListZones;
  map["customer zone read"] = ReadZoneCmd;
  map["customer zone update"] = UpdateZoneCmd;
  map["customer zone delete"] = DeleteZoneCmd;
}

}  // namespace cmd::customer
