// The customer API's maps and the relations between maps and zones.
#include "sandbox/services/customer_records.h"

namespace sandbox::customer {

namespace {

// Each QM_CUSTOMER_CALL body runs inside Base::Serve with the store's mutex already held, so it
// uses s directly and must not lock again. The flag after the method name says whether Serve saves
// the store once the body succeeds.
class MapServer final : public mtm::OperateMapServer::Service, Base {
 public:
  MapServer(Environment& env, std::shared_ptr<Store> s)
      : Base(env, std::move(s), "OperateMapServer") {}

  QM_CUSTOMER_CREATE_READ_UPDATE(Map, maps)
  QM_CUSTOMER_CALL(ListMap, false, {
    const auto& f = req->filter();
    auto hits = s.maps.Select([&](const mtm::MapData& m) {
      // Both tests must hold, and an id the filter leaves out passes every map.
      return Matches(f.has_nextversion(), f.nextversion(), m.has_nextversion(), m.nextversion()) &&
             Matches(f.has_customerid(), f.customerid(), m.has_customerid(), m.customerid());
    });
    return Answer(hits, *req, resp);
  })

  // A relation names a stored map.
  QM_CUSTOMER_CALL(CreateMapZoneRelation, true, {
    const auto& p = req->payload();
    if (auto map = IdOf(p.map_id()); !map || !s.maps.Find(*map)) {
      // A malformed map id and an unknown one both end here, before anything is stored. The zone
      // id is not checked.
      return grpc::Status(grpc::StatusCode::NOT_FOUND, "map " + Text(p.map_id()) + " not found");
    }
    return Create(s.relations, p, resp->mutable_result());
  })
  QM_CUSTOMER_READ_UPDATE(MapZoneRelation, relations)
  QM_CUSTOMER_CALL(ListMapZoneRelation, false, {
    const auto& f = req->filter();
    auto hits = s.relations.Select([&](const mtm::MapZoneRelation& r) {
      // Without a filter, deleted relations are listed too. With one, isdeleted picks a side:
      // false keeps only relations that have no deletedat, true only those that have it.
      return Matches(f.has_mapid(), f.mapid(), r.has_map_id(), r.map_id()) &&
             Matches(f.has_zoneid(), f.zoneid(), r.has_zone_id(), r.zone_id()) &&
             (!req->has_filter() || r.has_deletedat() == f.isdeleted());
    });
    return Answer(hits, *req, resp);
  })
};

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> MapServices(Environment& env,
                                                        std::shared_ptr<Store> s) {
  return {std::make_shared<MapServer>(env, std::move(s))};
}

}  // namespace sandbox::customer
