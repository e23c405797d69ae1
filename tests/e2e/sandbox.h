// A running quillmere-sandbox for end-to-end tests: its state folder, the
// fleet it seeded, the requests it recorded and the faults it is told about.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {

class Sandbox {
 public:
  // extra: more arguments of quillmere-sandbox ("--fleet", "10000"); env:
  // variables it gets besides the test's own.
  explicit Sandbox(const std::vector<std::string>& extra = {},
                   const std::map<std::string, std::string>& env = {});
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& state() const { return state_.path(); }
  std::string deployment() const { return state() + "/deployment.yaml"; }
  int port(const std::string& env) const { return ports_.at(env).get<int>(); }
  // The seeded robots of an environment, as fleet.json lists them.
  const nlohmann::json& fleet(const std::string& env) const { return fleet_.at(env); }
  std::string RobotId(const std::string& env, const std::string& hostname) const;
  // The meta records it seeded (objects.json): meta_id, robot_id, meta_path,
  // state, size, robot_file, object_key.
  const nlohmann::json& objects(const std::string& env) const { return objects_.at(env); }
  const nlohmann::json& Object(const std::string& env, const std::string& meta_path) const;
  // The customer records a fresh environment starts with (customer-seeds.json):
  // "customers", "maps" (id, name, created_at, next_version, customer_id) and
  // "zones" (data_id, info_id, name, building, floor, created_at, customer_id,
  // next_version, rotation, poi_ids, seg_ids, layout_ids, seg_set_id, sub_tasks).
  const nlohmann::json& customer(const std::string& env) const { return customer_.at(env); }
  // The object store's address as tokens name it: s3rver's "127.0.0.1:PORT"
  // (0 when it did not start), or the external store's endpoint.
  std::string ObjectStore() const {
    if (ports_.contains("objectstore") || !store_endpoint_.empty()) {
      return store_endpoint_.empty() ? "127.0.0.1:" + std::to_string(ports_.value("objectstore", 0))
                                     : store_endpoint_;
    }
    return "127.0.0.1:0";
  }
  // Where the sandbox plays the local OTA agent (plain text), "127.0.0.1:PORT".
  const std::string& ota_agent() const { return ota_agent_; }

  // Options for running the tool against this sandbox, with HOME in home and
  // the given environment selected.
  Options For(const TempDir& home, const std::string& env = "TESTING") const;

  // Requests recorded since the last call of Requests(), one JSON per call.
  std::vector<nlohmann::json> Requests();
  // Replaces the scripted faults.
  void SetFaults(const nlohmann::json& faults);
  void ClearFaults();

 private:
  TempDir state_;
  int pid_ = -1;
  nlohmann::json ports_, fleet_, objects_, customer_;
  std::string ota_agent_;
  std::string store_endpoint_;
  size_t seen_ = 0;
  int64_t faults_mtime_ns_ = 0;
};

// How an id appears in the recorded requests: base64 of its 16 bytes.
std::string WireId(const std::string& uuid);
// How an id message appears there, {"uuid": WireId(uuid)}, alone or in a list.
nlohmann::json Wire(const std::string& uuid);
nlohmann::json Wires(const std::vector<std::string>& uuids);
// Standard base64 of bytes.
std::string Base64(const std::string& bytes);

// The sandbox shared by the tests of one binary, started on first use.
Sandbox& SharedSandbox();

// The store the object tests run against. By default the sandbox's s3rver;
// with QM_TEST_STORE naming the store.json of scripts/strict-store.sh, that
// store (a Ceph gateway) instead: every sandbox started without store
// options of its own then uses it over plain HTTP.
struct TestStore {
  bool strict = false;  // an external, strict store
  std::string endpoint, https_endpoint, ca_bundle;
  std::string access_key = "S3RVER", secret_key = "S3RVER";
  // The sandbox options that name it (none for s3rver).
  std::vector<std::string> SandboxArgs() const;
};
const TestStore& Store();

// GET of an object ("bucket/key") as a client with the store's keys would
// make it (curl's own Signature V4): the answer's body, the store's error
// document when it has no such object.
std::string StoreGet(const std::string& endpoint, const std::string& bucket_key);
// The headers a signed HEAD of the object gets, lower-case names.
std::map<std::string, std::string> StoreHead(const std::string& endpoint,
                                             const std::string& bucket_key);

// The fixture of tests that run the tool in a fresh HOME and nothing else.
// A test adds variables to env_vars_ or sets cwd_ in its constructor, or
// overrides Opts for anything more.
class HomeTest : public ::testing::Test {
 protected:
  virtual Options Opts() { return With(In(home_)); }
  Result Run(const std::vector<std::string>& args) { return Cli(args, Opts()); }
  Result Run(const std::vector<std::string>& args, const Options& opts) { return Cli(args, opts); }
  // The options with env_vars_ and cwd_ applied.
  Options With(Options o) const {
    for (const auto& [name, value] : env_vars_) o.env[name] = value;
    if (!cwd_.empty()) o.cwd = cwd_;
    return o;
  }

  TempDir home_;
  std::map<std::string, std::string> env_vars_;
  std::string cwd_;
};

// The fixture of tests that run the tool against the shared sandbox: faults
// cleared and earlier requests skipped before each test, a fresh HOME, one
// environment selected.
class SandboxTest : public HomeTest {
 protected:
  explicit SandboxTest(std::string env = "TESTING") : sb_(SharedSandbox()), env_(std::move(env)) {
    sb_.ClearFaults();
    sb_.Requests();
  }

  Options Opts() override { return OptsIn(env_); }
  // The options with another environment selected.
  Options OptsIn(const std::string& env) { return With(sb_.For(home_, env)); }
  Result RunIn(const std::string& env, const std::vector<std::string>& args) {
    return Cli(args, OptsIn(env));
  }
  // A seeded robot's id in the selected environment.
  std::string Id(const std::string& host) { return sb_.RobotId(env_, host); }

  Sandbox& sb_;
  std::string env_;
};

}  // namespace e2e
