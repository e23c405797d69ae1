// The OTA server of one environment, and the OTA agent of the machine the
// sandbox runs on.
//
// What the OTA server models:
// - Modules (name, type) hold package lists per branch. UpdatePackage merges
//   the given packages into the module's branch (the default branch when no
//   branch is named): a package already there takes the new version, a new one
//   is appended. A module keeps the type it was registered with.
// - Channels name a default branch and, per module, the branch to ship. A
//   release of a channel is a snapshot taken by CreateRelease: every module the
//   channel lists, at its branch (the channel's default branch when the entry
//   names none), with that branch's current packages, less the masked ones.
//   A channel's newest release is its current one; versions are unique per
//   channel.
// - A robot is bound to at most one channel; binding it elsewhere moves it.
//   Robot ids are compared in canonical form, so case does not matter. A
//   robot's release is the current release of its channel. A channel with
//   robots bound to it cannot be deleted.
// - Each robot has an upgrade history, newest first, seeded for the first two
//   robots of the fleet with successful and failed upgrades, and extended by
//   RobotUpgrade reports.
//
// The agent answers Install with SUCCESS unless a fault on
// "/robot_ota_server.RobotOtaServer/Install" says otherwise: "install_result"
// sets the answer, "code" fails the call.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "ota_server/ota_server.grpc.pb.h"
#include "robot_ota_server/robot_ota_server.grpc.pb.h"
#include "sandbox/services/entity_store.h"
#include "sandbox/services/services.h"

namespace sandbox {

namespace {

using grpc::Status;
using grpc::StatusCode;

struct ModuleState {
  ota_server::ModuleType type = ota_server::Body;
  std::string default_branch;
  std::map<std::string, std::vector<ota_server::Package>> branches;
};

// Holds copies of the modules and their packages, so a later UpdatePackage changes the branches
// and not a release already made.
struct Release {
  std::string version, name;
  std::vector<ota_server::Module> modules;
};

struct ChannelState {
  // The channel name is captured by value for the duplicate message. The state is moved into the
  // channel store after it is built, so a reference to its name member would no longer be valid
  // there.
  ChannelState(const std::string& channel, const std::string& branch)
      : name(channel),
        default_branch(branch),
        releases(
            "release", [](const Release& r) { return r.version; }, nullptr,
            [channel](const std::string& version) {
              return "channel " + channel + " already has release " + version;
            }) {}

  std::string name, default_branch;
  // Entries stay as they were given. An empty branch is looked up at each release, not filled in
  // here, and GetChannelList shows it empty.
  std::vector<ota_server::ModuleBranch> modules;
  EntityStore<Release, std::string> releases;  // by version, oldest first
};

ota_server::Package Pkg(const std::string& name, const std::string& version) {
  ota_server::Package p;
  p.set_name(name);
  p.set_version(version);
  return p;
}

ota_server::Module Mod(const std::string& name, ota_server::ModuleType type,
                       std::vector<ota_server::Package> packages) {
  ota_server::Module m;
  m.set_name(name);
  m.set_type(type);
  for (auto& p : packages) *m.add_packages() = p;
  return m;
}

// One mutex guards modules, channels, bindings and history. Two rules hold between them: each
// module a channel lists is registered, because modules are not removed, and each binding names an
// existing channel, because DelChannel refuses while one is left. The lookups in CreateRelease and
// GetRobotRelease rest on these rules.
class OtaServerImpl final : public ota_server::OtaServer::Service {
 public:
  explicit OtaServerImpl(Environment& env) : env_(env) { Seed(); }

  Status UpdatePackage(grpc::ServerContext* ctx, const ota_server::UpdatePackageReq* req,
                       ota_server::UpdatePackageResp*) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/UpdatePackage", req);
    if (!call.ok()) return call.status;
    if (req->module_name().empty()) return Invalid("module_name is required");
    // The fallback is the default branch in this request, not the one stored with the module. A
    // call that names neither is refused even when the module already has a default.
    std::string branch = req->branch().empty() ? req->default_branch() : req->branch();
    if (branch.empty()) return Invalid("branch is required");
    if (req->packages().empty()) return Invalid("no packages given");
    // The whole list is checked before anything is merged, so one bad package doesn't leave the
    // branch half updated.
    for (const auto& p : req->packages()) {
      if (p.name().empty()) return Invalid("a package has no name");
      if (p.version().empty()) return Invalid("package " + p.name() + " has no version");
    }
    std::lock_guard<std::mutex> lock(mu_);
    auto found = modules_.find(req->module_name());
    // Has to come before the lookup with [] below, which creates a missing module and would
    // otherwise leave nothing to compare with. A new name passes and takes the type of the
    // request.
    if (found != modules_.end() && found->second.type != req->type()) {
      return Status(StatusCode::FAILED_PRECONDITION,
                    "module " + req->module_name() + " is of type " +
                        ota_server::ModuleType_Name(found->second.type) + ", not " +
                        ota_server::ModuleType_Name(req->type()));
    }
    ModuleState& m = modules_[req->module_name()];
    m.type = req->type();
    if (!req->default_branch().empty()) m.default_branch = req->default_branch();
    auto& packages = m.branches[branch];
    for (const auto& p : req->packages()) {
      // With nav-core 2.4.1 and nav-maps 2.4.0 on the branch, sending nav-core 2.4.2 and nav-ui
      // 1.0.0 gives nav-core 2.4.2, nav-maps 2.4.0, nav-ui 1.0.0. Packages not mentioned stay.
      // When one request names a package twice, the second entry finds the first and its version
      // wins.
      auto same = std::find_if(packages.begin(), packages.end(),
                               [&](const ota_server::Package& x) { return x.name() == p.name(); });
      if (same != packages.end()) {
        same->set_version(p.version());
      } else {
        packages.push_back(p);
      }
    }
    return Status::OK;
  }

  Status CreateChannel(grpc::ServerContext* ctx, const ota_server::CreateChannelReq* req,
                       ota_server::CreateChannelResp*) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/CreateChannel", req);
    if (!call.ok()) return call.status;
    if (req->channel_name().empty()) return Invalid("channel_name is required");
    std::lock_guard<std::mutex> lock(mu_);
    // Asked first, so that a name already taken is reported as such even if the module list is
    // wrong as well.
    if (auto st = channels_.Unused(req->channel_name()); !st.ok()) return st;
    ChannelState c(req->channel_name(), req->default_branch());
    for (const auto& mb : req->module_branch()) {
      // CreateRelease fetches these modules with at(), which throws on an unknown name; this check
      // keeps such names out of a channel.
      if (!modules_.count(mb.module_name())) {
        return Status(StatusCode::NOT_FOUND, "module " + mb.module_name() + " not found");
      }
      // Makes sure that each entry leads to some branch name. Whether that branch has packages is
      // left to CreateRelease, so a channel can be set up before its packages arrive.
      if (mb.branch().empty() && c.default_branch.empty()) {
        return Invalid("module " + mb.module_name() + " has no branch and the channel no default");
      }
      c.modules.push_back(mb);
    }
    // The channel is built as a local and moved in at the end, so an error in the loop above
    // leaves the channel list unchanged.
    return channels_.Create(std::move(c));
  }

  Status CreateRelease(grpc::ServerContext* ctx, const ota_server::CreateReleaseReq* req,
                       ota_server::CreateReleaseResp*) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/CreateRelease", req);
    if (!call.ok()) return call.status;
    if (req->version().empty()) return Invalid("version is required");
    std::lock_guard<std::mutex> lock(mu_);
    ChannelState* c = nullptr;
    // On success c points into the channel store, so it may be used only while the lock is held.
    if (auto st = channels_.Get(req->channel_name(), c); !st.ok()) return st;
    if (auto st = c->releases.Unused(req->version()); !st.ok()) return st;
    Release rel;
    rel.version = req->version();
    rel.name = req->name().empty() ? req->version() : req->name();
    for (const auto& mb : c->modules) {
      // Resolved at each release: in the seeded "beta" channel, navigation has no branch of its
      // own and so ships from "dev".
      std::string branch = mb.branch().empty() ? c->default_branch : mb.branch();
      const ModuleState& m = modules_.at(mb.module_name());
      auto packages = m.branches.find(branch);
      // A branch nobody has pushed packages to fails the entire release. It is stored after the
      // loop, so no partial snapshot remains.
      if (packages == m.branches.end()) {
        return Status(StatusCode::FAILED_PRECONDITION,
                      "module " + mb.module_name() + " has no packages on branch " + branch);
      }
      std::vector<ota_server::Package> kept;
      for (const auto& p : packages->second) {
        // A mask entry without a version hides every version of that package; with one, it must
        // match exactly. On navigation's seeded main branch, masking nav-maps with no version
        // leaves nav-core 2.4.1, while masking nav-core 2.4.0 hides nothing. The mask names no
        // module, so it applies to all modules of the channel.
        bool masked = std::any_of(req->mask_packages().begin(), req->mask_packages().end(),
                                  [&](const ota_server::Package& x) {
                                    return x.name() == p.name() &&
                                           (x.version().empty() || x.version() == p.version());
                                  });
        if (!masked) kept.push_back(p);
      }
      // A module whose packages are all masked still appears, with an empty list.
      rel.modules.push_back(Mod(mb.module_name(), m.type, kept));
    }
    // Releases are kept in the order they were made, so the new one becomes current for all robots
    // of the channel at once.
    return c->releases.Create(std::move(rel));
  }

  Status GetRobotRelease(grpc::ServerContext* ctx, const ota_server::GetRobotReleaseReq* req,
                         ota_server::GetRobotReleaseResp* resp) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/GetRobotRelease", req);
    if (!call.ok()) return call.status;
    std::string robot;
    if (auto st = RobotKey(req->robot_uuid(), robot); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    auto bound = bindings_.find(robot);
    if (bound == bindings_.end()) {
      return Status(StatusCode::NOT_FOUND, "robot " + robot + " is not bound to any channel");
    }
    // No null check is needed: a binding is made after its channel has been found, and the channel
    // can't be deleted while the binding exists.
    const ChannelState* c = channels_.Find(bound->second);
    if (c->releases.empty()) {
      return Status(StatusCode::NOT_FOUND, "channel " + c->name + " has no release yet");
    }
    // The last one created is the current one. Version texts are not compared, so a lower version
    // released later still wins.
    const Release& rel = c->releases.List().back();
    resp->set_channel_name(c->name);
    resp->set_version(rel.version);
    for (const auto& m : rel.modules) *resp->add_modules() = m;
    return Status::OK;
  }

  Status RobotChannelAssociation(grpc::ServerContext* ctx,
                                 const ota_server::RobotChannelAssociationReq* req,
                                 ota_server::RobotChannelAssociationResp*) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/RobotChannelAssociation", req);
    if (!call.ok()) return call.status;
    std::string robot;
    if (auto st = RobotKey(req->robot_uuid(), robot); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    ChannelState* c = nullptr;
    if (auto st = channels_.Get(req->channel_name(), c); !st.ok()) return st;
    // Plain assignment is what moves a robot: an earlier binding is overwritten, so a robot can't
    // be in two channels. Binding it again to the same channel changes nothing.
    bindings_[robot] = req->channel_name();
    return Status::OK;
  }

  Status UnbindRobotChannel(grpc::ServerContext* ctx, const ota_server::UnbindRobotChannelReq* req,
                            ota_server::UnbindRobotChannelResp*) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/UnbindRobotChannel", req);
    if (!call.ok()) return call.status;
    std::string robot;
    if (auto st = RobotKey(req->robot_uuid(), robot); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    ChannelState* c = nullptr;
    // Checked apart from the binding, so the caller learns whether the channel is unknown or the
    // robot just isn't in it.
    if (auto st = channels_.Get(req->channel_name(), c); !st.ok()) return st;
    auto bound = bindings_.find(robot);
    if (bound == bindings_.end() || bound->second != req->channel_name()) {
      return Status(StatusCode::NOT_FOUND,
                    "robot " + robot + " is not bound to channel " + req->channel_name());
    }
    bindings_.erase(bound);
    return Status::OK;
  }

  Status GetUpgradeHistory(grpc::ServerContext* ctx, const ota_server::GetUpgradeHistoryReq* req,
                           ota_server::GetUpgradeHistoryResp* resp) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/GetUpgradeHistory", req);
    if (!call.ok()) return call.status;
    std::string robot;
    if (auto st = RobotKey(req->robot_uuid(), robot); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ota_server::UpgradeHistory> all;
    // A robot without history gets an empty list and an OK status, not an error.
    for (const auto& h : history_[robot]) {
      if (req->upgrade_uuid().empty() || h.upgrade_uuid() == req->upgrade_uuid()) all.push_back(h);
    }
    // Paging runs on the filtered list, so page and offset count the matching entries and not the
    // whole history.
    for (auto& h : Page(all, req->page(), req->page_size(), req->offset(), req->limit())) {
      *resp->add_history() = h;
    }
    return Status::OK;
  }

  Status GetChannelList(grpc::ServerContext* ctx, const ota_server::GetChannelListReq* req,
                        ota_server::GetChannelListResp* resp) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/GetChannelList", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& c :
         channels_.List(req->page(), req->page_size(), req->offset(), req->limit())) {
      auto* info = resp->add_list();
      info->set_channel_name(c.name);
      info->set_default_branch(c.default_branch);
      for (const auto& mb : c.modules) *info->add_module_branch() = mb;
    }
    return Status::OK;
  }

  Status DelChannel(grpc::ServerContext* ctx, const ota_server::DelChannelReq* req,
                    ota_server::DelChannelResp*) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/DelChannel", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    ChannelState* c = nullptr;
    if (auto st = channels_.Get(req->channel_name(), c); !st.ok()) return st;
    size_t bound = 0;
    // Each comparison adds 0 or 1, which gives the number for the message. Bindings are kept by
    // robot, so finding those of a channel takes a pass over all of them.
    for (const auto& [robot, channel] : bindings_) bound += channel == req->channel_name();
    if (bound > 0) {
      return Status(StatusCode::FAILED_PRECONDITION, "channel " + req->channel_name() +
                                                         " still has " + std::to_string(bound) +
                                                         " robot(s) bound to it");
    }
    // The releases live inside the channel and go with it. The upgrade history is kept by robot
    // and stays.
    return channels_.Delete({req->channel_name()});
  }

  Status RobotUpgrade(grpc::ServerContext* ctx, const ota_server::RobotUpgradeReq* req,
                      ota_server::RobotUpgradeResp*) override {
    auto call = env_.Begin(ctx, "/ota_server.OtaServer/RobotUpgrade", req);
    if (!call.ok()) return call.status;
    std::string robot;
    if (auto st = RobotKey(req->robot_uuid(), robot); !st.ok()) return st;
    std::lock_guard<std::mutex> lock(mu_);
    ota_server::UpgradeHistory h;
    // A report without an id gets a random one, so that its entry can still be picked out in
    // GetUpgradeHistory.
    h.set_upgrade_uuid(req->upgrade_uuid().empty() ? robotlibs::NewRandomUuid().String()
                                                   : req->upgrade_uuid());
    h.set_robot_uuid(robot);
    h.set_upgrade_time(std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
    // The planned modules are not part of the report; they are copied from the release that is
    // current when it arrives. An unbound robot, or a channel with no release, leaves the list
    // empty, and the report is stored all the same.
    if (auto bound = bindings_.find(robot); bound != bindings_.end()) {
      const ChannelState* c = channels_.Find(bound->second);
      if (!c->releases.empty()) {
        for (const auto& m : c->releases.List().back().modules) *h.add_modules_to_upgrade() = m;
      }
    }
    *h.mutable_modules_upgrade_success() = req->modules_upgrade_success();
    *h.mutable_modules_upgrade_failed() = req->modules_upgrade_failed();
    h.set_fail_message(req->fail_message());
    auto& list = history_[robot];
    // Inserting at the front keeps the newest-first order that GetUpgradeHistory returns without
    // sorting.
    list.insert(list.begin(), h);
    return Status::OK;
  }

 private:
  static Status Invalid(const std::string& message) {
    return Status(StatusCode::INVALID_ARGUMENT, message);
  }

  // The canonical text of a robot id, the key of bindings and history.
  static Status RobotKey(const std::string& text, std::string& key) {
    std::string err;
    auto id = robotlibs::ParseUuid(text, err);
    if (!id) return Invalid("invalid robot uuid \"" + text + "\": " + err);
    key = id->String();
    return Status::OK;
  }

  // Called from the constructor, before any handler can run, so it fills the containers without
  // the lock.
  void Seed() {
    using ota_server::Body;
    using ota_server::Embedded;
    using ota_server::Orin;
    ModuleState chassis;
    chassis.type = Body;
    chassis.default_branch = "main";
    chassis.branches["main"] = {Pkg("chassis-firmware", "3.2.0"), Pkg("motor-driver", "1.8.4")};
    modules_["chassis"] = chassis;
    ModuleState nav;
    nav.type = Orin;
    nav.default_branch = "main";
    nav.branches["main"] = {Pkg("nav-core", "2.4.1"), Pkg("nav-maps", "2.4.0")};
    // The second branch gives the two channels different content: "stable" ships 2.4.1 of nav-core
    // from main, "beta" ships 2.5.0-beta1 from dev.
    nav.branches["dev"] = {Pkg("nav-core", "2.5.0-beta1"), Pkg("nav-maps", "2.5.0-beta1")};
    modules_["navigation"] = nav;
    ModuleState sensors;
    sensors.type = Embedded;
    sensors.default_branch = "main";
    sensors.branches["main"] = {Pkg("imu-fw<bmi088>", "0.9.7")};
    // Neither seeded channel lists this module, so it is in no seeded release; it does appear in
    // the upgrade history below.
    modules_["lidar&imu"] = sensors;

    auto mb = [](const std::string& module, const std::string& branch) {
      ota_server::ModuleBranch x;
      x.set_module_name(module);
      x.set_branch(branch);
      return x;
    };
    ChannelState stable("stable", "main");
    // The release that follows is written by hand and has to agree with these entries, since
    // CreateRelease isn't there to derive it.
    stable.modules = {mb("chassis", "main"), mb("navigation", "main")};
    (void)stable.releases.Create({"20251201-080000",
                                  "december",
                                  {Mod("chassis", Body, chassis.branches["main"]),
                                   Mod("navigation", Orin, nav.branches["main"])}});
    (void)channels_.Create(std::move(stable));
    ChannelState beta("beta", "dev");
    // The empty branch stands for the channel's default "dev", which is why the release below
    // takes its navigation packages from that branch.
    beta.modules = {mb("chassis", "main"), mb("navigation", "")};
    (void)beta.releases.Create({"20251205-120000",
                                "20251205-120000",
                                {Mod("chassis", Body, chassis.branches["main"]),
                                 Mod("navigation", Orin, nav.branches["dev"])}});
    (void)channels_.Create(std::move(beta));

    // Used directly as map keys, without RobotKey. They match what RobotKey produces because both
    // are the String() form of a Uuid.
    std::string first = SeedId(env_.name(), 1).String();
    std::string second = SeedId(env_.name(), 2).String();
    bindings_[first] = "stable";
    bindings_[second] = "beta";

    // A fixed time in seconds, so the seeded entries carry the same times at each start. Two days
    // earlier is 1765432100 - 172800 = 1765259300.
    const int64_t t0 = 1765432100;
    auto record = [&](const std::string& robot, const std::string& upgrade, int64_t when,
                      std::vector<ota_server::Module> to, std::vector<ota_server::Module> ok,
                      std::vector<ota_server::Module> failed, const std::string& message) {
      ota_server::UpgradeHistory h;
      h.set_upgrade_uuid(upgrade);
      h.set_robot_uuid(robot);
      h.set_upgrade_time(when);
      for (auto& m : to) *h.add_modules_to_upgrade() = m;
      for (auto& m : ok) *h.add_modules_upgrade_success() = m;
      for (auto& m : failed) *h.add_modules_upgrade_failed() = m;
      h.set_fail_message(message);
      // Appends, unlike RobotUpgrade, so the calls below must run from newest to oldest for each
      // robot.
      history_[robot].push_back(h);
    };
    auto chassisMod = Mod("chassis", Body, {Pkg("chassis-firmware", "3.2.0")});
    auto navMod = Mod("navigation", Orin, {Pkg("nav-core", "2.4.1"), Pkg("nav-maps", "2.4.0")});
    auto sensorMod = Mod("lidar&imu", Embedded, {Pkg("imu-fw<bmi088>", "0.9.7")});
    // Newest first.
    record(first, "3f6c1a52-8b0e-4c1b-9d4e-2b7a10c3e901", t0 - 2 * 86400,
           {chassisMod, navMod, sensorMod}, {chassisMod}, {navMod, sensorMod},
           "nav-core 2.4.1: checksum mismatch; imu-fw 0.9.7: <timeout>");
    record(first, "91d2e7b4-5a3f-4e0c-8b16-c4f0a9e25d17", t0 - 10 * 86400, {chassisMod},
           {chassisMod}, {}, "");
    record(second, "c0a81e3d-7f42-4b95-a6d1-5e9b2f0c4a88", t0 - 5 * 86400, {navMod}, {navMod}, {},
           "");
  }

  Environment& env_;
  std::mutex mu_;
  std::map<std::string, ModuleState> modules_;
  EntityStore<ChannelState, std::string> channels_{
      // by name, in creation order
      "channel", [](const ChannelState& c) { return c.name; }};
  std::map<std::string, std::string> bindings_;                             // robot -> channel
  // The order is kept by the writers, not by sorting: RobotUpgrade inserts at the front and Seed
  // appends in falling time.
  std::map<std::string, std::vector<ota_server::UpgradeHistory>> history_;  // newest first
};

class OtaAgentImpl final : public robot_ota_server::RobotOtaServer::Service {
 public:
  explicit OtaAgentImpl(Environment& env) : env_(env) {}

  Status Install(grpc::ServerContext* ctx, const robot_ota_server::InstallReq* req,
                 robot_ota_server::InstallResp* resp) override {
    auto call = env_.Begin(ctx, "/robot_ota_server.RobotOtaServer/Install", req);
    if (!call.ok()) return call.status;
    // A fault that fails the call has already returned above, so what is left here is a call that
    // succeeds and may carry a scripted result. Nothing is installed or remembered between calls.
    if (call.fault && call.fault->install_result) {
      resp->set_result(static_cast<robot_ota_server::InstallRetCode>(*call.fault->install_result));
    } else {
      resp->set_result(robot_ota_server::SUCCESS);
    }
    return Status::OK;
  }

 private:
  Environment& env_;
};

}  // namespace

// Each call builds a new server with its own seeded state, so channels and bindings are not shared
// between environments. env is held by reference and must outlive the service.
std::vector<std::shared_ptr<grpc::Service>> OtaServices(Environment& env) {
  return {std::make_shared<OtaServerImpl>(env)};
}

// Kept apart from OtaServices because the agent stands for the machine and not for the server; the
// two share no state beyond the environment passed in.
std::vector<std::shared_ptr<grpc::Service>> OtaAgentServices(Environment& env) {
  return {std::make_shared<OtaAgentImpl>(env)};
}

}  // namespace sandbox
