// The records a fresh environment starts with: two customers, 23 maps (an
// old version, a deleted one, more than a page), six zones with their
// points, segments, edit layouts and sub tasks, and the relations between
// maps and zones. Ids are derived from the environment's name, so every
// start makes the same ones.
#include <openssl/sha.h>

#include <ctime>
#include <stdexcept>

#include "sandbox/services/customer_records.h"

namespace sandbox::customer {

namespace {

using Json = nlohmann::json;

// "2006-01-02 15:04:05.5 +0000 UTC", as the seeds file shows times.
std::string UtcText(const pb::Timestamp& ts) {
  // gmtime_r breaks the seconds down in UTC, so the text does not depend on the machine's time
  // zone.
  time_t t = static_cast<time_t>(ts.seconds());
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = buf;
  // A whole second gets no fraction at all. Otherwise the nanoseconds are padded to nine digits,
  // which keeps leading zeros, and trailing zeros are cut: 250000000 gives ".25", and 5000000
  // becomes "005000000" and then ".005". As nanos is not 0 here, a digit is always left after the
  // cut.
  if (ts.nanos() != 0) {
    char frac[16];
    snprintf(frac, sizeof frac, "%09d", ts.nanos());
    std::string f = frac;
    f.erase(f.find_last_not_of('0') + 1);
    out += "." + f;
  }
  return out + " +0000 UTC";
}

constexpr int64_t kT0 = 1765432100;  // a fixed moment, so listings are stable

// Deterministic id of the n-th seed of a kind in an environment.
Uuid Seed(const std::string& env, const std::string& kind, int n) {
  // Environment, kind and number all go into the hashed text, so the same n in two kinds gives two
  // ids. Changing this text, a kind's word or the order in which numbers are handed out changes
  // the ids of the seeds.
  std::string text = "quillmere-sandbox/" + env + "/customer/" + kind + "/" + std::to_string(n);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  Uuid u;
  // Only the first 16 of the 32 digest bytes are used.
  std::copy(digest, digest + 16, u.bytes.begin());
  // The next two lines set the version to 4 and the variant bits to binary 10, so the result has
  // the form of a random UUID: a byte 6 of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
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
  // A refused seed throws and ends the seeding. Nothing is rolled back, so records added before it
  // stay in the store.
  if (auto st = t.Create(rec); !st.ok()) throw std::logic_error("seed: " + st.error_message());
}

// One row of the zone table. The numbers say how many points, segments and layouts SeedStore
// generates for the zone, and customer counts from 1, so it is reduced by one to index the
// customer ids.
struct ZoneSeed {
  std::string name, building, floor;
  int pois, segs, layouts;
  bool seg_set;
  int customer;  // 1 or 2
};

}  // namespace

// Fills the store and describes the same records in seeds, so a reader of the JSON can tell which
// ids and times to expect. Each zone is built in one pass: its parts are stored first and their
// ids collected in the zone data, which is stored after them. Maps and relations come last because
// they refer to zones by id.
void SeedStore(Store& s, const std::string& env, Json& seeds) {
  std::vector<Uuid> customers = {Seed(env, "customer", 1), Seed(env, "customer", 2)};
  // As a next version, nil marks a current record and the Max id a deleted one. Any other id names
  // the successor.
  const Uuid nil = Uuid::Nil(), gone = Uuid::Max();
  // These counters run on across zones and are never reset, which keeps the ids distinct: zone 1
  // takes points 1 to 3, zone 2 takes 4 and 5.
  int poi_n = 0, seg_n = 0, layout_n = 0, task_n = 0;

  // Zones: 4 is an old version of 5, 6 is deleted.
  std::vector<ZoneSeed> zones = {
      {"大厅一层", "A座", "1", 3, 2, 1, true, 1},  {"Kitchen", "B", "2", 2, 3, 2, false, 1},
      {"Corridor", "C", "1", 1, 0, 0, false, 2},   {"Warehouse", "D", "B1", 0, 2, 0, false, 2},
      {"Warehouse", "D", "B1", 1, 2, 1, false, 2}, {"Old lobby", "A座", "1", 0, 0, 0, false, 1}};
  Json zone_seeds = Json::array();
  std::vector<Uuid> data_ids;
  // The ids are made before the main loop because zone 4 names zone 5 as its next version before
  // zone 5 is built.
  for (size_t k = 0; k < zones.size(); ++k) data_ids.push_back(Seed(env, "zone-data", k + 1));
  // Raw id bytes of zone 4's segments, read again for zone 5. This needs zone 4 to come first in
  // the table and zone 5 to have no more segments than zone 4; both have two.
  std::vector<std::string> zone5_segs;
  for (size_t k = 0; k < zones.size(); ++k) {
    const ZoneSeed& z = zones[k];
    int n = static_cast<int>(k + 1);
    Uuid info_id = Seed(env, "zone-info", n);
    // Zones are created an hour apart. Odd ones carry half a second, so times both with and
    // without a fraction occur.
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
    // Each key gets its own empty array, so a zone without points or layouts shows [] and not
    // null.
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
      // poi_n was already raised for the id above, so the first point gets "101" and zone 2's
      // points get "104" and "105".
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
        // The corners of a 4 by 3 rectangle, moved 5 along x for each segment: the first spans 0
        // to 4, the second 5 to 9, so they never touch. Only the first pair needs its type spelled
        // out, as the list's element type is deduced from it.
        for (auto [x, y] : {std::pair{0.0, 0.0}, {4.0, 0.0}, {4.0, 3.0}, {0.0, 3.0}}) {
          *g.mutable_rectangle()->add_poses() = P(x + 5 * i, y);
        }
        g.set_name("区域" + std::to_string(i + 1));
        g.set_disinfectantmgl(250 * (i + 1));
        // Levels run 1, 2, 3 and start over, so 0 is never used. Zone 2, with three segments, has
        // each of them once.
        g.set_haiclevel(static_cast<task_center::HAICLevelType>(1 + i % 3));
        *g.mutable_createdat() = created;
        Add(s.segs, g);
        if (n == 4) zone5_segs.push_back(g.id().uuid());
      } else {
        // Only the id is taken over and no record is added: both versions of the zone refer to the
        // segment stored with zone 4.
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
    // This has to follow the segment loop, because the set copies the zone's complete list of
    // segment ids.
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
      // A null seg_set leaves the field unset, which differs from setting it to the nil id. A null
      // next makes the task current; otherwise next is the id of the task that replaced it.
      mtm::SubTask t;
      Uuid id = Seed(env, "sub-task", ++task_n);
      *t.mutable_id() = ToPb(id);
      t.set_type(static_cast<task_center::SubTaskDescType>(kind));
      t.set_desc(z.name + " task " + std::to_string(task_n));
      *t.mutable_zoneid() = d.id();
      *t.mutable_createdat() = created;
      *t.mutable_nextversion() = ToPb(next ? *next : nil);
      // The task points at the zone's first segment, and the field stays unset when the zone has
      // none.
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
      // Segment sets are numbered by their zone, so number 99 belongs to no stored set.
      utils::UUID other = ToPb(Seed(env, "seg-set", 99));
      task(2, &other, nullptr);
      // This fourth task of the zone names the first one as its successor, so it is the old
      // version although it is created last.
      task(0, nullptr, &first);
    } else if (n == 5) {
      task(0, nullptr, nullptr);
    }
    // The zone data is complete only here, after points, segments, layouts and the set have added
    // their ids to it.
    Add(s.zone_data, d);

    mtm::ZoneInfo info;
    *info.mutable_id() = ToPb(info_id);
    info.set_name(z.name);
    info.set_building(z.building);
    info.set_floor(z.floor);
    // Each zone uses three object numbers, 3n to 3n + 2: zone 1 has 3, 4 and 5, zone 2 has 6, 7
    // and 8, so no two zones share an object.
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
    // The deletion of zone 6 shows in both records: the zone data has the Max id as next version,
    // the zone info has a deletion time.
    if (n == 6) *info.mutable_deletedat() = At(kT0 + 86400);
    Add(s.zone_info, info);
    j["rotation"] = info.rotation();

    // The verification reuses the zone info's id as its own and points at the zone data
    // separately.
    mtm::ZoneVerification v;
    *v.mutable_id() = ToPb(info_id);
    v.set_source_hostname(n % 2 ? "lobby-01" : "kitchen-02");
    *v.mutable_source_device_id() = ToPb(Seed(env, "device", n % 2 + 1));
    v.set_source_zone_file_path("/opt/fernhold/data/resource/map//" + data_ids[k].String() + "/");
    // The fixed part has 31 characters, so a one-digit zone number fills it up to the 32 of an MD5
    // in hex. A tenth zone would make it too long.
    v.set_map_pbstream_md5("5d41402abc4b2a76b9719d911017c59" + std::to_string(n));
    v.set_usemap_pgm_md5("7d793037a0760186574b0282f2f435e" + std::to_string(n));
    *v.mutable_zone_data_id() = d.id();
    Add(s.verifications, v);
    zone_seeds.push_back(j);
  }

  // Maps: 1 is the old version of 2, 3 is deleted, 4..23 are current; more
  // than one page.
  Json map_seeds = Json::array();
  // Made ahead of the loop because map 1 names map 2 as its next version.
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
  // Map and zone are the numbers used in the comments, counted from 1. The relation holds the id
  // of the zone data, not of the zone info, so it is tied to one version of a zone.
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

  // Two plain strings in braces become a JSON array; the library makes an object only when each
  // element is itself a pair starting with a string.
  seeds["customers"] = {customers[0].String(), customers[1].String()};
  seeds["maps"] = map_seeds;
  seeds["zones"] = zone_seeds;
}

}  // namespace sandbox::customer
