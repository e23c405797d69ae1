// The customer API server's services: maps and their zone relations, zones
// (zone data, zone info, verification), points of interest, segments, edit
// layouts and sub tasks. One client per service; each returns the answers
// and never prints. Reads take the wire id as it is, so an id taken from an
// earlier answer is sent back unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/connect.h"
#include "framework/command.h"
#include "manage_task_map/manage_task_map.grpc.pb.h"

namespace cli::customer {

namespace mtm = manage_task_map;

// The customer API endpoint of STAGING0, STAGING1 or TESTING: "dns:" and the
// environment's customer API address, over TLS.
GrpcEndpoint CustomerApiEndpoint(const std::string& env_name, const fw::IO& io);

// Paging of the list commands: offset as given, 20 records.
collection_op::Pagination Page(int32_t offset);

class MapClient {
 public:
  using Stub = mtm::OperateMapServer::StubInterface;
  explicit MapClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit MapClient(const Channel& ch) : MapClient(mtm::OperateMapServer::NewStub(ch)) {}

  mtm::ListMapResp ListMap(const mtm::ListMapReq& req);
  mtm::MapData CreateMap(const mtm::MapData& map);
  mtm::MapData ReadMapById(const utils::UUID& id);
  mtm::MapData UpdateMap(const mtm::MapData& map);
  mtm::MapZoneRelation CreateMapZoneRelation(const mtm::MapZoneRelation& rel);
  // paths empty: no field mask is sent.
  mtm::MapZoneRelation UpdateMapZoneRelation(const mtm::MapZoneRelation& rel,
                                             const std::vector<std::string>& paths = {});
  // The live relations of a map, unpaged.
  mtm::ListMapZoneRelationResp LiveRelations(const utils::UUID& map_id);

 private:
  std::unique_ptr<Stub> stub_;
};

class ZoneClient {
 public:
  using Stub = mtm::OperateZoneServer::StubInterface;
  explicit ZoneClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit ZoneClient(const Channel& ch) : ZoneClient(mtm::OperateZoneServer::NewStub(ch)) {}

  mtm::ListZoneDataResp ListZoneData(const mtm::ListZoneDataReq& req);
  mtm::ListZoneInfoResp ListZoneInfo(const mtm::ListZoneInfoReq& req);
  mtm::ZoneData ReadZoneDataById(const utils::UUID& id);
  mtm::ZoneInfo ReadZoneInfoById(const utils::UUID& id);
  mtm::ZoneVerification ReadZoneVerificationById(const utils::UUID& id);
  mtm::ZoneData UpdateZoneData(const mtm::ZoneData& data);
  mtm::ZoneInfo UpdateZoneInfo(const mtm::ZoneInfo& info);
  mtm::ZoneData CreateZoneData(const mtm::ZoneData& data);
  mtm::ZoneInfo CreateZoneInfo(const mtm::ZoneInfo& info);
  mtm::ZoneVerification CreateZoneVerification(const mtm::ZoneVerification& v);

 private:
  std::unique_ptr<Stub> stub_;
};

class PoiClient {
 public:
  using Stub = mtm::OperatePoiServer::StubInterface;
  explicit PoiClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit PoiClient(const Channel& ch) : PoiClient(mtm::OperatePoiServer::NewStub(ch)) {}

  // The records with these ids, unpaged.
  mtm::ListPoiResp ListPoi(const utils::UUIDs& ids);
  mtm::PointOfInterest CreatePoi(const mtm::PointOfInterest& poi);

 private:
  std::unique_ptr<Stub> stub_;
};

class SegClient {
 public:
  using Stub = mtm::OperateSegServer::StubInterface;
  explicit SegClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit SegClient(const Channel& ch) : SegClient(mtm::OperateSegServer::NewStub(ch)) {}

  mtm::ListSegResp ListSeg(const utils::UUIDs& ids);
  mtm::Seg CreateSeg(const mtm::Seg& seg);

 private:
  std::unique_ptr<Stub> stub_;
};

class EditLayoutClient {
 public:
  using Stub = mtm::OperateEditLayoutServer::StubInterface;
  explicit EditLayoutClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit EditLayoutClient(const Channel& ch)
      : EditLayoutClient(mtm::OperateEditLayoutServer::NewStub(ch)) {}

  mtm::ListEditLayoutResp ListEditLayout(const utils::UUIDs& ids);
  mtm::EditLayouts CreateEditLayout(const mtm::EditLayouts& layout);

 private:
  std::unique_ptr<Stub> stub_;
};

class SubTaskClient {
 public:
  using Stub = mtm::OperateSubTaskServer::StubInterface;
  explicit SubTaskClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  explicit SubTaskClient(const Channel& ch)
      : SubTaskClient(mtm::OperateSubTaskServer::NewStub(ch)) {}

  // The current sub tasks of a zone, unpaged.
  mtm::ListSubTaskResp CurrentOfZone(const utils::UUID& zone_id);
  mtm::SubTask UpdateSubTask(const mtm::SubTask& task);

 private:
  std::unique_ptr<Stub> stub_;
};

// Every client of one customer API endpoint, over one channel.
struct ApiClients {
  MapClient maps;
  ZoneClient zones;
  PoiClient pois;
  SegClient segs;
  EditLayoutClient layouts;
  SubTaskClient tasks;
};
ApiClients ClientsOn(const Channel& ch);

// Sets the record's CustomerId and creates it; returns the created record.
mtm::ZoneInfo CreateZoneInfo(ZoneClient& zones, mtm::ZoneInfo info, const utils::UUID& customer);

// Create each record as it is (ids included), in order; the first failure
// stops the run and is thrown.
void CreatePois(PoiClient& client, const google::protobuf::RepeatedPtrField<mtm::PointOfInterest>& pois);
void CreateSegs(SegClient& client, const google::protobuf::RepeatedPtrField<mtm::Seg>& segs);
void CreateEditLayouts(EditLayoutClient& client,
                       const google::protobuf::RepeatedPtrField<mtm::EditLayouts>& layouts);

}  // namespace cli::customer
