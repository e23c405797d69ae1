// The customer API server of one environment: maps and their zone relations,
// zones (zone data, zone info, verification), points of interest, segments,
// edit layouts and sub tasks.
//
// Every record kind has create, read, update and list calls. Creates refuse
// an id already stored and fill an absent creation time and an absent next
// version (nil: the current version). Updates replace the stored record, or
// only the fields the field mask names (by field name or its snake_case
// form). Reads of unknown ids answer NotFound. Lists filter as the requests
// ask and page with offset and limit; page_info carries the next offset
// while more records remain.
//
// The records live in the state folder (customer/<ENV>.json), so a restarted
// sandbox keeps them; a fresh one seeds each environment with the same
// customers, maps and zones under ids of its own.
#include <google/protobuf/util/json_util.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "manage_task_map/manage_task_map.grpc.pb.h"
#include "sandbox/services/entity_store.h"
#include "sandbox/services/services.h"
#include "sandbox/services/wire.h"

namespace sandbox {

namespace {

namespace mtm = manage_task_map;
namespace pb = google::protobuf;
using robotlibs::Uuid;
using Json = nlohmann::json;


std::string Text(const std::string& bytes) {
  if (bytes.size() != 16) return "<invalid id>";
  Uuid u;
  std::copy(bytes.begin(), bytes.end(), u.bytes.begin());
  return u.String();
}

std::string Text(const utils::UUID& id) { return Text(id.uuid()); }

pb::Timestamp At(int64_t seconds, int32_t nanos = 0) {
  pb::Timestamp ts;
  ts.set_seconds(seconds);
  ts.set_nanos(nanos);
  return ts;
}

pb::Timestamp Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return At(ns / 1000000000, static_cast<int32_t>(ns % 1000000000));
}

// "2006-01-02 15:04:05.5 +0000 UTC", as the seeds file shows times.
std::string UtcText(const pb::Timestamp& ts) {
  time_t t = static_cast<time_t>(ts.seconds());
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = buf;
  if (ts.nanos() != 0) {
    char frac[16];
    snprintf(frac, sizeof frac, "%09d", ts.nanos());
    std::string f = frac;
    f.erase(f.find_last_not_of('0') + 1);
    out += "." + f;
  }
  return out + " +0000 UTC";
}

grpc::Status Invalid(const std::string& msg) {
  return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, msg);
}

// Reflection over the records: the first of the named fields it has.
const pb::FieldDescriptor* Field(const pb::Message& m, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (auto* f = m.GetDescriptor()->FindFieldByName(n)) return f;
  }
  return nullptr;
}

std::string Snake(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0 && name[i - 1] != '_') out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

void FillDefaults(pb::Message& rec) {
  const pb::Reflection* r = rec.GetReflection();
  if (auto* f = Field(rec, {"CreatedAt", "created_at"}); f && !r->HasField(rec, f)) {
    r->MutableMessage(&rec, f)->CopyFrom(Now());
  }
  if (auto* f = Field(rec, {"NextVersion"}); f && !r->HasField(rec, f)) {
    r->MutableMessage(&rec, f)->CopyFrom(ToPb(Uuid::Nil()));
  }
}

// rec becomes payload, or takes the fields mask names from it (by field
// name or its snake_case form). A bad mask changes nothing.
grpc::Status ApplyMask(const pb::Message& payload, const pb::FieldMask& mask, pb::Message& rec) {
  if (mask.paths().empty()) {
    rec.CopyFrom(payload);
    return grpc::Status::OK;
  }
  std::vector<const pb::FieldDescriptor*> fields;
  const pb::Descriptor* d = payload.GetDescriptor();
  for (const auto& path : mask.paths()) {
    const pb::FieldDescriptor* hit = nullptr;
    for (int i = 0; i < d->field_count() && !hit; ++i) {
      const auto* f = d->field(i);
      if (f->name() == path || Snake(f->name()) == path) hit = f;
    }
    if (!hit) return Invalid("unknown field mask path \"" + path + "\"");
    fields.push_back(hit);
  }
  for (const auto* f : fields) {
    std::unique_ptr<pb::Message> one(payload.New());
    one->CopyFrom(payload);
    std::vector<const pb::FieldDescriptor*> all;
    one->GetReflection()->ListFields(*one, &all);
    for (const auto* g : all) {
      if (g != f) one->GetReflection()->ClearField(one.get(), g);
    }
    rec.GetReflection()->ClearField(&rec, f);
    rec.MergeFrom(*one);
  }
  return grpc::Status::OK;
}

// Cuts every id in the message to 15 bytes (the corrupt_ids fault).
void CorruptIds(pb::Message& m) {
  if (m.GetDescriptor() == utils::UUID::descriptor()) {
    auto& id = static_cast<utils::UUID&>(m);
    if (!id.uuid().empty()) id.set_uuid(id.uuid().substr(0, 15));
    return;
  }
  const pb::Reflection* r = m.GetReflection();
  std::vector<const pb::FieldDescriptor*> fields;
  r->ListFields(m, &fields);
  for (auto* f : fields) {
    if (f->cpp_type() != pb::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int i = 0; i < r->FieldSize(m, f); ++i) CorruptIds(*r->MutableRepeatedMessage(&m, f, i));
    } else {
      CorruptIds(*r->MutableMessage(&m, f));
    }
  }
}

bool Has(const utils::UUID& id, const utils::UUIDs& list) {
  for (const auto& x : list.uuids()) {
    if (x.uuid() == id.uuid()) return true;
  }
  return false;
}

// Every kind of record is keyed by its id. A stored record's id is always
// 16 bytes: creates refuse any other.
template <typename T>
struct Records : EntityStore<T, Uuid> {
  explicit Records(std::string what)
      : EntityStore<T, Uuid>(std::move(what),
                             [](const T& r) { return IdOf(r.id()).value_or(Uuid::Nil()); }) {}
};

// Stores rec; an absent id is made, an absent creation time and next
// version (nil: the current version) are filled.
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
grpc::Status Lookup(Records<T>& t, const utils::UUID& pb, T*& rec) {
  auto id = IdOf(pb);
  if (!id) return Invalid("invalid " + t.what() + " id");
  return t.Get(*id, rec);
}

template <typename T>
grpc::Status Read(Records<T>& t, const utils::UUID& id, T* out) {
  T* rec = nullptr;
  if (auto st = Lookup(t, id, rec); !st.ok()) return st;
  *out = *rec;
  return grpc::Status::OK;
}

// Replaces the stored record, or only the fields the mask names.
template <typename T>
grpc::Status Update(Records<T>& t, const T& payload, const pb::FieldMask& mask, T* out) {
  T* rec = nullptr;
  if (auto st = Lookup(t, payload.id(), rec); !st.ok()) return st;
  if (auto st = ApplyMask(payload, mask, *rec); !st.ok()) return st;
  *out = *rec;
  return grpc::Status::OK;
}

// Offset and limit of a list request; page_info while more remain.
template <typename T, typename Resp>
void PageInto(const std::vector<const T*>& matched, const collection_op::Pagination* paging,
              pb::RepeatedPtrField<T>* results, Resp* resp) {
  auto page = OffsetPage(matched, paging ? paging->offset() : 0, paging ? paging->limit() : 0);
  for (const T* r : page.items) *results->Add() = *r;
  if (page.next) {
    resp->mutable_page_info()->set_offset(static_cast<int32_t>(*page.next));
    resp->mutable_page_info()->set_size(static_cast<int32_t>(page.items.size()));
  }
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

// A filter id matches when it is absent or equal.
bool Matches(bool has, const utils::UUID& want, bool rec_has, const utils::UUID& got) {
  if (!has) return true;
  return rec_has && got.uuid() == want.uuid();
}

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

  void Save() {
    Json doc = Json::object();
    Each([&](const char* key, auto& table) {
      Json rows = Json::array();
      for (const auto& r : table.List()) {
        std::string text;
        (void)pb::util::MessageToJsonString(r, &text);
        rows.push_back(Json::parse(text));
      }
      doc[key] = rows;
    });
    std::string tmp = path + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << doc.dump() << "\n";
    }
    std::filesystem::rename(tmp, path);
  }

  bool Load() {
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    Json doc = Json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    bool ok = true;
    Each([&](const char* key, auto& table) {
      table.Clear();
      for (const auto& row : doc.value(key, Json::array())) {
        typename std::decay_t<decltype(table.List())>::value_type rec;
        ok = ok && pb::util::JsonStringToMessage(row.dump(), &rec).ok() && table.Create(rec).ok();
      }
    });
    return ok;
  }
};

// Runs one call: records it, applies scripted faults, and keeps the store
// on disk after a change.
class Base {
 public:
  Base(Environment& env, std::shared_ptr<Store> store, const char* service)
      : env_(env), store_(std::move(store)), prefix_(std::string("/manage_task_map.") + service + "/") {}

 protected:
  template <typename Req, typename Resp, typename F>
  grpc::Status Serve(grpc::ServerContext* ctx, const char* method, const Req* req, Resp* resp,
                     bool changes, F body) {
    std::optional<Fault> fault;
    if (auto st = env_.Begin(ctx, prefix_ + method, req, false, nullptr, &fault); !st.ok()) {
      return st;
    }
    std::lock_guard<std::mutex> lock(store_->mu);
    grpc::Status st = body(*store_);
    if (!st.ok()) return st;
    if (changes) store_->Save();
    if (fault && fault->corrupt_ids) CorruptIds(*resp);
    return st;
  }

  Environment& env_;
  std::shared_ptr<Store> store_;
  std::string prefix_;
};

#define SERVE(Method, changes, body)                                                     \
  grpc::Status Method(grpc::ServerContext* ctx, const mtm::Method##Req* req,             \
                      mtm::Method##Resp* resp) override {                                \
    return Serve(ctx, #Method, req, resp, changes, [&](Store& s) -> grpc::Status body); \
  }

class MapServer final : public mtm::OperateMapServer::Service, Base {
 public:
  MapServer(Environment& env, std::shared_ptr<Store> s) : Base(env, std::move(s), "OperateMapServer") {}

  SERVE(CreateMap, true, { return Create(s.maps, req->payload(), resp->mutable_result()); })
  SERVE(ReadMapById, false, { return Read(s.maps, req->id(), resp->mutable_result()); })
  SERVE(UpdateMap, true, {
    return Update(s.maps, req->payload(), req->gerogeri_gegege(), resp->mutable_result());
  })
  SERVE(ListMap, false, {
    const auto& f = req->filter();
    auto hits = s.maps.Select([&](const mtm::MapData& m) {
      return Matches(f.has_nextversion(), f.nextversion(), m.has_nextversion(), m.nextversion()) &&
             Matches(f.has_customerid(), f.customerid(), m.has_customerid(), m.customerid());
    });
    PageInto(hits, req->has_paging() ? &req->paging() : nullptr, resp->mutable_results(), resp);
    return grpc::Status::OK;
  })
  SERVE(CreateMapZoneRelation, true, {
    const auto& p = req->payload();
    if (auto map = IdOf(p.map_id()); !map || !s.maps.Find(*map)) {
      return grpc::Status(grpc::StatusCode::NOT_FOUND, "map " + Text(p.map_id()) + " not found");
    }
    return Create(s.relations, p, resp->mutable_result());
  })
  SERVE(ReadMapZoneRelationById, false, {
    return Read(s.relations, req->id(), resp->mutable_result());
  })
  SERVE(UpdateMapZoneRelation, true, {
    return Update(s.relations, req->payload(), req->gerogeri_gegege(), resp->mutable_result());
  })
  SERVE(ListMapZoneRelation, false, {
    const auto& f = req->filter();
    auto hits = s.relations.Select([&](const mtm::MapZoneRelation& r) {
      return Matches(f.has_mapid(), f.mapid(), r.has_map_id(), r.map_id()) &&
             Matches(f.has_zoneid(), f.zoneid(), r.has_zone_id(), r.zone_id()) &&
             (!req->has_filter() || r.has_deletedat() == f.isdeleted());
    });
    PageInto(hits, req->has_paging() ? &req->paging() : nullptr, resp->mutable_results(), resp);
    return grpc::Status::OK;
  })
};

class ZoneServer final : public mtm::OperateZoneServer::Service, Base {
 public:
  ZoneServer(Environment& env, std::shared_ptr<Store> s) : Base(env, std::move(s), "OperateZoneServer") {}

  SERVE(CreateZoneData, true, { return Create(s.zone_data, req->payload(), resp->mutable_result()); })
  SERVE(ReadZoneDataById, false, { return Read(s.zone_data, req->id(), resp->mutable_result()); })
  SERVE(UpdateZoneData, true, {
    return Update(s.zone_data, req->payload(), req->gerogeri_gegege(), resp->mutable_result());
  })
  SERVE(ListZoneData, false, {
    const auto& f = req->filter();
    auto hits = s.zone_data.Select([&](const mtm::ZoneData& z) {
      return Matches(f.has_nextversion(), f.nextversion(), z.has_nextversion(), z.nextversion()) &&
             Matches(f.has_customerid(), f.customerid(), z.has_customerid(), z.customerid()) &&
             Matches(f.has_zonenativeid(), f.zonenativeid(), z.has_zonenativeid(),
                     z.zonenativeid()) &&
             (!f.has_ids() || Has(z.id(), f.ids()));
    });
    PageInto(hits, req->has_paging() ? &req->paging() : nullptr, resp->mutable_results(), resp);
    return grpc::Status::OK;
  })
  SERVE(CreateZoneInfo, true, { return Create(s.zone_info, req->payload(), resp->mutable_result()); })
  SERVE(ReadZoneInfoById, false, { return Read(s.zone_info, req->id(), resp->mutable_result()); })
  SERVE(UpdateZoneInfo, true, {
    return Update(s.zone_info, req->payload(), req->gerogeri_gegege(), resp->mutable_result());
  })
  SERVE(ListZoneInfo, false, {
    const auto& f = req->filter();
    auto hits = s.zone_info.Select([&](const mtm::ZoneInfo& z) {
      if (!req->has_filter()) return true;
      return (f.isdeleted() || !z.has_deletedat()) && (!f.has_ids() || Has(z.id(), f.ids()));
    });
    PageInto(hits, req->has_paging() ? &req->paging() : nullptr, resp->mutable_results(), resp);
    return grpc::Status::OK;
  })
  SERVE(CreateZoneVerification, true, {
    return Create(s.verifications, req->payload(), resp->mutable_result());
  })
  SERVE(ReadZoneVerificationById, false, {
    return Read(s.verifications, req->id(), resp->mutable_result());
  })
  SERVE(UpdateZoneVerification, true, {
    return Update(s.verifications, req->payload(), req->gerogeri_gegege(), resp->mutable_result());
  })
  SERVE(ListZoneVerification, false, {
    const auto& f = req->filter();
    auto hits = s.verifications.Select([&](const mtm::ZoneVerification& v) {
      return Matches(f.has_zone_data_id(), f.zone_data_id(), v.has_zone_data_id(),
                     v.zone_data_id()) &&
             (!f.has_ids() || Has(v.id(), f.ids()));
    });
    PageInto(hits, req->has_paging() ? &req->paging() : nullptr, resp->mutable_results(), resp);
    return grpc::Status::OK;
  })
};

// Points of interest, segments and edit layouts: listed by id.
#define PART_SERVER(Class, Svc, Kind, Table)                                             \
  class Class final : public mtm::Svc::Service, Base {                                   \
   public:                                                                                   \
    Class(Environment& env, std::shared_ptr<Store> s) : Base(env, std::move(s), #Svc) {} \
    SERVE(Create##Kind, true,                                                                \
          { return Create(s.Table, req->payload(), resp->mutable_result()); })               \
    SERVE(Read##Kind##ById, false, { return Read(s.Table, req->id(), resp->mutable_result()); }) \
    SERVE(Update##Kind, true, {                                                              \
      return Update(s.Table, req->payload(), req->gerogeri_gegege(), resp->mutable_result());  \
    })                                                                                       \
    SERVE(List##Kind, false, {                                                               \
      const auto& f = req->filter();                                                         \
      auto hits = f.has_ids() ? ByIds(s.Table, f.ids())                                      \
                              : All(s.Table);                                             \
      PageInto(hits, req->has_paging() ? &req->paging() : nullptr, resp->mutable_results(), resp); \
      return grpc::Status::OK;                                                               \
    })                                                                                       \
  };

PART_SERVER(PoiServer, OperatePoiServer, Poi, pois)
PART_SERVER(SegServer, OperateSegServer, Seg, segs)
PART_SERVER(EditLayoutServer, OperateEditLayoutServer, EditLayout, layouts)

class SubTaskServer final : public mtm::OperateSubTaskServer::Service, Base {
 public:
  SubTaskServer(Environment& env, std::shared_ptr<Store> s)
      : Base(env, std::move(s), "OperateSubTaskServer") {}

  SERVE(CreateSubTask, true, { return Create(s.sub_tasks, req->payload(), resp->mutable_result()); })
  SERVE(ReadSubTaskById, false, { return Read(s.sub_tasks, req->id(), resp->mutable_result()); })
  SERVE(UpdateSubTask, true, {
    return Update(s.sub_tasks, req->payload(), req->gerogeri_gegege(), resp->mutable_result());
  })
  SERVE(ListSubTask, false, {
    const auto& f = req->filter();
    auto hits = s.sub_tasks.Select([&](const mtm::SubTask& t) {
      return Matches(f.has_zoneid(), f.zoneid(), t.has_zoneid(), t.zoneid()) &&
             Matches(f.has_nextversion(), f.nextversion(), t.has_nextversion(), t.nextversion()) &&
             (f.type() == 0 || t.type() == f.type()) && (!f.has_ids() || Has(t.id(), f.ids()));
    });
    PageInto(hits, req->has_paging() ? &req->paging() : nullptr, resp->mutable_results(), resp);
    return grpc::Status::OK;
  })
};

// Seeds --------------------------------------------------------------------

constexpr int64_t kT0 = 1765432100;  // a fixed moment, so listings are stable

// Deterministic id of the n-th seed of a kind in an environment.
Uuid Seed(const std::string& env, const std::string& kind, int n) {
  std::string text = "quillmere-sandbox/" + env + "/customer/" + kind + "/" + std::to_string(n);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  Uuid u;
  std::copy(digest, digest + 16, u.bytes.begin());
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

pose::Pose P(double x, double y, double yaw = 0) {
  pose::Pose p;
  p.set_x(x);
  p.set_y(y);
  p.set_yaw(yaw);
  return p;
}

// Seeds are stored as they are, ids and times included.
template <typename T>
void Add(Records<T>& t, const T& rec) {
  if (auto st = t.Create(rec); !st.ok()) throw std::logic_error("seed: " + st.error_message());
}

struct ZoneSeed {
  std::string name, building, floor;
  int pois, segs, layouts;
  bool seg_set;
  int customer;  // 1 or 2
};

void SeedStore(Store& s, const std::string& env, Json& seeds) {
  std::vector<Uuid> customers = {Seed(env, "customer", 1), Seed(env, "customer", 2)};
  const Uuid nil = Uuid::Nil(), gone = Uuid::Max();
  int poi_n = 0, seg_n = 0, layout_n = 0, task_n = 0;

  // Zones: 4 is an old version of 5, 6 is deleted.
  std::vector<ZoneSeed> zones = {
      {"大厅一层", "A座", "1", 3, 2, 1, true, 1},   {"Kitchen", "B", "2", 2, 3, 2, false, 1},
      {"Corridor", "C", "1", 1, 0, 0, false, 2},   {"Warehouse", "D", "B1", 0, 2, 0, false, 2},
      {"Warehouse", "D", "B1", 1, 2, 1, false, 2}, {"Old lobby", "A座", "1", 0, 0, 0, false, 1}};
  Json zone_seeds = Json::array();
  std::vector<Uuid> data_ids;
  for (size_t k = 0; k < zones.size(); ++k) data_ids.push_back(Seed(env, "zone-data", k + 1));
  std::vector<std::string> zone5_segs;
  for (size_t k = 0; k < zones.size(); ++k) {
    const ZoneSeed& z = zones[k];
    int n = static_cast<int>(k + 1);
    Uuid info_id = Seed(env, "zone-info", n);
    pb::Timestamp created = At(kT0 + 3600 * n, n % 2 ? 500000000 : 0);
    mtm::ZoneData d;
    *d.mutable_id() = ToPb(data_ids[k]);
    *d.mutable_createdat() = created;
    *d.mutable_zonenativeid() = ToPb(info_id);
    *d.mutable_customerid() = ToPb(customers[z.customer - 1]);
    *d.mutable_nextversion() = ToPb(n == 4 ? data_ids[4] : n == 6 ? gone : nil);
    Json j;
    j["data_id"] = data_ids[k].String();
    j["info_id"] = info_id.String();
    j["name"] = z.name;
    j["building"] = z.building;
    j["floor"] = z.floor;
    j["created_at"] = UtcText(created);
    j["customer_id"] = customers[z.customer - 1].String();
    j["next_version"] = Text(d.nextversion());
    j["poi_ids"] = j["seg_ids"] = j["layout_ids"] = j["sub_tasks"] = Json::array();

    for (int i = 0; i < z.pois; ++i) {
      mtm::PointOfInterest p;
      Uuid id = Seed(env, "poi", ++poi_n);
      *p.mutable_id() = ToPb(id);
      p.set_type(static_cast<mtm::PoiType>(i % 4));
      p.set_name(z.name + " point " + std::to_string(i + 1));
      *p.mutable_start_point() = P(1.5 * i, 2.0, 0.5);
      *p.mutable_end_point() = P(1.5 * i + 1, 2.0, 0.5);
      *p.mutable_created_at() = created;
      p.set_bs_id(std::to_string(100 + poi_n));
      Add(s.pois, p);
      *d.mutable_poiids()->add_uuids() = p.id();
      j["poi_ids"].push_back(id.String());
    }
    for (int i = 0; i < z.segs; ++i) {
      // The newer warehouse version keeps the segments of the old one.
      std::string key = n == 5 ? zone5_segs[i] : "";
      mtm::Seg g;
      Uuid id;
      if (key.empty()) {
        id = Seed(env, "seg", ++seg_n);
        *g.mutable_id() = ToPb(id);
        for (auto [x, y] : {std::pair{0.0, 0.0}, {4.0, 0.0}, {4.0, 3.0}, {0.0, 3.0}}) {
          *g.mutable_rectangle()->add_poses() = P(x + 5 * i, y);
        }
        g.set_name("区域" + std::to_string(i + 1));
        g.set_disinfectantmgl(250 * (i + 1));
        g.set_haiclevel(static_cast<task_center::HAICLevelType>(1 + i % 3));
        *g.mutable_createdat() = created;
        Add(s.segs, g);
        if (n == 4) zone5_segs.push_back(g.id().uuid());
      } else {
        g.mutable_id()->set_uuid(key);
        std::copy(key.begin(), key.end(), id.bytes.begin());
      }
      *d.mutable_segids()->add_uuids() = g.id();
      j["seg_ids"].push_back(id.String());
    }
    for (int i = 0; i < z.layouts; ++i) {
      mtm::EditLayouts e;
      Uuid id = Seed(env, "layout", ++layout_n);
      *e.mutable_id() = ToPb(id);
      e.set_order(i);
      e.set_type(i % 2 ? mtm::narrowCorridor : mtm::forbidden);
      e.set_desc_type(i % 2 ? mtm::block : mtm::virtualWall);
      *e.mutable_start_point() = P(0.5, 0.5);
      *e.mutable_end_point() = P(3.5, 0.5);
      e.set_radius(0.25f);
      e.set_name("layout " + std::to_string(i + 1));
      *e.mutable_createdat() = created;
      Add(s.layouts, e);
      *d.mutable_editlayoutids()->add_uuids() = e.id();
      j["layout_ids"].push_back(id.String());
    }
    if (z.seg_set) {
      mtm::SegSet set;
      *set.mutable_id() = ToPb(Seed(env, "seg-set", n));
      set.set_name("分区1");
      *set.mutable_segids() = d.segids();
      *d.mutable_segsets()->add_segsets() = set;
      j["seg_set_id"] = Text(set.id());
    }

    // Sub tasks: zone 1's name its segment set; zone 2's have none, the nil
    // id, another set's id, and an old version; zone 5's one has none.
    auto task = [&](int kind, const utils::UUID* seg_set, const Uuid* next) {
      mtm::SubTask t;
      Uuid id = Seed(env, "sub-task", ++task_n);
      *t.mutable_id() = ToPb(id);
      t.set_type(static_cast<task_center::SubTaskDescType>(kind));
      t.set_desc(z.name + " task " + std::to_string(task_n));
      *t.mutable_zoneid() = d.id();
      *t.mutable_createdat() = created;
      *t.mutable_nextversion() = ToPb(next ? *next : nil);
      if (d.segids().uuids_size() > 0) *t.mutable_segid() = d.segids().uuids(0);
      if (seg_set) *t.mutable_segsetid() = *seg_set;
      Add(s.sub_tasks, t);
      Json tj;
      tj["id"] = id.String();
      tj["seg_set_id"] = seg_set ? Text(*seg_set) : "";
      tj["current"] = next == nullptr;
      j["sub_tasks"].push_back(tj);
      return id;
    };
    if (n == 1) {
      task(0, &d.segsets().segsets(0).id(), nullptr);
      task(1, &d.segsets().segsets(0).id(), nullptr);
    } else if (n == 2) {
      Uuid first = task(0, nullptr, nullptr);
      utils::UUID zero = ToPb(nil);
      task(1, &zero, nullptr);
      utils::UUID other = ToPb(Seed(env, "seg-set", 99));
      task(2, &other, nullptr);
      task(0, nullptr, &first);
    } else if (n == 5) {
      task(0, nullptr, nullptr);
    }
    Add(s.zone_data, d);

    mtm::ZoneInfo info;
    *info.mutable_id() = ToPb(info_id);
    info.set_name(z.name);
    info.set_building(z.building);
    info.set_floor(z.floor);
    info.set_originaladdr(Seed(env, "object", 3 * n).String());
    info.set_inuseaddr(info.originaladdr());
    info.set_pbstreamaddr(Seed(env, "object", 3 * n + 1).String());
    info.set_mapyamladdr(Seed(env, "object", 3 * n + 2).String());
    info.set_resolution(0.05f);
    info.set_origin("[-12.5,-8.25,0]");
    info.set_occupiedthresh(65);
    info.set_freethresh(25);
    info.set_rotation(n == 2 ? 90.0f : 0.0f);
    *info.mutable_createdat() = created;
    *info.mutable_customerid() = d.customerid();
    if (n == 6) *info.mutable_deletedat() = At(kT0 + 86400);
    Add(s.zone_info, info);
    j["rotation"] = info.rotation();

    mtm::ZoneVerification v;
    *v.mutable_id() = ToPb(info_id);
    v.set_source_hostname(n % 2 ? "lobby-01" : "kitchen-02");
    *v.mutable_source_device_id() = ToPb(Seed(env, "device", n % 2 + 1));
    v.set_source_zone_file_path("/opt/fernhold/data/resource/map//" + data_ids[k].String() + "/");
    v.set_map_pbstream_md5("5d41402abc4b2a76b9719d911017c59" + std::to_string(n));
    v.set_usemap_pgm_md5("7d793037a0760186574b0282f2f435e" + std::to_string(n));
    *v.mutable_zone_data_id() = d.id();
    Add(s.verifications, v);
    zone_seeds.push_back(j);
  }

  // Maps: 1 is the old version of 2, 3 is deleted, 4..23 are current; more
  // than one page.
  Json map_seeds = Json::array();
  std::vector<Uuid> map_ids;
  for (int n = 1; n <= 23; ++n) map_ids.push_back(Seed(env, "map", n));
  for (int n = 1; n <= 23; ++n) {
    mtm::MapData m;
    *m.mutable_id() = ToPb(map_ids[n - 1]);
    m.set_name(n <= 2 ? "Headquarters" : n == 3 ? "Retired site" : "Site " + std::to_string(n));
    *m.mutable_createdat() = At(kT0 + 600 * n, n == 2 ? 250000000 : 0);
    *m.mutable_nextversion() = ToPb(n == 1 ? map_ids[1] : n == 3 ? gone : nil);
    *m.mutable_customerid() = ToPb(customers[n % 2]);
    Add(s.maps, m);
    Json j;
    j["id"] = map_ids[n - 1].String();
    j["name"] = m.name();
    j["created_at"] = UtcText(m.createdat());
    j["next_version"] = Text(m.nextversion());
    j["customer_id"] = Text(m.customerid());
    map_seeds.push_back(j);
  }
  // Relations: map 1 (old) and map 2 (its successor) each have zones 1-3;
  // map 2 also has a deleted one to zone 6; map 4 has zone 5.
  int rel_n = 0;
  auto relate = [&](int map, int zone, bool deleted) {
    mtm::MapZoneRelation r;
    *r.mutable_id() = ToPb(Seed(env, "relation", ++rel_n));
    *r.mutable_map_id() = ToPb(map_ids[map - 1]);
    *r.mutable_zone_id() = ToPb(data_ids[zone - 1]);
    if (deleted) *r.mutable_deletedat() = At(kT0 + 7200);
    Add(s.relations, r);
  };
  for (int z : {1, 2, 3}) relate(1, z, false);
  for (int z : {1, 2, 3}) relate(2, z, false);
  relate(2, 6, true);
  relate(4, 5, false);

  seeds["customers"] = {customers[0].String(), customers[1].String()};
  seeds["maps"] = map_seeds;
  seeds["zones"] = zone_seeds;
}

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> CustomerServices(Environment& env,
                                                             const std::string& state_dir,
                                                             nlohmann::json& seeds) {
  auto store = std::make_shared<Store>();
  std::filesystem::create_directories(state_dir + "/customer");
  store->path = state_dir + "/customer/" + env.name() + ".json";
  // The seeds are described even when the records come from an earlier run.
  Store described;
  SeedStore(described, env.name(), seeds);
  if (!store->Load()) {
    store->Each([](const char*, auto& table) { table.Clear(); });
    Json unused;
    SeedStore(*store, env.name(), unused);
    store->Save();
  }
  return {std::make_shared<MapServer>(env, store), std::make_shared<ZoneServer>(env, store),
          std::make_shared<PoiServer>(env, store), std::make_shared<SegServer>(env, store),
          std::make_shared<EditLayoutServer>(env, store), std::make_shared<SubTaskServer>(env, store)};
}

}  // namespace sandbox
