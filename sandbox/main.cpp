// quillmere-sandbox: a local stand-in of the cloud platform. Each of the four
// environments is served over TLS on its own loopback port, with a fleet of
// simulated robots behind its tunnel gateway.
//
//   quillmere-sandbox [--state DIR] [--ota-agent HOST:PORT] [--seed-object BYTES] [--fleet N]
//                     [--store-endpoint E --store-access-key K --store-secret-key S ...]
//
// Objects go to s3rver, started here, unless an external S3 store is named
// (options or QUILLMERE_SANDBOX_STORE_* variables; see --help): every
// storage token, server listing and the deployment file's map_objects then
// name that store.
// With --fleet it adds N robots to TESTING's gateway, for fleet-scale runs.
// With --seed-object it also stores one object of that many bytes in TESTING
// (meta path "bench/object.bin"), for measuring downloads.
// With --ota-agent it also plays the local OTA agent, in plain text on that
// address (port 0 picks a free one). Once ready it writes DIR/ports.json
// (with "ota_agent": "HOST:PORT" when serving the agent) and prints how to
// point the tool at it. It stops on SIGINT or SIGTERM, ending every shell it started.
#include <openssl/rand.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "robot-libs/utils/file.h"
#include "sandbox/certs.h"
#include "sandbox/platform.h"
#include "sandbox/services/services.h"

namespace {

const char* kEnvs[] = {"TESTING", "STAGING0", "STAGING1", "QA"};

// Writes to a temporary name beside the target and renames it over, so a reader polling path sees
// either the old file or the new one, not a half-written one. The mode is set before the rename,
// so the file already has it when it appears under its final name. Throws when the text cannot be
// written.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  chmod(tmp.c_str(), mode);
  std::filesystem::rename(tmp, path);
}

// The identity services (Kratos and an OAuth2 provider) run as a Node.js
// child on a loopback port of their own; see identity/identity.js.
constexpr const char* kOauthClientId = "3b9c6f0e-8a41-4d2b-9e57-1f6a2c8d4b70";
constexpr const char* kOauthRedirect = "http://127.0.0.1/";

// A fresh client secret: 26 letters and digits.
std::string NewClientSecret() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < 26) {
    unsigned char b;
    if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("no random bytes");
    // Bytes 248 to 255 are dropped and drawn again: 248 % 62 is 0 and 255 % 62 is 7, so keeping
    // them would make A to H likelier than the other characters.
    if (b < 248) out += kAlphabet[b % 62];  // 248 = 4 * 62: no bias
  }
  return out;
}

// A Node.js child on a loopback port of its own; it writes {"port": N} to
// its ready file once it listens.
struct NodeChild {
  pid_t pid = -1;
  int port = 0;
  // Asks the child to end and then reaps it, so leaving main by any return stops the process. The
  // pid check matters: kill(-1, ...) would signal every process this user may signal. Copying a
  // NodeChild would make two owners of one process, which is why it is passed by reference.
  ~NodeChild() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int st;
      waitpid(pid, &st, 0);
    }
  }
};

// Starts script with args and waits for its port; port stays 0 when Node.js
// is missing or the script fails, and what it serves is then missing.
void StartNode(NodeChild& child, const std::string& what, const std::string& script,
               const std::vector<std::string>& args, const std::string& ready,
               const std::string& log, const std::vector<std::pair<std::string, std::string>>& env) {
  // A ready file left by an earlier run would otherwise be read below as this child's port.
  std::filesystem::remove(ready);
  pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    sigset_t none;
    sigemptyset(&none);
    // main blocks SIGINT and SIGTERM before it starts any child, and a signal mask survives exec.
    // Without this reset the SIGTERM from ~NodeChild could stay pending, and its waitpid would
    // then hang.
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    FILE* f = freopen(log.c_str(), "w", stdout);
    (void)f;
    // Standard error joins standard output in the log file, so the log named in the failure
    // message also holds the script's errors.
    dup2(1, 2);
    std::vector<char*> argv;
    // argv points into these strings, so all must be complete before the pointers are taken and
    // must stay alive until execvp.
    std::vector<std::string> all = {"node", script};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("node", argv.data());
    // Reached only when execvp fails, for instance without Node.js on the PATH. _exit leaves at
    // once, without running the exit handlers copied from the parent; the parent sees the exit in
    // its polling loop.
    _exit(127);
  }
  child.pid = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int st;
    // A child that has already exited is reaped here, so pid goes back to -1; otherwise the
    // destructor would signal a number the system may have given to another process.
    if (waitpid(pid, &st, WNOHANG) == pid) {
      child.pid = -1;
      std::cerr << "quillmere-sandbox: " << what << " did not start (see " << log << ")\n";
      return;
    }
    std::string text;
    // A file that cannot be read becomes a JSON null, and one that does not parse becomes a
    // discarded value instead of an exception. Neither yields a port, so both simply lead to
    // another try 20 ms later.
    auto j = robotlibs::util::ReadSettingsFileTo(ready, text)
                 ? nlohmann::json(nullptr)
                 : nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded() && j.contains("port")) {
      child.port = j["port"].get<int>();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After 30 seconds the child may still be running. Its pid stays set so that the destructor ends
  // it, while port stays 0 and callers treat the service as absent.
  std::cerr << "quillmere-sandbox: " << what << " not ready in time\n";
}

// Gives the identity child the same certificate pair that the gRPC servers use, so one CA bundle
// covers both. The client secret travels in the environment rather than in the arguments, where a
// process listing would show it.
void StartIdentity(NodeChild& child, const std::string& state, const sandbox::Pem& server,
                   const std::string& secret) {
  WriteFile(state + "/identity-cert.pem", server.cert);
  WriteFile(state + "/identity-key.pem", server.key, 0600);
  StartNode(child, "identity services", QM_SANDBOX_IDENTITY_SCRIPT,
            {state, state + "/identity-cert.pem", state + "/identity-key.pem"},
            state + "/identity.json", state + "/identity.log",
            {{"QM_OAUTH_CLIENT_ID", kOauthClientId},
             {"QM_OAUTH_CLIENT_SECRET", secret},
             {"QM_OAUTH_REDIRECT", kOauthRedirect}});
}

// s3rver accepts this access key (and any secret for it).
constexpr const char* kStoreKey = "S3RVER";
// Where robots' map files go (map_objects in the deployment file).
constexpr const char* kMapBucket = "bucket-task-map";

// Starts the local store and describes it for the services. The script receives the data folder,
// the ready file and then every bucket name, the map bucket last. When the child gives no port,
// endpoint and keys stay empty, and main then leaves the store out of the deployment file and
// ports.json.
sandbox::ObjectStore StartObjectStore(NodeChild& child, const std::string& state) {
  sandbox::ObjectStore store;
  store.buckets = {{"S3", "quillmere-objects"}, {"S3-ARCHIVE", "quillmere-archive"}};
  store.robots_dir = state + "/robots";
  std::vector<std::string> args = {state + "/objects", state + "/objectstore.json"};
  for (const auto& [key, bucket] : store.buckets) args.push_back(bucket);
  args.push_back(kMapBucket);
  StartNode(child, "object store", QM_SANDBOX_OBJECTSTORE_SCRIPT, args,
            state + "/objectstore.json", state + "/objectstore.log", {});
  if (child.port) {
    store.endpoint = "127.0.0.1:" + std::to_string(child.port);
    store.access_key = kStoreKey;
    store.secret_key = kStoreKey;
  }
  return store;
}

constexpr const char* kUsage =
    "usage: quillmere-sandbox [--state DIR] [--ota-agent HOST:PORT] [--seed-object BYTES] [--fleet N]\n"
    "                         [--store-endpoint E --store-access-key K --store-secret-key S\n"
    "                          [--store-bucket B] [--store-archive-bucket B] [--store-map-bucket B]\n"
    "                          [--store-ca FILE]]\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

int Help() {
  std::cout << kUsage << R"(
A local stand-in of the cloud platform: four environments on loopback ports
over TLS, simulated robots, identity services and an object store.

  --state DIR           state folder (default ./.sandbox); DIR/deployment.yaml
                        points the tool at the sandbox
  --ota-agent H:P       also play the local OTA agent there (port 0: any)
  --seed-object BYTES   also store one object of that size in TESTING
  --fleet N             add N robots to TESTING's gateway

Object store: s3rver on a loopback port of its own, unless an external S3
store is given. Each option may instead come from the environment variable
named beside it (an option wins); prefer the variable for the secret key,
which other users can read on a command line.

  --store-endpoint E        QUILLMERE_SANDBOX_STORE_ENDPOINT
                            host:port (plain HTTP), http://host:port or https://host:port
  --store-access-key K      QUILLMERE_SANDBOX_STORE_ACCESS_KEY
  --store-secret-key S      QUILLMERE_SANDBOX_STORE_SECRET_KEY
  --store-bucket B          QUILLMERE_SANDBOX_STORE_BUCKET          (default quillmere-objects)
  --store-archive-bucket B  QUILLMERE_SANDBOX_STORE_ARCHIVE_BUCKET  (default quillmere-archive)
  --store-map-bucket B      QUILLMERE_SANDBOX_STORE_MAP_BUCKET      (default bucket-task-map)
  --store-ca FILE           QUILLMERE_SANDBOX_STORE_CA
                            PEM roots that vouch for an HTTPS store's certificate; they
                            join the sandbox's own CA in DIR/ca.pem, the deployment's
                            CA bundle (without it, the system's roots are not in it)

The buckets must exist and the keys may read and write them. The seeded
records of TESTING are stored there at every start.
)";
  return 0;
}

// An external store's settings from the environment, then the options.
struct ExternalStore {
  std::string endpoint, access_key, secret_key, ca;
  std::string bucket = "quillmere-objects", archive_bucket = "quillmere-archive",
              map_bucket = kMapBucket;
  bool given() const { return !endpoint.empty(); }
};

ExternalStore StoreFromEnvironment() {
  ExternalStore s;
  auto env = [](const char* name, std::string& out) {
    // An empty variable counts as unset, so it cannot wipe out a default bucket name.
    if (const char* v = std::getenv(name); v && *v) out = v;
  };
  env("QUILLMERE_SANDBOX_STORE_ENDPOINT", s.endpoint);
  env("QUILLMERE_SANDBOX_STORE_ACCESS_KEY", s.access_key);
  env("QUILLMERE_SANDBOX_STORE_SECRET_KEY", s.secret_key);
  env("QUILLMERE_SANDBOX_STORE_BUCKET", s.bucket);
  env("QUILLMERE_SANDBOX_STORE_ARCHIVE_BUCKET", s.archive_bucket);
  env("QUILLMERE_SANDBOX_STORE_MAP_BUCKET", s.map_bucket);
  env("QUILLMERE_SANDBOX_STORE_CA", s.ca);
  return s;
}

// What is wrong with an external store's settings, "" when nothing.
std::string StoreProblem(const ExternalStore& s) {
  if (!s.given()) {
    if (!s.access_key.empty() || !s.secret_key.empty() || !s.ca.empty()) {
      return "store keys or CA given without --store-endpoint";
    }
    return "";
  }
  if (s.access_key.empty() || s.secret_key.empty()) {
    return "an external store needs --store-access-key and --store-secret-key";
  }
  // Only an option such as "--store-bucket=" can leave a name empty, because empty environment
  // variables are skipped.
  for (const std::string* b : {&s.bucket, &s.archive_bucket, &s.map_bucket}) {
    if (b->empty()) return "a store bucket is empty";
  }
  auto scheme = s.endpoint.find("://");
  if (scheme != std::string::npos) {
    std::string name = s.endpoint.substr(0, scheme);
    if (name != "http" && name != "https") return "store endpoint scheme " + name + " is neither http nor https";
  }
  if (!s.ca.empty()) {
    std::string text;
    if (auto err = robotlibs::util::ReadSettingsFileTo(s.ca, text)) return "store CA: " + err->message();
    // Looks only for the PEM marker. This catches a wrong file, such as a key or a DER
    // certificate, but does not parse what follows the marker.
    if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return "store CA " + s.ca + " holds no PEM certificate";
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string state = std::filesystem::current_path() / ".sandbox";
  std::string agent_address;
  long long seed_object = 0;
  int fleet_size = 0;
  ExternalStore external = StoreFromEnvironment();
  // The table points straight at the fields of external, which already hold the environment's
  // values; writing through it is what lets an option win over a variable.
  const std::pair<const char*, std::string*> store_options[] = {
      {"--store-endpoint", &external.endpoint},     {"--store-access-key", &external.access_key},
      {"--store-secret-key", &external.secret_key}, {"--store-bucket", &external.bucket},
      {"--store-archive-bucket", &external.archive_bucket},
      {"--store-map-bucket", &external.map_bucket}, {"--store-ca", &external.ca}};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool taken = false;
    for (const auto& [name, value] : store_options) {
      std::string n = name;
      // Each store option may be written "--name value" or "--name=value". One given last without
      // a value matches neither form, falls through to the chain below and ends in Usage.
      if (a == n && i + 1 < argc) {
        *value = argv[++i];
        taken = true;
      } else if (a.rfind(n + "=", 0) == 0) {
        *value = a.substr(n.size() + 1);
        taken = true;
      }
    }
    if (taken) continue;
    if (a == "--help" || a == "-h") {
      return Help();
    } else if (a == "--state" && i + 1 < argc) {
      state = argv[++i];
    } else if (a.rfind("--state=", 0) == 0) {
      state = a.substr(8);
    } else if (a == "--fleet" && i + 1 < argc) {
      fleet_size = std::stoi(argv[++i]);
    } else if (a == "--seed-object" && i + 1 < argc) {
      seed_object = std::stoll(argv[++i]);
    } else if (a == "--ota-agent" && i + 1 < argc) {
      agent_address = argv[++i];
    } else if (a.rfind("--ota-agent=", 0) == 0) {
      agent_address = a.substr(12);
    } else {
      return Usage();
    }
  }
  if (std::string problem = StoreProblem(external); !problem.empty()) {
    std::cerr << "quillmere-sandbox: " << problem << "\n";
    return Usage();
  }
  std::filesystem::create_directories(state);
  // canonical needs an existing path, hence the create_directories before it. The result is
  // absolute, so the paths later written to the deployment file work from any working directory.
  state = std::filesystem::canonical(state);
  setenv("QUILLMERE_SANDBOX_STATE", state.c_str(), 1);
  // ports.json marks a sandbox that is ready, so one from an earlier run must go before the slow
  // start-up begins.
  std::filesystem::remove(state + "/ports.json");

  // Signals are taken by sigwait below, never by a server thread.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  // Threads inherit the mask of the thread that creates them, so this must come before any server
  // is built; otherwise a server thread could receive the signal and its default action would end
  // the process without the clean-up at the end.
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // Without this, writing to a pipe or socket whose other end has closed could kill the whole
  // process.
  signal(SIGPIPE, SIG_IGN);

  // The CA is made anew at each start, so a client has to load ca.pem again after a restart. Only
  // its certificate is written to the state folder; the CA key stays in memory.
  sandbox::Pem ca = sandbox::MakeCa("quillmere sandbox CA");
  sandbox::Pem server = sandbox::MakeServerCert(ca, {"localhost"}, {"127.0.0.1", "::1"});
  // The deployment's one CA bundle: the sandbox's CA, and an HTTPS store's.
  std::string bundle = ca.cert;
  if (!external.ca.empty()) {
    std::string text;
    robotlibs::util::ReadSettingsFileTo(external.ca, text);
    // The newline keeps the END line of one certificate and the BEGIN line of the next from
    // running together, which would make the bundle unreadable.
    bundle += (bundle.empty() || bundle.back() == '\n' ? "" : "\n") + text;
  }
  WriteFile(state + "/ca.pem", bundle);

  std::string oauth_secret = NewClientSecret();
  // Both children are declared before the servers and so are destroyed after them, also on the
  // early returns below.
  NodeChild identity;
  StartIdentity(identity, state, server, oauth_secret);
  NodeChild object_store;
  sandbox::ObjectStore store;
  if (external.given()) {
    store.endpoint = external.endpoint;
    store.access_key = external.access_key;
    store.secret_key = external.secret_key;
    store.ca_bundle = external.ca;
    store.buckets = {{"S3", external.bucket}, {"S3-ARCHIVE", external.archive_bucket}};
    store.robots_dir = state + "/robots";
  } else {
    store = StartObjectStore(object_store, state);
  }
  const std::string map_bucket = external.given() ? external.map_bucket : kMapBucket;
  store.extra_object = seed_object;
  // The loop below creates one entry per environment in each of these two objects by passing
  // objects[name] and customer_seeds[name] to the services; they are dumped to objects.json and
  // customer-seeds.json once all environments are up.
  nlohmann::json objects = nlohmann::json::object();
  nlohmann::json customer_seeds = nlohmann::json::object();

  // The four environments and the OTA agent share one recorder and one set of faults. Both are
  // declared first so that they outlive every environment built with them.
  sandbox::Recorder recorder(state + "/requests.jsonl");
  sandbox::Faults faults(state + "/faults.json");

  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back({server.key, server.cert});

  // Member order matters: they are destroyed in reverse, so the server goes first, then the
  // services, then the environment they were made from. gRPC does not take ownership of registered
  // services, so they must live as long as the server.
  struct Running {
    std::unique_ptr<sandbox::Environment> env;
    std::vector<std::shared_ptr<grpc::Service>> services;
    std::unique_ptr<grpc::Server> server;
    int port = 0;
  };
  std::vector<Running> envs;
  for (const char* name : kEnvs) {
    Running r;
    r.env = std::make_unique<sandbox::Environment>(name, recorder, faults);
    if (fleet_size > 0 && std::string(name) == "TESTING") r.env->AddFleet(fleet_size);
    for (auto& s : sandbox::GatewayServices(*r.env)) r.services.push_back(s);
    for (auto& s : sandbox::RobotServices(*r.env)) r.services.push_back(s);
    for (auto& s : sandbox::PtyServices(*r.env)) r.services.push_back(s);
    for (auto& s : sandbox::ConfigManageServices(*r.env)) r.services.push_back(s);
    for (auto& s : sandbox::OtaServices(*r.env)) r.services.push_back(s);
    // Stored objects are seeded in TESTING only: every start pays for them.
    sandbox::ObjectStore env_store = store;
    // env_store is a copy, so switching seeding off for one environment does not affect the next
    // one in the loop.
    if (std::string(name) != "TESTING") env_store.seed = false;
    try {
      for (auto& s : sandbox::MetaServices(*r.env, env_store, objects[name])) r.services.push_back(s);
    } catch (const std::exception& e) {
      // Seeding stores objects: a store that refuses them is told here.
      std::cerr << "quillmere-sandbox: the object store at " << store.endpoint << ": " << e.what()
                << "\n";
      return 1;
    }
    for (auto& s : sandbox::CustomerServices(*r.env, state, customer_seeds[name])) {
      r.services.push_back(s);
    }
    grpc::ServerBuilder builder;
    // The tool pings a connection every 20 s while a call is open; a
    // platform service allows that.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 10000);
    // Zero strikes means that pings arriving too often are tolerated without limit instead of
    // closing the connection.
    builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
    // Port 0 lets the system choose. BuildAndStart stores the chosen number in r.port, so the
    // address must stay valid until then; r is moved into envs only afterwards.
    builder.AddListeningPort("localhost:0", grpc::SslServerCredentials(tls), &r.port);
    for (auto& s : r.services) builder.RegisterService(s.get());
    r.server = builder.BuildAndStart();
    if (!r.server || r.port == 0) {
      std::cerr << "quillmere-sandbox: cannot listen for " << name << "\n";
      return 1;
    }
    envs.push_back(std::move(r));
  }

  // The local OTA agent: plain text, its requests recorded under "LOCAL".
  sandbox::Environment agent_env("LOCAL", recorder, faults);
  // Declared before agent_server so that the server is destroyed first, as in Running.
  std::vector<std::shared_ptr<grpc::Service>> agent_services;
  std::unique_ptr<grpc::Server> agent_server;
  std::string agent_listen;
  if (!agent_address.empty()) {
    auto colon = agent_address.rfind(':');
    if (colon == std::string::npos) return Usage();
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort(agent_address, grpc::InsecureServerCredentials(), &port);
    agent_services = sandbox::OtaAgentServices(agent_env);
    for (auto& s : agent_services) builder.RegisterService(s.get());
    agent_server = builder.BuildAndStart();
    if (!agent_server || port == 0) {
      std::cerr << "quillmere-sandbox: cannot listen on " << agent_address << " for the OTA agent\n";
      return 1;
    }
    agent_listen = agent_address.substr(0, colon) + ":" + std::to_string(port);
  }

  nlohmann::json ports = nlohmann::json::object();
  nlohmann::json fleet = nlohmann::json::object();
  std::string deploy = "# written by quillmere-sandbox\nca_bundle: " + state + "/ca.pem\nenvironments:\n";
  for (auto& r : envs) {
    const std::string& name = r.env->name();
    ports[name] = r.port;
    std::string addr = "localhost:" + std::to_string(r.port);
    deploy += "  " + name + ":\n";
    // One server per environment carries all the services, so all six names get the same address.
    for (const char* svc : {"tunnel_gateway", "ota", "config_manage", "meta_backend", "api_server",
                            "customer_api_server"}) {
      deploy += "    " + std::string(svc) + ": " + addr + "\n";
    }
    nlohmann::json robots = nlohmann::json::array();
    for (const auto& robot : r.env->Robots()) {
      nlohmann::json j;
      j["id"] = robot.id.String();
      j["name"] = robot.name;
      j["hostname"] = robot.hostname;
      j["on_gateway"] = robot.on_gateway;
      j["online"] = robot.online;
      nlohmann::json tunnels = nlohmann::json::array();
      for (const auto& t : robot.tunnels) tunnels.push_back(t.id.String());
      j["tunnels"] = tunnels;
      robots.push_back(j);
    }
    fleet[name] = robots;
  }
  if (!store.endpoint.empty()) {
    // Quoted: an external store's keys may hold what YAML reads otherwise.
    auto q = [](const std::string& v) { return nlohmann::json(v).dump(); };
    deploy += "map_objects:\n  endpoint: " + q(store.endpoint) + "\n  bucket: " + q(map_bucket) +
              "\n  access_key: " + q(store.access_key) + "\n  secret_key: " + q(store.secret_key) + "\n";
  }
  // Without a port the identity child did not come up, and the deployment file then has no auth
  // section. The issuer ends in a slash and the Kratos URL does not; issuers are compared as exact
  // strings, so the slash is part of the value.
  if (identity.port) {
    std::string origin = "https://localhost:" + std::to_string(identity.port);
    deploy += "auth:\n  kratos_public_url: " + origin + "\n  hydra_issuer: " + origin +
              "/\n  oauth_client_id: " + kOauthClientId + "\n  oauth_client_secret: " +
              oauth_secret + "\n  oauth_redirect_url: " + kOauthRedirect + "\n";
    ports["identity"] = identity.port;
  }
  // Readable by the owner only, as it may hold the OAuth client secret and the store's secret key.
  WriteFile(state + "/deployment.yaml", deploy, 0600);
  WriteFile(state + "/fleet.json", fleet.dump(2) + "\n");
  WriteFile(state + "/objects.json", objects.dump(2) + "\n");
  WriteFile(state + "/customer-seeds.json", customer_seeds.dump(2) + "\n");
  // Set only for the store started here; an external one appears as store_endpoint instead.
  if (object_store.port) ports["objectstore"] = object_store.port;
  nlohmann::json ready;
  ready["ports"] = ports;
  ready["pid"] = getpid();
  if (!agent_listen.empty()) ready["ota_agent"] = agent_listen;
  if (!store.endpoint.empty()) ready["store_endpoint"] = store.endpoint;
  // Written last on purpose: whoever waits for ports.json can then rely on the other files being
  // in place and the servers listening.
  WriteFile(state + "/ports.json", ready.dump() + "\n");

  std::cout << "quillmere-sandbox ready: TESTING " << ports["TESTING"] << ", STAGING0 "
            << ports["STAGING0"] << ", STAGING1 " << ports["STAGING1"] << ", QA " << ports["QA"]
            << "\n"
            << "export QUILLMERE_DEPLOYMENT=" << state << "/deployment.yaml\n";
  if (!agent_listen.empty()) {
    std::cout << "OTA agent on " << agent_listen << " (add \"ota_agent: " << agent_listen
              << "\" to the deployment file to use it)\n";
  }
  std::cout << std::flush;

  int sig = 0;
  // The main thread sleeps here while the gRPC threads serve calls; since both signals are
  // blocked, one that arrived during start-up is still pending and is taken at once.
  sigwait(&sigs, &sig);
  std::cout << "quillmere-sandbox: stopping (" << strsignal(sig) << ")\n" << std::flush;
  sandbox::StopAllShells();
  // Calls still open at the deadline are cancelled. The servers are shut down one after another
  // with a fresh two seconds each, so four busy environments can take about eight seconds.
  for (auto& r : envs) r.server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  if (agent_server) agent_server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
  // Withdraws the ready mark; the other state files stay. The Node.js children end after this,
  // when main's locals are destroyed.
  std::filesystem::remove(state + "/ports.json");
  return 0;
}
