// The customer API's zones (zone data, zone info, verifications) and the
// sub tasks of a zone.
#include "sandbox/services/customer_records.h"

namespace sandbox::customer {

namespace {

// Each list call selects from one collection of the shared store and passes the hits, with the
// request, to Answer. The conditions of a filter are joined with "and".
class ZoneServer final : public mtm::OperateZoneServer::Service, Base {
 public:
  ZoneServer(Environment& env, std::shared_ptr<Store> s)
      : Base(env, std::move(s), "OperateZoneServer") {}

  QM_CUSTOMER_CREATE_READ_UPDATE(ZoneData, zone_data)
  QM_CUSTOMER_CALL(ListZoneData, false, {
    const auto& f = req->filter();
    auto hits = s.zone_data.Select([&](const mtm::ZoneData& z) {
      // Matches gets the presence flags as well as the values, since an unset id and a nil id are
      // different things in these messages.
      return Matches(f.has_nextversion(), f.nextversion(), z.has_nextversion(), z.nextversion()) &&
             Matches(f.has_customerid(), f.customerid(), z.has_customerid(), z.customerid()) &&
             Matches(f.has_zonenativeid(), f.zonenativeid(), z.has_zonenativeid(),
                     z.zonenativeid()) &&
             (!f.has_ids() || Has(z.id(), f.ids()));
    });
    return Answer(hits, *req, resp);
  })

  QM_CUSTOMER_CREATE_READ_UPDATE(ZoneInfo, zone_info)
  QM_CUSTOMER_CALL(ListZoneInfo, false, {
    const auto& f = req->filter();
    auto hits = s.zone_info.Select([&](const mtm::ZoneInfo& z) {
      // Without a filter every record is listed, deleted ones too. With one, even an empty one,
      // deleted records are dropped unless isdeleted is set, and that adds them to the others and
      // does not select them alone. So the seeded zone 6 shows up without a filter and vanishes
      // with an empty one.
      if (!req->has_filter()) return true;
      return (f.isdeleted() || !z.has_deletedat()) && (!f.has_ids() || Has(z.id(), f.ids()));
    });
    return Answer(hits, *req, resp);
  })

  QM_CUSTOMER_CREATE_READ_UPDATE(ZoneVerification, verifications)
  QM_CUSTOMER_CALL(ListZoneVerification, false, {
    const auto& f = req->filter();
    auto hits = s.verifications.Select([&](const mtm::ZoneVerification& v) {
      // ids are the verifications' own ids, while zone_data_id picks by the zone version they
      // belong to.
      return Matches(f.has_zone_data_id(), f.zone_data_id(), v.has_zone_data_id(),
                     v.zone_data_id()) &&
             (!f.has_ids() || Has(v.id(), f.ids()));
    });
    return Answer(hits, *req, resp);
  })
};

class SubTaskServer final : public mtm::OperateSubTaskServer::Service, Base {
 public:
  SubTaskServer(Environment& env, std::shared_ptr<Store> s)
      : Base(env, std::move(s), "OperateSubTaskServer") {}

  QM_CUSTOMER_CREATE_READ_UPDATE(SubTask, sub_tasks)
  QM_CUSTOMER_CALL(ListSubTask, false, {
    const auto& f = req->filter();
    auto hits = s.sub_tasks.Select([&](const mtm::SubTask& t) {
      // Type 0 in the filter sets no condition: 1 keeps only tasks of type 1, 0 keeps tasks of
      // every type.
      return Matches(f.has_zoneid(), f.zoneid(), t.has_zoneid(), t.zoneid()) &&
             Matches(f.has_nextversion(), f.nextversion(), t.has_nextversion(), t.nextversion()) &&
             (f.type() == 0 || t.type() == f.type()) && (!f.has_ids() || Has(t.id(), f.ids()));
    });
    return Answer(hits, *req, resp);
  })
};

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> ZoneServices(Environment& env,
                                                         std::shared_ptr<Store> s) {
  // Both servers get the same store pointer, so they work on the same records, and the store lives
  // as long as either of them.
  return {std::make_shared<ZoneServer>(env, s), std::make_shared<SubTaskServer>(env, s)};
}

}  // namespace sandbox::customer
