// The parts of a zone the customer API keeps as records of their own:
// points of interest, segments and edit layouts. Each is listed by id.
#include "sandbox/services/customer_records.h"

namespace sandbox::customer {

namespace {

#define QM_CUSTOMER_PART_SERVER(Class, Svc, Kind, records)                                 \
  class Class final : public mtm::Svc::Service, Base {                                     \
   public:                                                                                 \
    Class(Environment& env, std::shared_ptr<Store> s) : Base(env, std::move(s), #Svc) {}   \
    QM_CUSTOMER_CREATE_READ_UPDATE(Kind, records)                                          \
    QM_CUSTOMER_CALL(List##Kind, false, {                                                  \
      const auto& f = req->filter();                                                       \
      return Answer(f.has_ids() ? ByIds(s.records, f.ids()) : All(s.records), *req, resp); \
    })                                                                                     \
  };

QM_CUSTOMER_PART_SERVER(PoiServer, OperatePoiServer, Poi, pois)
QM_CUSTOMER_PART_SERVER(SegServer, OperateSegServer, Seg, segs)
QM_CUSTOMER_PART_SERVER(EditLayoutServer, OperateEditLayoutServer, EditLayout, layouts)

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> PartServices(Environment& env,
                                                         std::shared_ptr<Store> s) {
  return {std::make_shared<PoiServer>(env, s), std::make_shared<SegServer>(env, s),
          std::make_shared<EditLayoutServer>(env, s)};
}

}  // namespace sandbox::customer
