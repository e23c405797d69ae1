/*
 * Turns the customer API's gRPC calls into plain functions that take a record, an id or a prepared
 * request and return the answer. Each client method fills a request, sends it through Call on the
 * client's own stub and returns the whole answer for a list, or just its result for a single
 * record. ClientsOn builds all the clients over one channel, which the endpoint from
 * CustomerApiEndpoint can open. The helpers at the end push records through those clients, one
 * call per record.
 */
#include "cli/customer/clients.h"

#include "cli/call.h"
#include "cli/env_config/env_config.h"
#include "base/error.h"

namespace cli::customer {

// LookupEndpoints answers nullopt for a name it cannot resolve. The target then stays empty
// instead of failing here, and GetGrpcConnection refuses it when the connection is opened. An
// address of host:443 becomes dns:host:443.
GrpcEndpoint CustomerApiEndpoint(const std::string& env_name, const fw::IO& io) {
  auto rec = envconfig::LookupEndpoints(env_name, io);
  return GrpcEndpoint{rec ? "dns:" + rec->CustomerApiServer : std::string(), true};
}

// The page size is fixed, so a caller walking a list steps the offset by 20: 0, 20, 40. The offset
// is not checked; a negative one goes out as given.
collection_op::Pagination Page(int32_t offset) {
  collection_op::Pagination p;
  p.set_offset(offset);
  p.set_limit(20);
  return p;
}

// Maps ---------------------------------------------------------------------

mtm::ListMapResp MapClient::ListMap(const mtm::ListMapReq& req) {
  return Call(*stub_, &Stub::ListMap, req);
}

// The pattern of the single-record calls: the record is copied into the request, so the caller's
// stays unchanged, and result() is copied out before the temporary answer is gone. If the answer
// has no result set, the protobuf getter yields an empty record, not an error.
mtm::MapData MapClient::CreateMap(const mtm::MapData& map) {
  mtm::CreateMapReq req;
  *req.mutable_payload() = map;
  return Call(*stub_, &Stub::CreateMap, req).result();
}

mtm::MapData MapClient::ReadMapById(const utils::UUID& id) {
  mtm::ReadMapByIdReq req;
  *req.mutable_id() = id;
  return Call(*stub_, &Stub::ReadMapById, req).result();
}

mtm::MapData MapClient::UpdateMap(const mtm::MapData& map) {
  mtm::UpdateMapReq req;
  *req.mutable_payload() = map;
  return Call(*stub_, &Stub::UpdateMap, req).result();
}

mtm::MapZoneRelation MapClient::CreateMapZoneRelation(const mtm::MapZoneRelation& rel) {
  mtm::CreateMapZoneRelationReq req;
  *req.mutable_payload() = rel;
  return Call(*stub_, &Stub::CreateMapZoneRelation, req).result();
}

mtm::MapZoneRelation MapClient::UpdateMapZoneRelation(const mtm::MapZoneRelation& rel,
                                                      const std::vector<std::string>& paths) {
  mtm::UpdateMapZoneRelationReq req;
  *req.mutable_payload() = rel;
  // The mutable accessor creates the field merely by being called, so it stays inside the loop.
  // Moved out of it, an empty paths would send a mask that is present but empty instead of none.
  for (const auto& p : paths) req.mutable_gerogeri_gegege()->add_paths(p);
  return Call(*stub_, &Stub::UpdateMapZoneRelation, req).result();
}

mtm::ListMapZoneRelationResp MapClient::LiveRelations(const utils::UUID& map_id) {
  mtm::ListMapZoneRelationReq req;
  *req.mutable_filter()->mutable_mapid() = map_id;
  req.mutable_filter()->set_isdeleted(false);
  return Call(*stub_, &Stub::ListMapZoneRelation, req);
}

// Zones --------------------------------------------------------------------

mtm::ListZoneDataResp ZoneClient::ListZoneData(const mtm::ListZoneDataReq& req) {
  return Call(*stub_, &Stub::ListZoneData, req);
}

mtm::ListZoneInfoResp ZoneClient::ListZoneInfo(const mtm::ListZoneInfoReq& req) {
  return Call(*stub_, &Stub::ListZoneInfo, req);
}

mtm::ZoneData ZoneClient::ReadZoneDataById(const utils::UUID& id) {
  mtm::ReadZoneDataByIdReq req;
  *req.mutable_id() = id;
  return Call(*stub_, &Stub::ReadZoneDataById, req).result();
}

mtm::ZoneInfo ZoneClient::ReadZoneInfoById(const utils::UUID& id) {
  mtm::ReadZoneInfoByIdReq req;
  *req.mutable_id() = id;
  return Call(*stub_, &Stub::ReadZoneInfoById, req).result();
}

mtm::ZoneVerification ZoneClient::ReadZoneVerificationById(const utils::UUID& id) {
  mtm::ReadZoneVerificationByIdReq req;
  *req.mutable_id() = id;
  return Call(*stub_, &Stub::ReadZoneVerificationById, req).result();
}

// The request carries the record alone, without paths as in UpdateMapZoneRelation, so nothing in
// it tells which fields the caller changed.
mtm::ZoneData ZoneClient::UpdateZoneData(const mtm::ZoneData& data) {
  mtm::UpdateZoneDataReq req;
  *req.mutable_payload() = data;
  return Call(*stub_, &Stub::UpdateZoneData, req).result();
}

mtm::ZoneInfo ZoneClient::UpdateZoneInfo(const mtm::ZoneInfo& info) {
  mtm::UpdateZoneInfoReq req;
  *req.mutable_payload() = info;
  return Call(*stub_, &Stub::UpdateZoneInfo, req).result();
}

mtm::ZoneData ZoneClient::CreateZoneData(const mtm::ZoneData& data) {
  mtm::CreateZoneDataReq req;
  *req.mutable_payload() = data;
  return Call(*stub_, &Stub::CreateZoneData, req).result();
}

// Sends whatever customer id the record already holds; the free CreateZoneInfo below replaces it
// first.
mtm::ZoneInfo ZoneClient::CreateZoneInfo(const mtm::ZoneInfo& info) {
  mtm::CreateZoneInfoReq req;
  *req.mutable_payload() = info;
  return Call(*stub_, &Stub::CreateZoneInfo, req).result();
}

mtm::ZoneVerification ZoneClient::CreateZoneVerification(const mtm::ZoneVerification& v) {
  mtm::CreateZoneVerificationReq req;
  *req.mutable_payload() = v;
  return Call(*stub_, &Stub::CreateZoneVerification, req).result();
}

// Zone parts ---------------------------------------------------------------

mtm::ListPoiResp PoiClient::ListPoi(const utils::UUIDs& ids) {
  // Assigning through the mutable accessors marks the filter and its ids as present even when ids
  // is empty, so an empty list is not sent as a missing filter. ListSeg and ListEditLayout do the
  // same.
  mtm::ListPoiReq req;
  *req.mutable_filter()->mutable_ids() = ids;
  return Call(*stub_, &Stub::ListPoi, req);
}

mtm::PointOfInterest PoiClient::CreatePoi(const mtm::PointOfInterest& poi) {
  mtm::CreatePoiReq req;
  *req.mutable_payload() = poi;
  return Call(*stub_, &Stub::CreatePoi, req).result();
}

mtm::ListSegResp SegClient::ListSeg(const utils::UUIDs& ids) {
  mtm::ListSegReq req;
  *req.mutable_filter()->mutable_ids() = ids;
  return Call(*stub_, &Stub::ListSeg, req);
}

mtm::Seg SegClient::CreateSeg(const mtm::Seg& seg) {
  mtm::CreateSegReq req;
  *req.mutable_payload() = seg;
  return Call(*stub_, &Stub::CreateSeg, req).result();
}

mtm::ListEditLayoutResp EditLayoutClient::ListEditLayout(const utils::UUIDs& ids) {
  mtm::ListEditLayoutReq req;
  *req.mutable_filter()->mutable_ids() = ids;
  return Call(*stub_, &Stub::ListEditLayout, req);
}

mtm::EditLayouts EditLayoutClient::CreateEditLayout(const mtm::EditLayouts& layout) {
  mtm::CreateEditLayoutReq req;
  *req.mutable_payload() = layout;
  return Call(*stub_, &Stub::CreateEditLayout, req).result();
}

mtm::ListSubTaskResp SubTaskClient::CurrentOfZone(const utils::UUID& zone_id) {
  mtm::ListSubTaskReq req;
  *req.mutable_filter()->mutable_zoneid() = zone_id;
  // Sixteen zero bytes, not an absent id: the nil version means current.
  req.mutable_filter()->mutable_nextversion()->set_uuid(std::string(16, '\0'));
  return Call(*stub_, &Stub::ListSubTask, req);
}

mtm::SubTask SubTaskClient::UpdateSubTask(const mtm::SubTask& task) {
  mtm::UpdateSubTaskReq req;
  *req.mutable_payload() = task;
  return Call(*stub_, &Stub::UpdateSubTask, req).result();
}

// Each client gets its own stub, and each stub shares ownership of the channel, so the caller may
// drop ch afterwards. The initializers follow the member order of ApiClients.
ApiClients ClientsOn(const Channel& ch) {
  return {MapClient(ch), ZoneClient(ch),       PoiClient(ch),
          SegClient(ch), EditLayoutClient(ch), SubTaskClient(ch)};
}

// Copies -------------------------------------------------------------------

mtm::ZoneInfo CreateZoneInfo(ZoneClient& zones, mtm::ZoneInfo info, const utils::UUID& customer) {
  *info.mutable_customerid() = customer;
  // info was taken by value, so the new customer id overwrites only this copy and the caller's
  // record keeps its own.
  return zones.CreateZoneInfo(info);
}

// The created records that come back are dropped. An empty list makes no call, and nothing here
// undoes the records created before a failure, so a second run sends those again. CreateSegs and
// CreateEditLayouts work the same way.
void CreatePois(PoiClient& client,
                const google::protobuf::RepeatedPtrField<mtm::PointOfInterest>& pois) {
  for (const auto& p : pois) client.CreatePoi(p);
}

void CreateSegs(SegClient& client, const google::protobuf::RepeatedPtrField<mtm::Seg>& segs) {
  for (const auto& s : segs) client.CreateSeg(s);
}

void CreateEditLayouts(EditLayoutClient& client,
                       const google::protobuf::RepeatedPtrField<mtm::EditLayouts>& layouts) {
  for (const auto& l : layouts) client.CreateEditLayout(l);
}

}  // namespace cli::customer
