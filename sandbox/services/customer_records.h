// The records of the customer API server of one environment and the rules
// every record kind follows, shared by its services (customer_maps.cpp,
// customer_zones.cpp, customer_parts.cpp).
//
// Every record kind has create, read, update and list calls. Creates refuse
// an id already stored and fill an absent creation time and an absent next
// version (nil: the current version). Updates replace the stored record, or
// only the fields the field mask names (by field name or its snake_case
// form). Reads of unknown ids answer NotFound. Lists filter as the requests
// ask and page with offset and limit; page_info carries the next offset
// while more records remain.
#pragma once

#include <google/protobuf/field_mask.pb.h>
#include <grpcpp/grpcpp.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "manage_task_map/manage_task_map.grpc.pb.h"
#include "sandbox/platform.h"
#include "sandbox/services/entity_store.h"
#include "sandbox/services/wire.h"

namespace sandbox::customer {

namespace mtm = manage_task_map;
namespace pb = google::protobuf;
using robotlibs::Uuid;

// An id as messages show it.
inline std::string Text(const utils::UUID& id) {
  auto u = IdOf(id);
  return u ? u->String() : "<invalid id>";
}

// Fills an absent creation time and next version.
void FillDefaults(pb::Message& rec);

// rec becomes payload, or takes the fields mask names from it (by field
// name or its snake_case form). A bad mask changes nothing.
grpc::Status ApplyMask(const pb::Message& payload, const pb::FieldMask& mask, pb::Message& rec);

// Cuts every id in the message to 15 bytes (the corrupt_ids fault).
void CorruptIds(pb::Message& m);

bool Has(const utils::UUID& id, const utils::UUIDs& list);

// A filter id matches when it is absent or equal.
bool Matches(bool has, const utils::UUID& want, bool rec_has, const utils::UUID& got);

// One kind of record, keyed by its id. A stored record's id is always 16
// bytes: creates refuse any other.
template <typename T>
struct Records : EntityStore<T, Uuid> {
  explicit Records(std::string what)
      : EntityStore<T, Uuid>(std::move(what),
                             [](const T& r) { return IdOf(r.id()).value_or(Uuid::Nil()); }) {}
};

// Stores rec; an absent id is made.
template <typename T>
grpc::Status Create(Records<T>& t, T rec, T* out) {
  if (rec.id().uuid().empty()) *rec.mutable_id() = ToPb(robotlibs::NewRandomUuid());
  if (!IdOf(rec.id())) return Invalid("invalid " + t.what() + " id");
  FillDefaults(rec);
  T* stored = nullptr;
  if (auto st = t.Create(std::move(rec), &stored); !st.ok()) return st;
  *out = *stored;
  return grpc::Status::OK;
}

template <typename T>
grpc::Status Read(Records<T>& t, const utils::UUID& id, T* out) {
  T* rec = nullptr;
  if (auto st = GetById(t, id, rec); !st.ok()) return st;
  *out = *rec;
  return grpc::Status::OK;
}

template <typename T>
grpc::Status Update(Records<T>& t, const T& payload, const pb::FieldMask& mask, T* out) {
  T* rec = nullptr;
  if (auto st = GetById(t, payload.id(), rec); !st.ok()) return st;
  if (auto st = ApplyMask(payload, mask, *rec); !st.ok()) return st;
  *out = *rec;
  return grpc::Status::OK;
}

// The page of matched records a list request asks for (offset and limit),
// with page_info while more remain.
template <typename T, typename Req, typename Resp>
grpc::Status Answer(const std::vector<const T*>& matched, const Req& req, Resp* resp) {
  auto page = OffsetPage(matched, req.has_paging() ? req.paging().offset() : 0,
                         req.has_paging() ? req.paging().limit() : 0);
  for (const T* r : page.items) *resp->add_results() = *r;
  if (page.next) {
    resp->mutable_page_info()->set_offset(static_cast<int32_t>(*page.next));
    resp->mutable_page_info()->set_size(static_cast<int32_t>(page.items.size()));
  }
  return grpc::Status::OK;
}

// The records with the listed ids, in the order of the list.
template <typename T>
std::vector<const T*> ByIds(const Records<T>& t, const utils::UUIDs& ids) {
  std::vector<Uuid> keys;
  for (const auto& pb : ids.uuids()) {
    if (auto id = IdOf(pb)) keys.push_back(*id);
  }
  return t.ByKeys(keys);
}

template <typename T>
std::vector<const T*> All(const Records<T>& t) {
  return t.Select([](const T&) { return true; });
}

// Every record of one environment; kept in a file so that a restarted
// sandbox has them again.
struct Store {
  std::mutex mu;
  std::string path;
  Records<mtm::MapData> maps{"map"};
  Records<mtm::MapZoneRelation> relations{"map zone relation"};
  Records<mtm::ZoneData> zone_data{"zone data"};
  Records<mtm::ZoneInfo> zone_info{"zone info"};
  Records<mtm::ZoneVerification> verifications{"zone verification"};
  Records<mtm::PointOfInterest> pois{"poi"};
  Records<mtm::Seg> segs{"seg"};
  Records<mtm::EditLayouts> layouts{"edit layout"};
  Records<mtm::SubTask> sub_tasks{"sub task"};

  template <typename F>
  void Each(F f) {
    f("maps", maps);
    f("relations", relations);
    f("zone_data", zone_data);
    f("zone_info", zone_info);
    f("verifications", verifications);
    f("pois", pois);
    f("segs", segs);
    f("layouts", layouts);
    f("sub_tasks", sub_tasks);
  }

  // Rewrites the file; an error names it.
  grpc::Status Save();
  // False when the file is missing or not a whole set of records.
  bool Load();
};

// Fills a fresh store with the records every environment starts with
// (under ids of its own); seeds gets their description.
void SeedStore(Store& s, const std::string& env, nlohmann::json& seeds);

// Runs one call: records it, applies scripted faults, and keeps the store
// on disk after a change.
class Base {
 public:
  Base(Environment& env, std::shared_ptr<Store> store, const char* service)
      : env_(env),
        store_(std::move(store)),
        prefix_(std::string("/manage_task_map.") + service + "/") {}

 protected:
  template <typename Req, typename Resp, typename F>
  grpc::Status Serve(grpc::ServerContext* ctx, const char* method, const Req* req, Resp* resp,
                     bool changes, F body) {
    auto call = env_.Begin(ctx, prefix_ + method, req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(store_->mu);
    grpc::Status st = body(*store_);
    if (!st.ok()) return st;
    if (changes) {
      if (auto saved = store_->Save(); !saved.ok()) return saved;
    }
    if (call.fault && call.fault->corrupt_ids) CorruptIds(*resp);
    return st;
  }

  Environment& env_;
  std::shared_ptr<Store> store_;
  std::string prefix_;
};

// One call of a service: body runs on the store s, with req and resp.
#define QM_CUSTOMER_CALL(Method, changes, body)                                          \
  grpc::Status Method(grpc::ServerContext* ctx, const mtm::Method##Req* req,             \
                      mtm::Method##Resp* resp) override {                                \
    return Serve(ctx, #Method, req, resp, changes, [&](Store & s) -> grpc::Status body); \
  }

// The read and update calls of a record kind, and its create.
#define QM_CUSTOMER_READ_UPDATE(Kind, records)                                                \
  QM_CUSTOMER_CALL(Read##Kind##ById, false,                                                   \
                   { return Read(s.records, req->id(), resp->mutable_result()); })            \
  QM_CUSTOMER_CALL(Update##Kind, true, {                                                      \
    return Update(s.records, req->payload(), req->gerogeri_gegege(), resp->mutable_result()); \
  })
#define QM_CUSTOMER_CREATE_READ_UPDATE(Kind, records)                                     \
  QM_CUSTOMER_CALL(Create##Kind, true,                                                    \
                   { return Create(s.records, req->payload(), resp->mutable_result()); }) \
  QM_CUSTOMER_READ_UPDATE(Kind, records)

// The services of each part of the API, on one environment's store.
std::vector<std::shared_ptr<grpc::Service>> MapServices(Environment& env, std::shared_ptr<Store> s);
std::vector<std::shared_ptr<grpc::Service>> ZoneServices(Environment& env,
                                                         std::shared_ptr<Store> s);
std::vector<std::shared_ptr<grpc::Service>> PartServices(Environment& env,
                                                         std::shared_ptr<Store> s);

}  // namespace sandbox::customer
