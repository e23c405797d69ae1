/*
 * Sends a robot's map to the cloud in two ways. Upload stores the three files of a map folder and
 * creates zone data, zone info and a verification record from the command's options. Import starts
 * from a work_map row: it creates the row's points of interest, segments and edit layouts,
 * collects the ids the server gives them, and leaves the files and the zone to SyncCloudMap. Both
 * reach the disk, the object store and the API through a MapTransfer, which Transfer fills for the
 * command handlers. The zone comes last because its records carry the keys and ids gained before.
 */
#include "cmd/customer/map_rpc.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "cli/connect.h"
#include "cli/customer/clients.h"
#include "cmd/customer/customer.h"
#include "cmd/customer/map_files.h"
#include "cmd/customer/map_row.h"
#include "cmd/customer/map_store.h"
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

namespace cmd::customer {

namespace {

namespace mtm = manage_task_map;
using robotlibs::Uuid;
using robotlibs::log::Errorf;
using robotlibs::log::Infof;

constexpr int kErrSaveObject = 101300002;
// Counts the first attempt too, so a zone is tried at most five times.
constexpr int kUploadAttempts = 5;

// The object store of the deployment, built when the first file is stored.
class MapObjects {
 public:
  MapObjects(const robotlibs::Deployment& d, std::ostream* progress) : d_(d), progress_(progress) {}
  // Stores the file under a new key and returns the key; a failure is logged.
  std::string Store(MapFile& f, const char* name) {
    // Built once and reused for the later files. It stands outside the try, so an error raised
    // here goes to the caller instead of being logged as a failed upload.
    if (!config_) config_ = robotlibs::s3::NewConfig(d_);
    std::string key = robotlibs::NewRandomUuid().String();
    try {
      // Declared inside the try so that it outlives the upload whose callback refers to it, yet is
      // destroyed before the catch block logs.
      fw::ProgressLine shown(progress_, std::string("uploading ") + name, f.size);
      robotlibs::s3::MultipartUploadObject(*config_, key, f.fd.get(), f.size,
                                           [&shown](int64_t n) { shown.Add(n); });
    } catch (const base::Error& e) {
      Errorf("ErrorCode: %d, [SyncCloudMap] save obj file error,err is %s", kErrSaveObject,
             e.message());
    }
    return key;
  }

 private:
  // Borrowed, not copied: the deployment must outlive this object.
  const robotlibs::Deployment& d_;
  std::ostream* progress_;
  std::optional<robotlibs::s3::MapObjectConfig> config_;
};

// Opens one of the map's files; logs and gives nothing when it cannot.
std::optional<MapFile> OpenMapFile(const std::string& root, const std::string& map,
                                   const char* file) {
  try {
    return GetFile(root, map + "/" + file);
  } catch (const base::Error& e) {
    Errorf("[SyncCloudMap] get %s fail,err is %s", std::string(file), e.message());
    // Callers take an empty result as the end of the transfer and return without throwing.
    return std::nullopt;
  }
}

std::string Md5Or(const MapFile& f) {
  try {
    return robotlibs::util::CalculateFileMD5(f.fd.get());
  } catch (const base::Error&) {
    // The checksum is optional: a file that cannot be read leaves it empty and the upload goes on.
    return "";
  }
}

// One attempt at creating the zone data and zone info on STAGING0.
void uploadRobotMap(const fw::IO& io, cli::customer::ZoneClient& zone, const Uuid& customer,
                    mtm::ZoneInfo& info, mtm::ZoneData& data) {
  // This id ties the two records together, as zonenativeid in the data and as id in the info. It
  // is new on each attempt, so a retry after CreateZoneData succeeded and CreateZoneInfo failed
  // goes out under another zone id, while the data keeps the map's uuid as its own id.
  Uuid z = robotlibs::NewRandomUuid();
  *data.mutable_zonenativeid() = robotlibs::ToPbUUID(z);
  *data.mutable_createdat() = robotlibs::ToTimestamp(io.Now());
  *data.mutable_customerid() = robotlibs::ToPbUUID(customer);
  try {
    zone.CreateZoneData(data);
    *info.mutable_customerid() = robotlibs::ToPbUUID(customer);
    *info.mutable_id() = robotlibs::ToPbUUID(z);
    zone.CreateZoneInfo(info);
  } catch (const base::Error& e) {
    Errorf("[uploadRobotMap]upload work map fail,err is %s", e.message());
    // The rethrow is what makes SyncCloudMap count the attempt as failed and try again.
    throw;
  }
}

// Stores the files one by one, puts their keys into info, then tries to create the zone until an
// attempt succeeds. A file that cannot be opened ends it before the zone is tried. That case and
// running out of attempts are logged and return normally, so the caller sees no error.
void SyncCloudMap(const ImportOptions& o, const fw::IO& io, const MapTransfer& with,
                  const std::string& u, mtm::ZoneInfo& info, mtm::ZoneData& data) {
  const std::string& root = with.map_root;
  auto pgm = OpenMapFile(root, u, "map.pgm");
  if (!pgm) return;
  std::string k1 = with.store_object(*pgm, "map.pgm");
  // Both addresses get the key of the one stored image, replacing what Import copied from the row.
  info.set_originaladdr(k1);
  info.set_inuseaddr(k1);
  auto pbstream = OpenMapFile(root, u, "map.pbstream");
  if (!pbstream) return;
  info.set_pbstreamaddr(with.store_object(*pbstream, "map.pbstream"));
  auto yaml = OpenMapFile(root, u, "map.yaml");
  if (!yaml) return;
  std::string k3 = with.store_object(*yaml, "map.yaml");
  info.set_mapyamladdr(k3);
  Infof("yml_key is %s", k3);
  // A customer id that does not parse fails the first attempt, and the command.
  Uuid customer = robotlibs::ParseUuidOrThrow(o.customer_id);
  // The logged count starts at 0, so the fifth and last failure reads "try count: 4". Between
  // attempts info and data are reused, and uploadRobotMap overwrites the fields that change.
  for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
    try {
      // Each attempt on a connection of its own.
      auto api = with.connect();
      uploadRobotMap(io, api.zones, customer, info, data);
      return;
    } catch (const base::Error&) {
      Errorf("upload map failed, try count: %d", attempt);
    }
  }
}

// Creates the records in order, each with a new id, and keeps the ids the
// server gives; a failure is logged as "create <what> err ..." and ends the
// import.
template <class Record, class Create>
void CreateEach(std::vector<Record>& records, utils::UUIDs* ids, const char* what, Create create) {
  // The id kept is the one create returns, not the new one sent with the record. The assignment
  // evaluates create first, so a throw adds no empty entry: if the second of three records fails,
  // ids holds one and the third is not sent.
  for (auto& r : records) {
    try {
      *r.mutable_id() = robotlibs::ToPbUUID(robotlibs::NewRandomUuid());
      *ids->add_uuids() = create(r);
    } catch (const base::Error& e) {
      Errorf("create %s err %v", std::string(what), e.message());
      throw;
    }
  }
}

}  // namespace

// Makes a single attempt on a single connection, and errors from the API go to the caller. A map
// file that cannot be opened ends it quietly, before any record is created.
void Upload(const UploadOptions& o, const fw::IO& io, const MapTransfer& with) {
  const std::string& root = with.map_root;
  const std::string& m = o.map_id;

  auto pgm = OpenMapFile(root, m, "map.pgm");
  if (!pgm) return;
  std::string k1 = with.store_object(*pgm, "map.pgm");
  Infof("OriginalAddr and InuseAddr is %v", k1);
  auto pbstream = OpenMapFile(root, m, "map.pbstream");
  if (!pbstream) return;
  std::string k2 = with.store_object(*pbstream, "map.pbstream");
  Infof("PBStreamAddr is %v", k2);
  std::string folder = root + "/" + m + "/";
  try {
    // Has to run before map.yaml is opened and stored, so that the cloud gets the updated file.
    // When it fails, the file is sent as it stands.
    UpdateMapYaml(folder, *io.out);
  } catch (const base::Error& e) {
    Infof("Update map.yaml err:%v ,source_path is %s", e.message(), folder);
  }
  auto yaml = OpenMapFile(root, m, "map.yaml");
  if (!yaml) return;
  std::string k3 = with.store_object(*yaml, "map.yaml");
  Infof("MapYamlAddr is %v", k3);

  auto api = with.connect();
  // The map id becomes the id of the zone data, while the zone gets a new one that data, info and
  // verification share. An id that does not parse throws here, after the files are stored but
  // before any record exists.
  Uuid data_id = robotlibs::ParseUuidOrThrow(m);
  Uuid z = robotlibs::NewRandomUuid();
  mtm::ZoneData data;
  *data.mutable_id() = robotlibs::ToPbUUID(data_id);
  *data.mutable_zonenativeid() = robotlibs::ToPbUUID(z);
  mtm::ZoneInfo info;
  *info.mutable_id() = robotlibs::ToPbUUID(z);
  info.set_name(o.map_name);
  // Fixed values here, where Import takes both thresholds from the row.
  info.set_occupiedthresh(65);
  info.set_freethresh(25);
  info.set_building(o.building);
  info.set_floor(o.floor);
  info.set_inuseaddr(k1);
  info.set_originaladdr(k1);
  info.set_pbstreamaddr(k2);
  info.set_mapyamladdr(k3);
  Uuid customer = robotlibs::ParseUuidOrThrow(o.customer_id);
  *info.mutable_customerid() = robotlibs::ToPbUUID(customer);
  *data.mutable_customerid() = robotlibs::ToPbUUID(customer);
  try {
    // Comes after info is completely filled. A failure is dropped, since the records below are
    // sent from memory.
    SaveMapMetaInfo(root, m, info);
  } catch (const base::Error&) {
  }
  mtm::ZoneVerification v;
  *v.mutable_id() = robotlibs::ToPbUUID(z);
  v.set_source_zone_file_path(folder);
  // An identity that cannot be read is sent as the nil UUID.
  Uuid device = Uuid::Nil();
  try {
    device = hardware_info::NewHardwareInfo()->GetUuid();
  } catch (const base::Error&) {
  }
  *v.mutable_source_device_id() = robotlibs::ToPbUUID(device);
  // A host name that cannot be read leaves the field unset.
  try {
    v.set_source_hostname(robotlibs::util::HostName());
  } catch (const base::Error&) {
  }
  // Taken from the descriptors opened above, so they must stay open until here.
  v.set_usemap_pgm_md5(Md5Or(*pgm));
  v.set_map_pbstream_md5(Md5Or(*pbstream));
  *v.mutable_zone_data_id() = robotlibs::ToPbUUID(data_id);

  // The first call that throws stops the ones after it, so a verification is sent only once its
  // zone data and zone info were accepted.
  api.zones.CreateZoneData(data);
  api.zones.CreateZoneInfo(info);
  api.zones.CreateZoneVerification(v);
}

// Throws when the row is missing, a column exceeds its bounds or a part cannot be created.
// Connecting comes before the lookup, so an endpoint that cannot be reached ends the import with
// the row unread.
void Import(const ImportOptions& o, const fw::IO& io, MapStore& store, const MapTransfer& with) {
  store.Setup(true);
  store.SetupMigrate();
  auto clients = with.connect();
  const std::string& m = o.map_id;
  std::optional<WorkMap> row;
  try {
    row = store.GetMapById(m);
  } catch (const base::Error& e) {
    Errorf("%s", e.message());
    throw;
  }
  if (!row) throw base::Error("no map with uuid " + m + " in the robot-local map store");

  mtm::ZoneInfo info;
  // Absent optional columns are sent as empty text, and an absent rotation as 0.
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
  // The parsed uuid, not the text of the option, names the map folder later on. An id given with a
  // urn:uuid: prefix or in braces therefore still leads to the plain folder name.
  const Uuid u = row->UUID;
  mtm::ZoneData data;
  *data.mutable_id() = robotlibs::ToPbUUID(u);
  // Calling the mutable accessors marks the three lists as present, so a map without any parts
  // sends empty lists rather than none.
  data.mutable_poiids();
  data.mutable_segids();
  data.mutable_editlayoutids();

  // Every column is decoded before anything is created: one beyond its
  // bounds fails the import here. Decoding errors are logged in their turn.
  auto zones = DecodeZones(row->Zones);
  auto segs = DecodeSegmentation(row->Segmentation);
  auto layouts = DecodeEditLayouts(row->EditLayouts);
  auto logDecodeError = [&](const std::optional<base::Error>& err) {
    // Logs and carries on: the records that did decode are still created.
    if (err) Errorf("json unmarshal fail,err is %s,map id is %s", err->message(), u.String());
  };

  logDecodeError(zones.error);
  Infof("pois is %v", zones.text);
  CreateEach(zones.records, data.mutable_poiids(), "poi",
             [&](const mtm::PointOfInterest& p) { return clients.pois.CreatePoi(p).id(); });
  logDecodeError(segs.error);
  Infof("seg is %v", segs.text);
  CreateEach(segs.records, data.mutable_segids(), "seg",
             [&](const mtm::Seg& s) { return clients.segs.CreateSeg(s).id(); });
  logDecodeError(layouts.error);
  Infof("es is %v", layouts.text);
  CreateEach(layouts.records, data.mutable_editlayoutids(), "es",
             [&](const mtm::EditLayouts& e) { return clients.layouts.CreateEditLayout(e).id(); });
  // By now data holds the ids of the created parts. The zone is created on connections of its own,
  // not on clients.
  SyncCloudMap(o, io, with, u.String(), info, data);
}

namespace {

// The deployment's map folders and object store, and the customer API of env.
MapTransfer Transfer(const robotlibs::Deployment& d, const fw::IO& io, CustomerEnv env) {
  // The object store's settings are read when the first file is stored.
  auto objects = std::make_shared<MapObjects>(d, fw::TerminalStderr(*io.err));
  // The std::function may be copied; the shared pointer lets its copies use one MapObjects and so
  // one set of store settings. The reference to io means the transfer must not outlive the
  // invocation.
  return {d.map_store.map_root,
          [objects](MapFile& f, const char* name) { return objects->Store(f, name); },
          [&io, env] {
            return cli::customer::ClientsOn(
                cli::customer::CustomerApiEndpoint(EnvName(env), io).GetGrpcConnection(io));
          }};
}

}  // namespace

void AddMapTransferHandlers(fw::HandlerMap& map) {
  map[kMapUpload] = [](fw::Invocation& inv) {
    auto o = ParseUpload(inv);
    const auto& d = robotlibs::GetDeployment(inv.io.getenv);
    Upload(o, inv.io, Transfer(d, inv.io, o.env));
  };
  map[kMapImport] = [](fw::Invocation& inv) {
    auto o = ParseImport(inv);
    const auto& d = robotlibs::GetDeployment(inv.io.getenv);
    auto store =
        NewMapStore(d.map_store, d.Secret(d.map_store.mysql_password, "map_store.mysql_password"));
    // Import goes to this one environment, whereas upload takes its environment from the options.
    Import(o, inv.io, *store, Transfer(d, inv.io, CustomerEnv::kStaging0));
  };
}

}  // namespace cmd::customer
