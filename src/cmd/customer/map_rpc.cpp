#include "cmd/customer/map_rpc.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <nlohmann/json.hpp>

#include "cli/connect.h"
#include "cli/customer/clients.h"
#include "cmd/customer/map_files.h"
#include "cmd/customer/map_store.h"
#include "framework/error.h"
#include "framework/gojson.h"
#include "framework/progress.h"
#include "hardware_info/hardware_info.h"
#include "manage_task_map/manage_task_map.grpc.pb.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot-libs/s3/map_uploader.h"
#include "robot-libs/utils/digest.h"
#include "robot-libs/utils/host.h"
#include "robot_api_server/robot_api_server.pb.h"

namespace cmd::customer {

namespace {

namespace mtm = manage_task_map;
using Json = fw::gojson::Json;
using robotlibs::Uuid;
using robotlibs::log::Errorf;
using robotlibs::log::Infof;

constexpr int kErrSaveObject = 101300002;
constexpr int kUploadAttempts = 5;

// The customer API endpoints by environment number: 1 STAGING1, 2 TESTING,
// anything else STAGING0.
cli::Channel CustomerChannel(int env, const fw::IO& io) {
  const char* name = env == 1 ? "STAGING1" : env == 2 ? "TESTING" : "STAGING0";
  return cli::customer::CustomerApiEndpoint(name, io).GetGrpcConnection(io);
}

// The object store of the deployment, built when the first file is stored.
class MapObjects {
 public:
  MapObjects(const robotlibs::Deployment& d, std::ostream* progress) : d_(d), progress_(progress) {}
  // Stores the file under a new key and returns the key; a failure is logged.
  std::string Store(MapFile& f, const char* name) {
    if (!config_) config_ = robotlibs::s3::NewConfig(d_);
    std::string key = robotlibs::NewRandomUuid().String();
    try {
      robotlibs::s3::MultipartUploadObject(*config_, key, f.fd.get(), f.size, progress_,
                                           std::string("uploading ") + name);
    } catch (const fw::Error& e) {
      Errorf("ErrorCode: %d, [SyncCloudMap] save obj file error,err is %s", kErrSaveObject,
             e.message());
    }
    return key;
  }

 private:
  const robotlibs::Deployment& d_;
  std::ostream* progress_;
  std::optional<robotlibs::s3::MapObjectConfig> config_;
};

// Opens one of the map's files; logs and gives nothing when it cannot.
std::optional<MapFile> OpenMapFile(const std::string& root, const std::string& map,
                                   const char* file) {
  try {
    return GetFile(root, map + "/" + file);
  } catch (const fw::Error& e) {
    Errorf("[SyncCloudMap] get %s fail,err is %s", std::string(file), e.message());
    return std::nullopt;
  }
}

std::string Md5Or(const MapFile& f) {
  try {
    return robotlibs::util::CalculateFileMD5(f.fd.get());
  } catch (const fw::Error&) {
    return "";
  }
}

// --- records of the robot-local store, decoded like Go structs ------------

double Num(const Json& obj, const char* key) {
  const Json* v = fw::gojson::Member(obj, key);
  if (!v || v->is_null()) return 0;
  if (!v->is_number()) throw fw::Error(std::string("json: cannot unmarshal ") + fw::gojson::Kind(*v) + " into field " + key + " of type number");
  return v->get<double>();
}

std::string Text(const Json& obj, const char* key) {
  std::string s;
  fw::gojson::StringField(obj, key, std::string("field ") + key, s);
  return s;
}

const Json* Obj(const Json& obj, const char* key) {
  const Json* v = fw::gojson::Member(obj, key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_object()) throw fw::Error(std::string("json: cannot unmarshal ") + fw::gojson::Kind(*v) + " into field " + key);
  return v;
}

const Json* List(const Json& obj, const char* key) {
  const Json* v = fw::gojson::Member(obj, key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_array()) throw fw::Error(std::string("json: cannot unmarshal ") + fw::gojson::Kind(*v) + " into field " + key);
  return v;
}

void ToPose(const Json* j, pose::Pose* p) {
  if (!j) return;
  p->set_x(Num(*j, "X"));
  p->set_y(Num(*j, "Y"));
  p->set_yaw(Num(*j, "yaw"));
}

void ToPoses(const Json* list, pose::Poses* out) {
  if (!list) return;
  for (const auto& p : *list) ToPose(&p, out->add_poses());
}

void ToLiftPoint(const Json* j, robot_api_server::LiftPoint* lp) {
  if (!j) return;
  ToPose(Obj(*j, "start_point"), lp->mutable_start_point());
  ToPose(Obj(*j, "end_point"), lp->mutable_end_point());
}

// Decodes a JSON list column element by element; what decodes is kept, the
// error is logged once.
std::vector<Json> DecodeList(const std::string& text, const Uuid& map) {
  std::vector<Json> out;
  try {
    Json doc = fw::gojson::Parse(text);
    if (doc.is_null()) return out;
    if (!doc.is_array()) throw fw::Error(std::string("json: cannot unmarshal ") + fw::gojson::Kind(doc) + " into a list");
    for (const auto& e : doc) {
      if (!e.is_object() && !e.is_null()) throw fw::Error(std::string("json: cannot unmarshal ") + fw::gojson::Kind(e) + " into a record");
      out.push_back(e.is_null() ? Json::object() : e);
    }
  } catch (const fw::Error& e) {
    Errorf("json unmarshal fail,err is %s,map id is %s", e.message(), map.String());
  }
  return out;
}

mtm::PoiType PoiTypeOf(const std::string& t) {
  if (t == "liftInfo") return mtm::liftInfo;
  if (t == "guard") return mtm::guard;
  if (t == "temporaryDockingPoint") return mtm::temporaryDockingPoint;
  return mtm::bs;
}

template <typename Enum>
Enum EnumOf(const std::string& name, bool (*parse)(const std::string&, Enum*)) {
  Enum v{};
  if (!parse(name, &v)) return Enum{};
  return v;
}

std::string Compact(const std::vector<Json>& list) {
  Json arr = Json::array();
  for (const auto& e : list) arr.push_back(e);
  return arr.dump();
}

// --- the two commands -------------------------------------------------------

struct Clients {
  explicit Clients(const cli::Channel& ch) : zone(ch), poi(ch), seg(ch), layout(ch) {}
  cli::customer::ZoneClient zone;
  cli::customer::PoiClient poi;
  cli::customer::SegClient seg;
  cli::customer::EditLayoutClient layout;
};

void Upload(fw::Invocation& inv) {
  const auto& d = robotlibs::GetDeployment(inv.io.getenv);
  const std::string root = d.map_store.map_root;
  const std::string m = inv.Str("mapId");
  MapObjects objects(d, fw::TerminalStderr(*inv.io.err));

  auto pgm = OpenMapFile(root, m, "map.pgm");
  if (!pgm) return;
  std::string k1 = objects.Store(*pgm, "map.pgm");
  Infof("OriginalAddr and InuseAddr is %v", k1);
  auto pbstream = OpenMapFile(root, m, "map.pbstream");
  if (!pbstream) return;
  std::string k2 = objects.Store(*pbstream, "map.pbstream");
  Infof("PBStreamAddr is %v", k2);
  std::string folder = root + "/" + m + "/";
  try {
    UpdateMapYaml(folder, *inv.io.out);
  } catch (const fw::Error& e) {
    Infof("Update map.yaml err:%v ,source_path is %s", e.message(), folder);
  }
  auto yaml = OpenMapFile(root, m, "map.yaml");
  if (!yaml) return;
  std::string k3 = objects.Store(*yaml, "map.yaml");
  Infof("MapYamlAddr is %v", k3);

  Clients clients(CustomerChannel(static_cast<int>(inv.Int("env")), inv.io));
  Uuid data_id = robotlibs::ParseUuidOrThrow(m);
  Uuid z = robotlibs::NewRandomUuid();
  mtm::ZoneData data;
  *data.mutable_id() = robotlibs::ToPbUUID(data_id);
  *data.mutable_zonenativeid() = robotlibs::ToPbUUID(z);
  mtm::ZoneInfo info;
  *info.mutable_id() = robotlibs::ToPbUUID(z);
  info.set_name(inv.Str("map-name"));
  info.set_occupiedthresh(65);
  info.set_freethresh(25);
  info.set_building(inv.Str("building"));
  info.set_floor(inv.Str("floor"));
  info.set_inuseaddr(k1);
  info.set_originaladdr(k1);
  info.set_pbstreamaddr(k2);
  info.set_mapyamladdr(k3);
  Uuid customer = robotlibs::ParseUuidOrThrow(inv.Str("customer-id"));
  *info.mutable_customerid() = robotlibs::ToPbUUID(customer);
  *data.mutable_customerid() = robotlibs::ToPbUUID(customer);
  try {
    SaveMapMetaInfo(root, m, info);
  } catch (const fw::Error&) {
  }
  mtm::ZoneVerification v;
  *v.mutable_id() = robotlibs::ToPbUUID(z);
  v.set_source_zone_file_path(folder);
  try {
    *v.mutable_source_device_id() = robotlibs::ToPbUUID(hardware_info::NewHardwareInfo()->GetUuid());
  } catch (const fw::Error&) {
  }
  try {
    v.set_source_hostname(robotlibs::util::HostName());
  } catch (const fw::Error&) {
  }
  v.set_usemap_pgm_md5(Md5Or(*pgm));
  v.set_map_pbstream_md5(Md5Or(*pbstream));
  *v.mutable_zone_data_id() = robotlibs::ToPbUUID(data_id);

  clients.zone.CreateZoneData(data);
  clients.zone.CreateZoneInfo(info);
  clients.zone.CreateZoneVerification(v);
}

// One attempt at creating the zone data and zone info on STAGING0.
void uploadRobotMap(const fw::Invocation& inv, const Uuid& customer,
                    mtm::ZoneInfo& info, mtm::ZoneData& data) {
  cli::customer::ZoneClient zone(CustomerChannel(0, inv.io));
  Uuid z = robotlibs::NewRandomUuid();
  *data.mutable_zonenativeid() = robotlibs::ToPbUUID(z);
  *data.mutable_createdat() = robotlibs::ToTimestamp(inv.io.Now());
  *data.mutable_customerid() = robotlibs::ToPbUUID(customer);
  try {
    zone.CreateZoneData(data);
    *info.mutable_customerid() = robotlibs::ToPbUUID(customer);
    *info.mutable_id() = robotlibs::ToPbUUID(z);
    zone.CreateZoneInfo(info);
  } catch (const fw::Error& e) {
    Errorf("[uploadRobotMap]upload work map fail,err is %s", e.message());
    throw;
  }
}

void SyncCloudMap(const fw::Invocation& inv, const robotlibs::Deployment& d, const std::string& u,
                  mtm::ZoneInfo& info, mtm::ZoneData& data) {
  const std::string root = d.map_store.map_root;
  MapObjects objects(d, fw::TerminalStderr(*inv.io.err));
  auto pgm = OpenMapFile(root, u, "map.pgm");
  if (!pgm) return;
  std::string k1 = objects.Store(*pgm, "map.pgm");
  info.set_originaladdr(k1);
  info.set_inuseaddr(k1);
  auto pbstream = OpenMapFile(root, u, "map.pbstream");
  if (!pbstream) return;
  info.set_pbstreamaddr(objects.Store(*pbstream, "map.pbstream"));
  auto yaml = OpenMapFile(root, u, "map.yaml");
  if (!yaml) return;
  std::string k3 = objects.Store(*yaml, "map.yaml");
  info.set_mapyamladdr(k3);
  Infof("yml_key is %s", k3);
  // A customer id that does not parse fails the first attempt, and the command.
  Uuid customer = robotlibs::ParseUuidOrThrow(inv.Str("customer-id"));
  for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
    try {
      uploadRobotMap(inv, customer, info, data);
      return;
    } catch (const fw::Error&) {
      Errorf("upload map failed, try count: %d", attempt);
    }
  }
}

void Import(fw::Invocation& inv) {
  const auto& d = robotlibs::GetDeployment(inv.io.getenv);
  auto store = NewMapStore(d.map_store, d.Secret(d.map_store.mysql_password, "map_store.mysql_password"));
  store->Setup(true);
  store->SetupMigrate();
  Clients clients(CustomerChannel(0, inv.io));
  const std::string m = inv.Str("mapId");
  std::optional<WorkMap> row;
  try {
    row = store->GetMapById(m);
  } catch (const fw::Error& e) {
    Errorf("%s", e.message());
    throw;
  }
  if (!row) throw fw::Error("no map with uuid " + m + " in the robot-local map store");

  mtm::ZoneInfo info;
  info.set_name(row->Name.value_or(""));
  info.set_building(row->Building.value_or(""));
  info.set_floor(row->Floor.value_or(""));
  info.set_originaladdr(row->OriginalAddr);
  info.set_pbstreamaddr(row->PBStreamAddr);
  info.set_inuseaddr(row->InuseAddr);
  info.set_importpkg(row->ImportPkg.value_or(""));
  info.set_origin(row->Origin);
  info.set_occupiedthresh(static_cast<float>(row->OccupiedThresh));
  info.set_freethresh(static_cast<float>(row->FreeThresh));
  info.set_resolution(static_cast<float>(row->Resolution));
  info.set_rotation(static_cast<float>(row->Rotation.value_or(0)));
  const Uuid u = row->UUID;
  mtm::ZoneData data;
  *data.mutable_id() = robotlibs::ToPbUUID(u);
  data.mutable_poiids();
  data.mutable_segids();
  data.mutable_editlayoutids();

  auto zones = DecodeList(row->Zones, u);
  Infof("pois is %v", Compact(zones));
  for (const auto& z : zones) {
    mtm::PointOfInterest p;
    try {
      *p.mutable_id() = robotlibs::ToPbUUID(robotlibs::NewRandomUuid());
      p.set_type(PoiTypeOf(Text(z, "type")));
      p.set_desc_type(Text(z, "desc_type") == "central" ? mtm::central : mtm::virtual_wall);
      p.set_name(Text(z, "name"));
      ToPose(Obj(z, "start_point"), p.mutable_start_point());
      ToPose(Obj(z, "end_point"), p.mutable_end_point());
      p.set_bs_id(Text(z, "id"));
      p.set_lift_id(Text(z, "lift_id"));
      ToLiftPoint(Obj(z, "wait_lift_point"), p.mutable_wait_lift_point());
      ToLiftPoint(Obj(z, "take_lift_point"), p.mutable_take_lift_point());
      *data.mutable_poiids()->add_uuids() = clients.poi.CreatePoi(p).id();
    } catch (const fw::Error& e) {
      Errorf("create poi err %v", e.message());
      throw;
    }
  }

  Json seg = Json::object();
  try {
    seg = fw::gojson::Parse(row->Segmentation);
    if (!seg.is_object()) seg = Json::object();
  } catch (const fw::Error& e) {
    Errorf("json unmarshal fail,err is %s,map id is %s", e.message(), u.String());
  }
  Infof("seg is %v", seg.dump());
  const Json* polygons = nullptr;
  try {
    polygons = List(seg, "polygon");
  } catch (const fw::Error& e) {
    Errorf("json unmarshal fail,err is %s,map id is %s", e.message(), u.String());
  }
  if (polygons) {
    for (const auto& poly : *polygons) {
      try {
        mtm::Seg s;
        *s.mutable_id() = robotlibs::ToPbUUID(robotlibs::NewRandomUuid());
        ToPoses(List(poly, "rectangle"), s.mutable_rectangle());
        s.set_name(Text(poly, "name"));
        s.set_disinfectantmgl(static_cast<int32_t>(Num(poly, "disinfectant_mgL")));
        s.set_haiclevel(static_cast<task_center::HAICLevelType>(static_cast<int>(Num(poly, "HAIC_level"))));
        *data.mutable_segids()->add_uuids() = clients.seg.CreateSeg(s).id();
      } catch (const fw::Error& e) {
        Errorf("create seg err %v", e.message());
        throw;
      }
    }
  }

  auto layouts = DecodeList(row->EditLayouts, u);
  Infof("es is %v", Compact(layouts));
  for (const auto& l : layouts) {
    try {
      mtm::EditLayouts e;
      *e.mutable_id() = robotlibs::ToPbUUID(robotlibs::NewRandomUuid());
      e.set_type(EnumOf<mtm::EditLayoutType>(Text(l, "type"), mtm::EditLayoutType_Parse));
      e.set_desc_type(EnumOf<mtm::EditLayoutDescType>(Text(l, "desc_type"), mtm::EditLayoutDescType_Parse));
      ToPose(Obj(l, "start_point"), e.mutable_start_point());
      ToPose(Obj(l, "end_point"), e.mutable_end_point());
      ToPoses(List(l, "rectangle"), e.mutable_rectangle());
      e.set_radius(static_cast<float>(Num(l, "radius")));
      ToPoses(List(l, "points"), e.mutable_points());
      *data.mutable_editlayoutids()->add_uuids() = clients.layout.CreateEditLayout(e).id();
    } catch (const fw::Error& e) {
      Errorf("create es err %v", e.message());
      throw;
    }
  }
  SyncCloudMap(inv, d, u.String(), info, data);
}

}  // namespace

void AddMapTransferHandlers(services::HandlerMap& map) {
  map["customer map upload"] = Upload;
  map["customer map import"] = Import;
}

}  // namespace cmd::customer
