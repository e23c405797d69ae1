/*
 * Starts a sandbox server as a child process and gives tests their view of it through files in its
 * state folder. The constructor forks and execs the server, waits for ports.json, then loads the
 * seeded data that the lookups serve. From then on, requests are read back from requests.jsonl and
 * faults are handed over in faults.json, while the destructor stops the child. The store helpers
 * share one description, read once by Store(), which feeds both the server's arguments and the
 * signed curl calls.
 */
#include "sandbox.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

std::string SandboxPath() {
  if (const char* p = std::getenv("QM_SANDBOX")) return p;
  return QM_SANDBOX_PATH;
}

}  // namespace

Sandbox::Sandbox(const std::vector<std::string>& extra,
                 const std::map<std::string, std::string>& env) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Runs in the child, so the test process keeps its own environment; these values replace
    // inherited ones of the same name.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::string log = state_.path() + "/sandbox.log";
    FILE* f = freopen(log.c_str(), "w", stdout);
    (void)f;
    dup2(1, 2);
    std::vector<std::string> args = {"quillmere-sandbox", "--state", state_.path(), "--ota-agent",
                                     "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    // A caller that names its own store endpoint gets none of the shared store's arguments, keys
    // included.
    if (std::find(extra.begin(), extra.end(), "--store-endpoint") == extra.end()) {
      auto store = Store().SandboxArgs();
      args.insert(args.end(), store.begin(), store.end());
    }
    // argv points into the strings of args, so args must not change after this; execv needs the
    // closing null.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(SandboxPath().c_str(), argv.data());
    // Reached only if execv fails. _exit skips the atexit handlers and stdio buffers inherited
    // from the test process, and the parent sees the exit in its wait loop.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string ready = state_.path() + "/ports.json";
  // ports.json is the signal of readiness, polled every 20 ms for up to 60 s. A child that exits
  // early ends the wait at once, with its log in the error.
  while (access(ready.c_str(), R_OK) != 0) {
    int st;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("quillmere-sandbox exited: " + Slurp(state_.path() + "/sandbox.log"));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("sandbox not ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto doc = nlohmann::json::parse(Slurp(ready));
  ports_ = doc["ports"];
  ota_agent_ = doc.value("ota_agent", "");
  if (!ports_.contains("objectstore")) store_endpoint_ = doc.value("store_endpoint", "");
  // These files are read without waiting, so they have to be complete by the time ports.json
  // appears.
  fleet_ = nlohmann::json::parse(Slurp(state_.path() + "/fleet.json"));
  objects_ = nlohmann::json::parse(Slurp(state_.path() + "/objects.json"));
  customer_ = nlohmann::json::parse(Slurp(state_.path() + "/customer-seeds.json"));
}

// The reference points into objects_ and lives as long as this Sandbox. An unknown environment
// throws from at().
const nlohmann::json& Sandbox::Object(const std::string& env, const std::string& meta_path) const {
  for (const auto& o : objects_.at(env)) {
    if (o["meta_path"] == meta_path) return o;
  }
  throw std::runtime_error("no seeded object " + meta_path);
}

Sandbox::~Sandbox() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int st;
    // Waits for the child to end before state_, which holds its folder, is destroyed.
    waitpid(pid_, &st, 0);
  }
}

std::string Sandbox::RobotId(const std::string& env, const std::string& hostname) const {
  for (const auto& r : fleet(env)) {
    if (r["hostname"] == hostname) return r["id"];
  }
  throw std::runtime_error("no seeded robot " + hostname);
}

Options Sandbox::For(const TempDir& home, const std::string& env) const {
  home.Write(".config/quillmere-cli/env.yaml", "env: " + env + "\n");
  Options o = In(home);
  o.env["QUILLMERE_DEPLOYMENT"] = deployment();
  o.env["TZ"] = "UTC";
  return o;
}

// Rereads the whole file and skips the first seen_ lines: with seen_ at 3 and five lines on file,
// it returns the last two and sets seen_ to 5.
std::vector<nlohmann::json> Sandbox::Requests() {
  std::vector<nlohmann::json> out;
  std::istringstream in(Slurp(state() + "/requests.jsonl"));
  std::string line;
  size_t n = 0;
  while (std::getline(in, line)) {
    if (n++ < seen_) continue;
    out.push_back(nlohmann::json::parse(line));
  }
  seen_ = n;
  return out;
}

void Sandbox::SetFaults(const nlohmann::json& faults) {
  std::string tmp = state() + "/faults.json.tmp";
  {
    std::ofstream out(tmp);
    out << faults.dump();
  }
  // The sandbox sees a new script by its modification time and size; two
  // scripts of one size written within the clock's tick would look alike.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // Takes the clock, or one nanosecond past the last stamp if the clock has not moved beyond it:
  // after 1000, a clock still at 1000 gives 1001.
  int64_t ns =
      std::max(static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec, faults_mtime_ns_ + 1);
  faults_mtime_ns_ = ns;
  timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  utimensat(AT_FDCWD, tmp.c_str(), times, 0);
  // Renaming within one folder swaps the file in whole, so a reader never meets a half-written
  // script.
  std::rename(tmp.c_str(), (state() + "/faults.json").c_str());
}

// faults_mtime_ns_ is kept, so the next script is still stamped later than the removed one.
void Sandbox::ClearFaults() { std::remove((state() + "/faults.json").c_str()); }

std::string WireId(const std::string& uuid) {
  std::string bytes;
  for (size_t i = 0; i + 1 < uuid.size() && bytes.size() < 16; ++i) {
    if (uuid[i] == '-') continue;
    bytes += static_cast<char>(std::stoi(uuid.substr(i, 2), nullptr, 16));
    // Together with the loop's own step this moves past both hex digits; a hyphen moves by one.
    ++i;
  }
  return Base64(bytes);
}

std::string Base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes: 16 bytes need 24 + 1. The returned length leaves out the NUL, so the resize drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

nlohmann::json Wire(const std::string& uuid) { return {{"uuid", WireId(uuid)}}; }

nlohmann::json Wires(const std::vector<std::string>& uuids) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& id : uuids) out.push_back(Wire(id));
  return out;
}

const TestStore& Store() {
  // Evaluated on the first call only, so later changes to QM_TEST_STORE have no effect. Unset or
  // empty keeps the defaults with strict false; a description lacking a field throws.
  static const TestStore store = [] {
    TestStore s;
    const char* path = std::getenv("QM_TEST_STORE");
    if (!path || !*path) return s;
    auto doc = nlohmann::json::parse(Slurp(path), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
      throw std::runtime_error(std::string("QM_TEST_STORE: no store description in ") + path);
    }
    s.strict = true;
    s.endpoint = doc.at("endpoint");
    s.https_endpoint = doc.at("https_endpoint");
    s.ca_bundle = doc.at("ca_bundle");
    s.access_key = doc.at("access_key");
    s.secret_key = doc.at("secret_key");
    return s;
  }();
  return store;
}

std::vector<std::string> TestStore::SandboxArgs() const {
  if (!strict) return {};
  return {"--store-endpoint", endpoint, "--store-access-key", access_key, "--store-secret-key",
          secret_key};
}

namespace {

Result StoreCurl(const std::string& endpoint, const std::string& bucket_key,
                 std::vector<std::string> extra) {
  std::string url = endpoint.find("://") == std::string::npos ? "http://" + endpoint : endpoint;
  std::vector<std::string> args = {"-sS", "--aws-sigv4", "aws:amz:us-east-1:s3", "--user",
                                   Store().access_key + ":" + Store().secret_key, "-H",
                                   "x-amz-content-sha256: UNSIGNED-PAYLOAD"};
  if (!Store().ca_bundle.empty()) {
    args.push_back("--cacert");
    args.push_back(Store().ca_bundle);
  }
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(url + "/" + bucket_key);
  Options o;
  o.env["PATH"] = "/usr/bin:/bin";
  return Run("/usr/bin/curl", args, o);
}

}  // namespace

std::string StoreGet(const std::string& endpoint, const std::string& bucket_key) {
  return StoreCurl(endpoint, bucket_key, {}).out;
}

std::map<std::string, std::string> StoreHead(const std::string& endpoint,
                                             const std::string& bucket_key) {
  auto r = StoreCurl(endpoint, bucket_key, {"-I"});
  std::map<std::string, std::string> headers;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) {
      // The status line has no colon: "HTTP/1.1 200 OK" is stored as "200" under ":status", a key
      // no real header can have.
      if (line.rfind("HTTP/", 0) == 0) headers[":status"] = line.substr(line.find(' ') + 1, 3);
      continue;
    }
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t v = line.find_first_not_of(' ', colon + 1);
    headers[name] = v == std::string::npos ? "" : line.substr(v);
  }
  return headers;
}

Sandbox& SharedSandbox() {
  static Sandbox* s = new Sandbox();  // ended by the atexit below
  // Registers the handler once, after s has been built. Deleting s runs the destructor, which
  // stops the child.
  static bool registered = [] {
    std::atexit([] { delete s; });
    return true;
  }();
  (void)registered;
  return *s;
}

}  // namespace e2e
