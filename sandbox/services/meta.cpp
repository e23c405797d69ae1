// The object-metadata backend of one environment, and each simulated robot's
// upload service behind the gateway.
//
// Records: one per stored object, with its state. The storage servers are
// buckets of the sandbox's object store; every transfer gets their token.
// A robot asked to upload a file it has answers at once, then sends the file
// from its folder (state/robots/<env>/<robot id>/<metaPath>) to the store
// with the project's S3 client, moving the record INIT -> UPLOADING -> READY.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "base/error.h"
#include "base/gofmt.h"
#include "meta_backend/meta_backend.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot-libs/s3/client.h"
#include "robot-libs/s3/multipart.h"
#include "robot-libs/utils/fd.h"
#include "robot-libs/utils/file.h"
#include "robot_upload_data/robot_upload_data.grpc.pb.h"
#include "sandbox/services/entity_store.h"
#include "sandbox/services/services.h"
#include "sandbox/services/wire.h"

namespace sandbox {

namespace {

namespace mb = meta_backend;
using robotlibs::Uuid;

// Multipart stores want at least 5 MiB in each part but the last, and 5242880 is exactly that, so
// a smaller value would make uploads of several parts fail.
constexpr size_t kPart = 5242880;

grpc::Status NotFound(const std::string& msg) {
  return grpc::Status(grpc::StatusCode::NOT_FOUND, msg);
}
// Where a robot keeps the file named by a record; empty when the path
// would leave the robot's folder.
std::string RobotFile(const std::string& robots_dir, const Uuid& robot, const std::string& path) {
  // An empty result tells the caller that no file can be named, so it has to be checked before the
  // string is used as a path.
  if (path.empty()) return {};
  // Dropping the root and folding the dots before the check is what makes the check work.
  // "/bags/../x.bag" becomes "x.bag" and is accepted, while "bags/../../x" becomes "../x", whose
  // first element is then refused. Testing the raw text would miss the second case.
  std::filesystem::path rel = std::filesystem::path(path).relative_path().lexically_normal();
  if (rel.empty() || *rel.begin() == "..") return {};
  return robots_dir + "/" + robot.String() + "/" + rel.string();
}

robotlibs::s3::Config ClientConfig(const mb::S3Token& t, const std::string& ca_bundle) {
  return robotlibs::s3::ClientConfig(t.endpoint(), t.ak(), t.sk(), 4, ca_bundle);
}

// Sends a whole file as a multipart upload, the way a robot's uploader does;
// returns the stored ETag and length.
std::pair<std::string, int64_t> PutFile(const mb::S3Token& token, const std::string& key,
                                        const std::string& file, const std::string& ca_bundle) {
  robotlibs::s3::Client client(ClientConfig(token, ca_bundle));
  robotlibs::util::UniqueFd fd;
  struct stat st;
  // The open fills both fd and st, and the size handed to the upload below comes from that same
  // st. A file that can't be opened ends here as an exception, before anything is sent.
  if (auto err = robotlibs::util::OpenRegularFile(file, fd, st)) throw *err;
  robotlibs::s3::PartUpload how;
  how.part_size = kPart;
  how.read_ahead = false;
  how.metadata = {{"robothostname", "sandbox"}};
  // Both callbacks hold the file name by reference. That works because they are called during the
  // upload, while the argument is still alive; keeping them past this function would leave them
  // with a dangling name.
  how.read_failed = [&](int err) { return base::Error(base::PathErrorText("read", file, err)); };
  how.ended_early = [&](int64_t at, int64_t size) {
    return base::Error("read " + file + ": ended at byte " + std::to_string(at) + " of " +
                       std::to_string(size));
  };
  robotlibs::s3::UploadInParts(client, token.bucket(), key, fd.get(), st.st_size, how);
  // The ETag and length are asked back from the store after the upload, so the record ends up with
  // what the store reports instead of a value computed here.
  auto info = client.HeadObject(token.bucket(), key);
  return {info.etag, info.content_length};
}

// Deterministic bytes, so a test can check what arrives.
void WriteSeedFile(const std::string& path, int64_t size, uint32_t seed) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The standard fixes the output of mt19937, so a given seed yields the same words each time. The
  // words are written in the host's byte order.
  std::mt19937 gen(seed);
  std::vector<uint32_t> block(1 << 16);
  int64_t left = size;
  while (left > 0) {
    for (auto& w : block) w = gen();
    // A block is 65536 words, or 262144 bytes, and the last write is cut to what is left. A size
    // of 1024 generates one full block and writes its first 1024 bytes; a size of 0 leaves an
    // empty file.
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * 4));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
}

}  // namespace

// The records and servers of one environment.
class MetaStore {
 public:
  // By meta id, in the order they were made.
  using Records = EntityStore<mb::Metadata, Uuid>;

  // The configuration is copied, but env is kept by reference and must outlive the store. Each
  // entry of buckets becomes one server: its key is the name clients ask for, its value the
  // bucket. All servers share one endpoint and one pair of keys.
  MetaStore(Environment& env, const ObjectStore& store) : env_(env), store_(store) {
    for (const auto& b : store.buckets) {
      mb::S3Token t;
      t.set_ak(store.access_key);
      t.set_sk(store.secret_key);
      t.set_endpoint(store.endpoint);
      t.set_bucket(b.second);
      servers_[b.first] = t;
    }
    robots_dir_ = store.robots_dir + "/" + env.name();
  }

  Environment& env() { return env_; }
  const std::string& robots_dir() const { return robots_dir_; }
  const std::string& ca_bundle() const { return store_.ca_bundle; }
  // Guards the records and their fields. The handlers take it before they call records(), and hold
  // it as long as they use a pointer from Find. SetState takes it by itself, so calling that with
  // the lock held would deadlock.
  std::mutex& mu() { return mu_; }
  std::map<std::string, mb::S3Token>& servers() { return servers_; }
  Records& records() { return records_; }

  // The token of the server whose bucket holds the record.
  mb::S3Token TokenFor(const mb::Metadata& m) {
    // The bucket name alone decides the match. Records come in through Seed and PrepareUpload, and
    // both copy the bucket from an entry of this map, so there is at least one server by the time
    // a record can be looked up.
    for (const auto& [key, t] : servers_) {
      if (t.bucket() == m.s3bucket()) return t;
    }
    return servers_.begin()->second;
  }

  // Changes state, ETag and length under one lock, so a reader doesn't see READY next to old
  // values. The defaults mean "leave as is": an empty etag and a negative length are skipped,
  // while a length of 0 is stored.
  void SetState(const Uuid& id, mb::ObjState state, const std::string& etag = {},
                int64_t length = -1) {
    std::lock_guard<std::mutex> lock(mu_);
    mb::Metadata* m = records_.Find(id);
    // An upload request may carry an id that has no record here; the transfer still runs and its
    // state change is dropped.
    if (!m) return;
    m->set_state(state);
    if (!etag.empty()) m->set_etag(etag);
    if (length >= 0) m->set_contentlength(length);
  }

  // A record of a robot's file; the file is made on the robot and, when
  // ready is set, already stored. Returns the record for the seed list.
  nlohmann::json Seed(const Robot& robot, const std::string& meta_path, int64_t size,
                      mb::ObjState state, int hours_ago, const std::string& description,
                      mb::Metadata::ObjType type, bool file_on_robot = true,
                      bool broken_fields = false) {
    Uuid id = robotlibs::NewRandomUuid();
    mb::Metadata m;
    m.set_description(description);
    *m.mutable_robotid() = ToPb(robot.id);
    *m.mutable_metaid() = ToPb(id);
    *m.mutable_collecttime() =
        At(std::chrono::system_clock::now() - std::chrono::hours(hours_ago));
    m.set_type(type);
    m.set_state(state);
    // Seeding relies on a server with the key "S3"; at() throws when the configuration has none.
    // The same key is written into the expand fields below.
    const mb::S3Token& server = servers_.at("S3");
    m.set_s3endpoint(server.endpoint());
    m.set_s3bucket(server.bucket());
    m.set_s3objkey("robots/" + robot.id.String() + "/" + id.String() + ".tar.gz");
    m.set_metapath(meta_path);
    // A broken record keeps its expand fields unset, so a reader finds no host name or server key
    // in it.
    if (!broken_fields) {
      m.set_expandfields("{\"hostname\":\"" + robot.hostname +
                         "\",\"s3_server_key\":\"S3\",\"map_id\":\"\"}");
    }
    // A record without a path still needs a file to upload from, so its id serves as the file
    // name. The record itself keeps the empty path.
    std::string file = RobotFile(robots_dir_, robot.id, meta_path.empty() ? id.String() : meta_path);
    // A READY record needs the bytes even when the robot isn't meant to have them: the file is
    // written, uploaded, and then removed again. With neither condition, as for an INIT record of
    // a lost file, nothing is written.
    if (file_on_robot || state == mb::READY) {
      // The seed is derived from the meta id, so each record gets its own content, and the bytes
      // can be made again from the id with the same standard library's hash.
      WriteSeedFile(file, size, static_cast<uint32_t>(std::hash<std::string>()(id.String())));
    }
    if (state == mb::READY) {
      auto [etag, length] = PutFile(server, m.s3objkey(), file, store_.ca_bundle);
      m.set_etag(etag);
      m.set_contentlength(length);
      if (!file_on_robot) std::filesystem::remove(file);
    }
    // Creation comes last, so a failed upload leaves no record behind. The lock isn't taken here:
    // seeding runs before the services are handed out, when no handler can be active.
    if (auto st = records_.Create(m); !st.ok()) throw base::Error(st.error_message());
    return {{"meta_id", id.String()}, {"robot_id", robot.id.String()}, {"meta_path", meta_path},
            {"state", mb::ObjState_Name(state)}, {"size", size},
            {"robot_file", file_on_robot ? file : ""}, {"object_key", m.s3objkey()}};
  }

 private:
  Environment& env_;
  ObjectStore store_;
  std::string robots_dir_;
  std::mutex mu_;
  std::map<std::string, mb::S3Token> servers_;
  // Records are keyed by their meta id, and an id that can't be read counts as the nil id.
  // PrepareUpload turns such ids away first, since otherwise they would all collide on that one
  // key.
  Records records_{
      "meta", [](const mb::Metadata& m) { return IdOf(m.metaid()).value_or(Uuid::Nil()); },
      nullptr, [](const std::string&) { return std::string("meta already exists"); }};
};

namespace {

// A token as a scripted fault would have it: another endpoint (a test's
// proxy) or another access key.
mb::S3Token Scripted(mb::S3Token t, const std::optional<Fault>& f) {
  if (f && !f->store_endpoint.empty()) t.set_endpoint(f->store_endpoint);
  if (f && !f->store_access_key.empty()) t.set_ak(f->store_access_key);
  return t;
}

class MetaServiceImpl final : public mb::MetaService::Service {
 public:
  // Members are set up in the order they are declared, so s_ is filled before env_ reads it.
  // Swapping the two declarations would make env_ go through an empty pointer.
  explicit MetaServiceImpl(std::shared_ptr<MetaStore> s) : s_(std::move(s)), env_(s_->env()) {}

  grpc::Status HeadMeta(grpc::ServerContext* ctx, const mb::HeadMetaRequest* req,
                        mb::HeadMetaResponse* resp) override {
    auto call = env_.Begin(ctx, "/meta_backend.MetaService/HeadMeta", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(s_->mu());
    auto rec = Find(req->metaid());
    if (!rec) return NotFound("meta not found");
    *resp->mutable_content() = *rec;
    return grpc::Status::OK;
  }

  grpc::Status ListObj(grpc::ServerContext* ctx, const mb::ListObjRequest* req,
                       mb::ListObjResponse* resp) override {
    auto call = env_.Begin(ctx, "/meta_backend.MetaService/ListObj", req);
    if (!call.ok()) return call.status;
    // A robot id that is missing, unreadable or nil means "any robot". The filters below add up: a
    // record has to pass all that are given, and an empty one lets everything through.
    auto robot = IdOf(req->robotid());
    // sincetime counts hours back from now, and 0 switches the filter off. Soon after start, 24
    // keeps the seeded records that are 1 to 7 hours old and drops the one that is 30 hours old.
    auto since = std::chrono::system_clock::now() - std::chrono::hours(req->sincetime());
    int64_t since_s = std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
    std::vector<mb::Metadata> out;
    std::lock_guard<std::mutex> lock(s_->mu());
    for (const auto& m : s_->records().List()) {
      if (robot && !robot->IsNil() && IdOf(m.robotid()) != robot) continue;
      if (!req->description().empty() && m.description().find(req->description()) == std::string::npos) continue;
      if (!req->s3bucket().empty() && m.s3bucket() != req->s3bucket()) continue;
      if (!req->s3endpoint().empty() && m.s3endpoint() != req->s3endpoint()) continue;
      if (req->sincetime() > 0 && m.collecttime().seconds() < since_s) continue;
      out.push_back(m);
    }
    // Newest first, compared by whole seconds; records of the same second may come in either
    // order.
    std::sort(out.begin(), out.end(), [](const mb::Metadata& a, const mb::Metadata& b) {
      return a.collecttime().seconds() > b.collecttime().seconds();
    });
    // The cut has to follow the sort, so that a limit of 2 returns the two newest matches and not
    // the first two created. Zero or a negative limit returns all.
    if (req->limitnum() > 0 && out.size() > static_cast<size_t>(req->limitnum())) {
      out.resize(static_cast<size_t>(req->limitnum()));
    }
    for (auto& m : out) *resp->add_contents() = m;
    return grpc::Status::OK;
  }

  grpc::Status GetObj(grpc::ServerContext* ctx, const mb::GetObjRequest* req,
                      mb::GetObjResponse* resp) override {
    auto call = env_.Begin(ctx, "/meta_backend.MetaService/GetObj", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(s_->mu());
    auto rec = Find(req->metaid());
    if (!rec) return NotFound("meta not found");
    *resp->mutable_content() = *rec;
    *resp->mutable_s3token() = Scripted(s_->TokenFor(*rec), call.fault);
    // A record whose length is not the stored object's (0, or stale).
    if (call.fault && call.fault->answer_value) {
      // Changes the copy in the response; the stored record keeps its real length for later calls.
      resp->mutable_content()->set_contentlength(std::stoll(*call.fault->answer_value));
    }
    return grpc::Status::OK;
  }

  grpc::Status ListS3Servers(grpc::ServerContext* ctx, const mb::ListS3ServersRequest* req,
                             mb::ListS3ServersResponse* resp) override {
    auto call = env_.Begin(ctx, "/meta_backend.MetaService/ListS3Servers", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(s_->mu());
    // These tokens go out as configured. A scripted endpoint or access key shows up in the answers
    // of GetObj and PrepareUpload.
    for (const auto& [key, t] : s_->servers()) (*resp->mutable_s3servers())[key] = t;
    return grpc::Status::OK;
  }

  grpc::Status UpdateState(grpc::ServerContext* ctx, const mb::UpdateStateRequest* req,
                           mb::UpdateStateResponse*) override {
    auto call = env_.Begin(ctx, "/meta_backend.MetaService/UpdateState", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(s_->mu());
    auto rec = Find(req->metaid());
    if (!rec) return NotFound("meta not found");
    // Takes whatever state the caller sends, with no check of the order of states, and leaves ETag
    // and length as they are.
    rec->set_state(req->state());
    return grpc::Status::OK;
  }

  grpc::Status PrepareUpload(grpc::ServerContext* ctx, const mb::PrepareUploadRequest* req,
                             mb::PrepareUploadResponse* resp) override {
    auto call = env_.Begin(ctx, "/meta_backend.MetaService/PrepareUpload", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(s_->mu());
    // The server is looked up before the ids are read, so a request wrong in both ways is answered
    // with the missing server. Nothing is stored until all checks have passed.
    auto server = s_->servers().find(req->s3serverkey());
    if (server == s_->servers().end()) {
      return NotFound("s3 server key \"" + req->s3serverkey() + "\" not found");
    }
    auto id = IdOf(req->meta().metaid());
    auto robot = IdOf(req->meta().robotid());
    if (!id || !robot) return Invalid("meta id and robot id must be 16 bytes");
    mb::Metadata m = req->meta();
    // State, endpoint, bucket and object key are set here whatever the client put in them; the
    // other fields are kept as sent. The key comes from the two ids, as in "uploads/<robot
    // id>/<meta id>.tar.gz".
    m.set_state(mb::UPLOADING);
    m.set_s3endpoint(server->second.endpoint());
    m.set_s3bucket(server->second.bucket());
    m.set_s3objkey("uploads/" + robot->String() + "/" + id->String() + ".tar.gz");
    // A meta id that is already known is refused here, so a second upload can't replace an
    // existing record. The record holds the real endpoint even when the token in the answer is a
    // scripted one.
    if (auto st = s_->records().Create(m); !st.ok()) return st;
    *resp->mutable_s3token() = Scripted(server->second, call.fault);
    resp->set_objkey(m.s3objkey());
    return grpc::Status::OK;
  }

  grpc::Status FinishUplod(grpc::ServerContext* ctx, const mb::FinishUplodRequest* req,
                           mb::FinishUplodResponse*) override {
    auto call = env_.Begin(ctx, "/meta_backend.MetaService/FinishUplod", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(s_->mu());
    auto rec = Find(req->meta().metaid());
    if (!rec) return NotFound("meta not found");
    // ETag and length are what the uploader reports, and they are set in the same locked step as
    // READY. The rest of the sent metadata is ignored.
    rec->set_etag(req->meta().etag());
    rec->set_contentlength(req->meta().contentlength());
    rec->set_state(mb::READY);
    return grpc::Status::OK;
  }

 private:
  // The caller must hold the store's lock, since the result points into the records. An unreadable
  // id gives null too, so callers answer it the same way as an unknown one.
  mb::Metadata* Find(const utils::UUID& pb) {
    auto id = IdOf(pb);
    if (!id) return nullptr;
    return s_->records().Find(*id);
  }
  std::shared_ptr<MetaStore> s_;
  Environment& env_;
};

class RobotUploadImpl final : public robot_upload_data::RobotUploadDataService::Service {
 public:
  explicit RobotUploadImpl(std::shared_ptr<MetaStore> s) : s_(std::move(s)), env_(s_->env()) {}

  grpc::Status UploadFile(grpc::ServerContext* ctx,
                          const robot_upload_data::UploadFileRequest* req,
                          robot_upload_data::UploadFileResponse* resp) override {
    auto call = env_.BeginOnRobot(ctx, "/robot_upload_data.RobotUploadDataService/UploadFile", req);
    if (!call.ok()) return call.status;
    std::string file = RobotFile(s_->robots_dir(), call.robot.id, req->metapath());
    struct stat st;
    // A missing file is a normal answer with exist=false and an OK status, not an error. Folders
    // and refused paths are answered the same way, and the record's state stays untouched.
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      resp->set_exist(false);
      return grpc::Status::OK;
    }
    auto id = IdOf(req->metaid());
    // Must happen before the thread starts: set later, it could overwrite the READY or INIT of a
    // fast transfer and leave the record stuck in UPLOADING. Without a readable id the file is
    // still sent, but no record follows it.
    if (id) s_->SetState(*id, mb::UPLOADING);
    resp->set_exist(true);
    // The robot answers first and uploads afterwards, as a real one would.
    std::thread([s = s_, token = req->s3token(), key = req->objkey(), file, id] {
      // The thread outlives the call, so it works on copies of the token, key and path and shares
      // ownership of the store. An exception leaving the thread would end the process, which is
      // why a failure is turned into a state below.
      try {
        auto [etag, length] = PutFile(token, key, file, s->ca_bundle());
        if (id) s->SetState(*id, mb::READY, etag, length);
      } catch (const std::exception&) {
        // Back to INIT, so the upload can be asked for again; an ETag and length the record
        // already had are kept.
        if (id) s->SetState(*id, mb::INIT);
      }
    }).detach();
    return grpc::Status::OK;
  }

 private:
  std::shared_ptr<MetaStore> s_;
  Environment& env_;
};

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> MetaServices(Environment& env,
                                                         const ObjectStore& store,
                                                         nlohmann::json& seeds) {
  // Both services share this one store, which is how a transfer started by UploadFile becomes
  // visible through HeadMeta and GetObj.
  auto s = std::make_shared<MetaStore>(env, store);
  seeds = nlohmann::json::array();
  if (!store.endpoint.empty() && store.seed) {
    std::vector<Robot> online;
    for (const auto& r : env.Robots()) {
      // Seeded records belong to robots that can be reached through the gateway, since otherwise
      // an upload from them could not be requested.
      if (r.on_gateway && r.online && !r.tunnels.empty()) online.push_back(r);
    }
    // The set is spread over two robots, so with fewer than two nothing is seeded and the list
    // stays an empty array.
    if (online.size() >= 2) {
      const Robot& a = online[0];
      const Robot& b = online[1];
      // The shift binds tighter than the conditional, so this is 31457280 or 3145728 bytes.
      // Against kPart, the first makes six full parts and the second fits into one.
      int64_t bag = env.name() == "TESTING" ? 30 << 20 : 3 << 20;
      // The file is on the robot and not in the store, so UploadFile can take this record all the
      // way to READY.
      seeds.push_back(s->Seed(a, "bags/2026-12-14_run1.bag", bag, mb::INIT, 2, "nightly run",
                              mb::Metadata::ROSBAG));
      seeds.push_back(s->Seed(a, "pictures/front.cam.jpg", 1 << 20, mb::READY, 3, "front camera",
                              mb::Metadata::PICTURE));
      // No file is written for this one, so asking for its upload answers exist=false.
      seeds.push_back(s->Seed(b, "bags/lost.bag", 1 << 20, mb::INIT, 4, "deleted on robot",
                              mb::Metadata::ROSBAG, false));
      seeds.push_back(s->Seed(b, "models/nav.v2/weights.bin", 2 << 20, mb::READY, 5, "nav model",
                              mb::Metadata::MODEL, false));
      // Here UPLOADING is just the seeded state: no transfer runs, so the record stays there until
      // a call changes it.
      seeds.push_back(s->Seed(b, "bags/live.bag", 1 << 20, mb::UPLOADING, 1, "being uploaded",
                              mb::Metadata::ROSBAG));
      // The empty path makes Seed name the temporary file after the id. The object is stored and
      // the file is then removed, so the robot has nothing to send.
      seeds.push_back(s->Seed(a, "", 1536 * 1024, mb::READY, 6, "operator upload",
                              mb::Metadata::OTHER, false));
      seeds.push_back(s->Seed(a, "broken/fields.bin", 1024, mb::READY, 30, "broken record",
                              mb::Metadata::OTHER, false, true));
      if (store.extra_object > 0) {
        seeds.push_back(s->Seed(a, "bench/object.bin", store.extra_object, mb::READY, 7,
                                "large object", mb::Metadata::OTHER, false));
      }
    }
  }
  return {std::make_shared<MetaServiceImpl>(s), std::make_shared<RobotUploadImpl>(s)};
}

}  // namespace sandbox
