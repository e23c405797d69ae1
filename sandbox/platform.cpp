/*
 * Keeps the simulated robots of an environment and runs the common start of a service call. Begin
 * and BeginOnRobot both go through Open, which logs the request, picks a scripted fault and sleeps
 * for its delay; they then turn the outcome into a status. BeginOnRobot puts Route in between,
 * which matches the call's metadata against the fleet. The log, the fault script and the fleet
 * each have their own lock, and the sleep happens under none of them. Seeded ids are hashes of
 * fixed text, so they are the same in every run.
 */
#include "sandbox/platform.h"

#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "robot-libs/utils/file.h"

namespace sandbox {

void Recorder::Record(const std::string& env, const std::string& method,
                      const std::multimap<grpc::string_ref, grpc::string_ref>& metadata,
                      const google::protobuf::Message* request, const std::string& event) {
  nlohmann::json line;
  line["env"] = env;
  line["method"] = method;
  nlohmann::json md = nlohmann::json::object();
  for (const auto& [k, v] : metadata) {
    std::string key(k.data(), k.size());
    // Transport headers are the library's, not the caller's.
    if (key == "user-agent" || key.rfind("grpc-", 0) == 0 || key == ":authority") continue;
    md[key] = std::string(v.data(), v.size());
  }
  line["metadata"] = md;
  if (request) {
    std::string json;
    google::protobuf::util::JsonPrintOptions opts;
    opts.preserve_proto_field_names = true;
    // Fields at their default value are left out, so a field missing from the log can mean zero,
    // false or empty.
    opts.always_print_primitive_fields = false;
    (void)google::protobuf::util::MessageToJsonString(*request, &json, opts);
    line["request"] = nlohmann::json::parse(json, nullptr, false);
  }
  if (!event.empty()) line["event"] = event;
  std::lock_guard<std::mutex> lock(mu_);
  // The stream is declared after the lock, so it is flushed and closed before the lock is
  // released, which keeps lines whole.
  std::ofstream out(path_, std::ios::app);
  out << line.dump() << "\n";
}

// Callers hold mu_. It runs on each Match and Offline, so an edited file takes effect on the next
// call without a restart; an unchanged one costs a single stat.
void Faults::Reload() {
  struct stat st;
  // A missing file counts as -2, which differs from the initial -1, so the first call always gets
  // past the comparison below.
  long long mt = -2;
  if (stat(path_.c_str(), &st) == 0) {
    // The size is added to the time so that a rewrite within one clock tick still shows when the
    // length differs: 10 s + 5 ns and 200 bytes give 10000000205.
    mt = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec +
         static_cast<long long>(st.st_size);
  }
  if (mt == mtime_ns_) return;
  // Noted before reading, so a file that does not parse leaves all lists empty and is not read
  // again until it changes.
  mtime_ns_ = mt;
  faults_.clear();
  // Counters start over with each changed file: a fault with times 1 that has fired can fire once
  // more after an edit.
  remaining_.clear();
  offline_.clear();
  if (mt == -2) return;
  std::string text;
  if (robotlibs::util::ReadSettingsFileTo(path_, text)) return;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return;
  for (const auto& f : doc.value("faults", nlohmann::json::array())) {
    Fault x;
    x.method = f.value("method", "");
    x.env = f.value("env", "");
    x.robot = f.value("robot", "");
    if (f.contains("code")) x.code = f["code"].get<int>();
    x.message = f.value("message", "");
    x.delay_ms = f.value("delay_ms", 0);
    x.end_stream_after_ms = f.value("end_stream_after_ms", -1);
    x.echo_extra = f.value("echo_extra", "");
    x.store_endpoint = f.value("store_endpoint", "");
    x.store_access_key = f.value("store_access_key", "");
    x.attach_response = f.value("attach_response", false);
    x.corrupt_ids = f.value("corrupt_ids", false);
    x.invalid_utf8 = f.value("invalid_utf8", false);
    if (f.contains("answer_value")) x.answer_value = f["answer_value"].get<std::string>();
    if (f.contains("install_result")) x.install_result = f["install_result"].get<int>();
    faults_.push_back(x);
    // Shares its index with faults_, which Match relies on.
    remaining_.push_back(f.value("times", -1));
  }
  for (const auto& r : doc.value("offline", nlohmann::json::array())) {
    offline_.push_back(r.get<std::string>());
  }
}

// Entries are tried in file order and the first fit wins. A spent one is passed over, so a times 1
// entry followed by an unlimited one for the same method answers one call and leaves the rest to
// the second. The result is a copy because a later Reload may clear the list.
std::optional<Fault> Faults::Match(const std::string& env, const std::string& method,
                                   const std::string& robot) {
  std::lock_guard<std::mutex> lock(mu_);
  Reload();
  for (size_t i = 0; i < faults_.size(); ++i) {
    const Fault& f = faults_[i];
    if (f.method != method) continue;
    // An empty env or robot in the entry fits every call; an entry that names a robot cannot fit a
    // call without a hostname.
    if (!f.env.empty() && f.env != env) continue;
    if (!f.robot.empty() && f.robot != robot) continue;
    if (remaining_[i] == 0) continue;
    if (remaining_[i] > 0) --remaining_[i];
    return f;
  }
  return std::nullopt;
}

bool Faults::Offline(const std::string& robot_id) {
  std::lock_guard<std::mutex> lock(mu_);
  Reload();
  for (const auto& r : offline_) {
    if (r == robot_id) return true;
  }
  return false;
}

// name_ is declared before robots_, so it is already set when SeedFleet reads it. Both referenced
// objects must outlive the environment.
Environment::Environment(std::string name, Recorder& rec, Faults& faults)
    : name_(std::move(name)), rec_(rec), faults_(faults), robots_(SeedFleet(name_)) {}

void Environment::RecordMessage(grpc::ServerContextBase* ctx, const std::string& method,
                                const google::protobuf::Message& message) {
  rec_.Record(name_, method, ctx->client_metadata(), &message);
}

void Environment::RecordHalfClose(grpc::ServerContextBase* ctx, const std::string& method) {
  rec_.Record(name_, method, ctx->client_metadata(), nullptr, "half-close");
}

void Environment::AddFleet(int n) {
  const int64_t t0 = 1765432100;
  static const char* kSites[] = {"terminal-2-departures", "city-hospital-east-wing",
                                 "logistics-hub-north", "convention-centre-hall-b"};
  std::lock_guard<std::mutex> lock(mu_);
  robots_.reserve(robots_.size() + static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Robot r;
    r.id = SeedId(name_ + "/fleet", i + 1);
    char name[96];
    snprintf(name, sizeof name, "%s-floor-%02d-cleaner-%05d", kSites[i % 4], i % 17, i);
    r.name = name;
    r.hostname = name;
    for (int t = 0; t < 2; ++t) {
      TunnelSeed ts;
      ts.id = SeedId(name_ + "/fleet-tunnel" + std::to_string(t), i + 1);
      ts.peer_ip = "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) +
                   "." + std::to_string(i % 256);
      ts.port = static_cast<uint32_t>(40000 + t);
      ts.created = t0 + i;
      ts.last_send = t0 + i + 1;
      ts.last_recv = t0 + i + 2;
      r.tunnels.push_back(ts);
    }
    robots_.push_back(r);
  }
}

std::vector<Robot> Environment::Robots() {
  std::lock_guard<std::mutex> lock(mu_);
  return robots_;
}

// A known id has its whole record replaced in place, tunnels included; an unknown one goes to the
// end.
void Environment::UpsertRobot(const Robot& r) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& x : robots_) {
    if (x.id == r.id) {
      x = r;
      return;
    }
  }
  robots_.push_back(r);
}

namespace {

std::string MetadataValue(const std::multimap<grpc::string_ref, grpc::string_ref>& md,
                          const std::string& key) {
  auto it = md.find(key);
  return it == md.end() ? "" : std::string(it->second.data(), it->second.size());
}

// A scripted failure answers the call; code 0 only delays it.
grpc::Status ScriptedStatus(const std::optional<Fault>& fault) {
  if (fault && fault->code && *fault->code != 0) {
    return grpc::Status(static_cast<grpc::StatusCode>(*fault->code), fault->message);
  }
  return grpc::Status::OK;
}

}  // namespace

// Recording comes first, so calls that are refused later are logged too. The fault's count is
// spent and its delay served before Route runs, so both also happen for an unreachable robot.
Call Environment::Open(grpc::ServerContextBase* ctx, const std::string& method,
                       const google::protobuf::Message* request) {
  const auto& md = ctx->client_metadata();
  rec_.Record(name_, method, md, request);
  Call call;
  call.fault = faults_.Match(name_, method, MetadataValue(md, "hostname"));
  if (call.fault && call.fault->delay_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(call.fault->delay_ms));
  }
  return call;
}

Call Environment::Begin(grpc::ServerContextBase* ctx, const std::string& method,
                        const google::protobuf::Message* request) {
  Call call = Open(ctx, method, request);
  call.status = ScriptedStatus(call.fault);
  return call;
}

Call Environment::BeginOnRobot(grpc::ServerContextBase* ctx, const std::string& method,
                               const google::protobuf::Message* request) {
  Call call = Open(ctx, method, request);
  // A robot the gateway cannot reach answers before any scripted failure.
  call.status = Route(ctx, call.robot);
  if (call.ok()) call.status = ScriptedStatus(call.fault);
  return call;
}

// The checks go from missing hostname to unknown robot, offline robot and unknown tunnel, and the
// first failure answers. robot is written only on success.
grpc::Status Environment::Route(grpc::ServerContextBase* ctx, Robot& robot) {
  const auto& md = ctx->client_metadata();
  std::string hostname = MetadataValue(md, "hostname");
  if (hostname.empty()) {
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no hostname in request metadata");
  }
  // The gateway names robots by their canonical id text; anything else is
  // a robot it does not know.
  std::optional<Robot> found;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& r : robots_) {
      // The metadata's hostname is compared with the id, not with the robot's hostname field. A
      // robot with on_gateway false, such as corridor-03, ends as NOT_FOUND rather than
      // UNAVAILABLE.
      if (r.id.String() == hostname && r.on_gateway) found = r;
    }
  }
  if (!found) {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "robot " + hostname + " not found");
  }
  if (!found->online || faults_.Offline(hostname)) {
    return grpc::Status(grpc::StatusCode::UNAVAILABLE,
                        "robot " + hostname + " is offline: no tunnel connected");
  }
  // Looked up directly rather than through MetadataValue, so that a tunnel header that is present
  // but empty is still checked.
  if (auto it = md.find("tunnel"); it != md.end()) {
    std::string tunnel(it->second.data(), it->second.size());
    bool known = false;
    for (const auto& t : found->tunnels) known = known || t.id.String() == tunnel;
    if (!known) {
      return grpc::Status(grpc::StatusCode::NOT_FOUND,
                          "tunnel " + tunnel + " not found for robot " + hostname);
    }
  }
  robot = std::move(*found);
  return grpc::Status::OK;
}

robotlibs::Uuid SeedId(const std::string& env, int n) {
  std::string seed = "quillmere-sandbox/" + env + "/robot-" + std::to_string(n);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(seed.data()), seed.size(), digest);
  robotlibs::Uuid u;
  for (size_t i = 0; i < 16; ++i) u.bytes[i] = digest[i];
  // Sets the version and variant bits of a version 4 UUID: 0xAB in byte 6 becomes 0x4B, 0xFF in
  // byte 8 becomes 0xBF.
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

std::vector<Robot> SeedFleet(const std::string& env) {
  const int64_t t0 = 1765432100;  // a fixed moment, so listings are stable
  // The second tunnel of robot 1 hashes env + "/tunnel2" with n = 1, which keeps tunnel ids apart
  // from robot ids.
  auto tunnel = [&](int robot, int n) {
    return SeedId(env + "/tunnel" + std::to_string(n), robot);
  };
  std::vector<Robot> fleet;
  Robot a;
  a.id = SeedId(env, 1);
  a.name = "lobby-01";
  a.hostname = "lobby-01";
  a.tunnels.push_back({tunnel(1, 1), "10.20.0.11", "", 40122, false, true, t0, t0 + 5, t0 + 7});
  a.tunnels.push_back({tunnel(1, 2), "fe80::1c2d:3eff:fe4f:5a6b", "eth0", 40123, false, true,
                       t0 + 60, t0 + 61, t0 + 62});
  fleet.push_back(a);

  Robot b;
  b.id = SeedId(env, 2);
  b.name = "kitchen-02";
  b.hostname = "kitchen-02";
  b.tunnels.push_back({tunnel(2, 1), "192.168.7.20", "", 51000, true, true, t0 + 120, t0 + 121,
                       t0 + 122});
  fleet.push_back(b);

  // Registered with the platform but not connected.
  Robot c;
  c.id = SeedId(env, 3);
  c.name = "corridor-03";
  c.hostname = "corridor-03";
  c.on_gateway = false;
  c.online = false;
  fleet.push_back(c);

  // Connected, but unknown to the robot API server; offers no services.
  Robot d;
  d.id = SeedId(env, 4);
  d.hostname = "bench-04";
  d.tunnels.push_back({tunnel(4, 1), "2001:db8::44", "", 443, false, false, t0 + 180, t0 + 181,
                       t0 + 182});
  fleet.push_back(d);
  return fleet;
}

}  // namespace sandbox
