// The configuration-management service of one environment, and each
// simulated robot's configuration service behind the gateway.
//
// Records: file templates, labels (a JSON value document robots can be bound
// to) and one value document per robot, each with an id, a version ("v1",
// "v2", ... counting its changes) and its modification time. Update requests
// keep the stored field where they carry an empty one.
//
// Rendering: a template's placeholders {{ .key.sub }} are replaced with the
// robot's merged values: the values of its labels, merged in the order of
// the label names, and its own value over them (mappings merge key by key,
// anything else replaces). A string is inserted as it is, any other value as
// compact JSON. A placeholder without a value fails the rendering.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "config_manage/config_manage.grpc.pb.h"
#include "robot_config_manage/robot_config_manage.grpc.pb.h"
#include "sandbox/services/entity_store.h"
#include "sandbox/services/services.h"
#include "sandbox/services/wire.h"

namespace sandbox {

namespace {

namespace cm = config_manage;
using robotlibs::Uuid;
using Json = nlohmann::json;

// Versions are stored as numbers, so a change is a plain increment; this text is made only for
// answers.
std::string VersionText(int v) { return "v" + std::to_string(v); }

// A stored value document must be JSON; "null" counts as no values.
std::optional<Json> ParseValue(const std::string& value) {
  // With exceptions off, broken text gives a discarded value. An empty string is broken text too,
  // so it is refused where a value is created.
  Json j = Json::parse(value, nullptr, false);
  if (j.is_discarded() || !(j.is_object() || j.is_null())) return std::nullopt;
  return j;
}

// Values in from win. {"a":{"x":1},"b":2} merged with {"a":{"y":3},"b":{"z":4}} gives
// {"a":{"x":1,"y":3},"b":{"z":4}}: both a's are mappings and are joined, while b was a number and
// is replaced. A null document changes nothing.
void Merge(Json& into, const Json& from) {
  if (!from.is_object()) return;
  if (!into.is_object()) into = Json::object();
  for (const auto& [k, v] : from.items()) {
    if (v.is_object() && into.contains(k) && into[k].is_object()) {
      Merge(into[k], v);
    } else {
      into[k] = v;
    }
  }
}

// Replaces each {{ .a.b }} with the value at that path.
std::optional<std::string> Render(const std::string& tmpl, const Json& values, std::string& err) {
  // One pass over the template: text goes to out and the search resumes behind each placeholder in
  // tmpl, so braces inside an inserted value are not expanded. err is set on failure only.
  std::string out;
  size_t pos = 0;
  int line = 1;
  while (true) {
    size_t open = tmpl.find("{{", pos);
    // Counts the newlines up to the placeholder, so that messages name the line it opens on. The
    // min covers npos in the last round.
    for (size_t i = pos; i < std::min(open, tmpl.size()); ++i) line += tmpl[i] == '\n';
    if (open == std::string::npos) {
      // A }} without an opening {{ is ordinary text and is copied as it stands.
      out.append(tmpl, pos);
      return out;
    }
    out.append(tmpl, pos, open - pos);
    size_t close = tmpl.find("}}", open + 2);
    if (close == std::string::npos) {
      err = "line " + std::to_string(line) + ": unclosed placeholder";
      return std::nullopt;
    }
    std::string expr = tmpl.substr(open + 2, close - open - 2);
    // Only spaces and tabs are trimmed; a newline before the dot makes the placeholder a bad one.
    auto b = expr.find_first_not_of(" \t");
    auto e = expr.find_last_not_of(" \t");
    expr = b == std::string::npos ? "" : expr.substr(b, e - b + 1);
    if (expr.empty() || expr[0] != '.') {
      err = "line " + std::to_string(line) + ": bad placeholder {{" +
            tmpl.substr(open + 2, close - open - 2) + "}}";
      return std::nullopt;
    }
    const Json* at = &values;
    // Walks down one key at a time from behind the leading dot. For .net.port the dot at 4 yields
    // the key net and start 5; then no further dot yields port and start 9, the length, which ends
    // the loop. A lone dot skips the loop and stands for all values together.
    size_t start = 1;
    while (at && start < expr.size()) {
      size_t dot = expr.find('.', start);
      std::string key = expr.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      // The key is checked before the const operator[], which must not be used on a missing key.
      // Stepping into a string, number or list gives nullptr and so counts as a missing value.
      at = at->is_object() && at->contains(key) ? &(*at)[key] : nullptr;
      start = dot == std::string::npos ? expr.size() : dot + 1;
    }
    // A key that exists with the value null passes this test and is inserted as null.
    if (!at) {
      err = "line " + std::to_string(line) + ": no value for " + expr;
      return std::nullopt;
    }
    // A string eth0 goes in without quotes, a number 8080 as 8080 and a list as ["a","b"].
    out += at->is_string() ? at->get<std::string>() : at->dump();
    // Newlines inside the placeholder count as well, or later messages would name too low a line.
    for (size_t i = open; i < close + 2; ++i) line += tmpl[i] == '\n';
    pos = close + 2;
  }
}

// tmpl is stored without being checked; a broken placeholder shows only when GetConfigFromRobot
// renders it.
struct File {
  Uuid id;
  std::string name, description, tmpl;
  google::protobuf::Timestamp modify_at;
};

// value keeps the client's text as sent and is parsed anew for each merge. Bindings live here
// alone, so deleting a label also drops them, and a robot's labels are found by searching all
// labels.
struct Label {
  Uuid id;
  std::string name, value;
  int version = 1;
  google::protobuf::Timestamp modify_at;
  std::vector<Uuid> robots;  // in the order they were bound
};

// id is the robot's own id, not a generated one as for files and labels.
struct RobotValue {
  Uuid id;
  std::string value;
  int version = 1;
  google::protobuf::Timestamp modify_at;
};

// Every record here is keyed by its id; files and labels also have unique names.
template <typename T>
using Store = EntityStore<T, Uuid>;
template <typename T>
Uuid RecordId(const T& x) {
  return x.id;
}
template <typename T>
std::string RecordName(const T& x) {
  return x.name;
}

// The handlers share one pattern: Begin, then the lock, then work on the stores, whose status is
// passed on when it is not OK. Pointers into a store are used only while mu_ is held.
class ConfigManageImpl final : public cm::ConfigManageService::Service {
 public:
  explicit ConfigManageImpl(Environment& env) : env_(env) {}

  // Files ----------------------------------------------------------------

  grpc::Status CreateConfigFile(grpc::ServerContext* ctx, const cm::CreateConfigFileRequest* req,
                                cm::CreateConfigFileResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/CreateConfigFile", req);
    if (!call.ok()) return call.status;
    // Taken after Begin, which may sleep for a scripted delay; taken earlier, it would stall other
    // calls to this service.
    std::lock_guard<std::mutex> lock(mu_);
    if (req->filename().empty()) return Invalid("fileName is empty");
    File f{robotlibs::NewRandomUuid(), req->filename(), req->description(), req->template_(), Now()};
    // The id goes into the answer only once the store has accepted the record.
    if (auto st = files_.Create(f); !st.ok()) return st;
    *resp->mutable_fileid() = ToPb(f.id);
    return grpc::Status::OK;
  }

  grpc::Status GetConfigFile(grpc::ServerContext* ctx, const cm::GetConfigFileRequest* req,
                             cm::GetConfigFileResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/GetConfigFile", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    File* f = nullptr;
    if (auto st = GetById(files_, req->fileid(), f); !st.ok()) return st;
    Fill(*f, resp->mutable_filecontent());
    return grpc::Status::OK;
  }

  grpc::Status ListConfigFile(grpc::ServerContext* ctx, const cm::ListConfigFileRequest* req,
                              cm::ListConfigFileResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/ListConfigFile", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& f : files_.List()) Fill(f, resp->add_files());
    return grpc::Status::OK;
  }

  grpc::Status UpdateConfigFile(grpc::ServerContext* ctx, const cm::UpdateConfigFileRequest* req,
                                cm::UpdateConfigFileResponse*) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/UpdateConfigFile", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    const auto& in = req->file();
    return Change(files_, in.fileid(), [&](File& f) {
      if (!in.filename().empty()) {
        // Checked before any field is assigned, so a refused name leaves the file unchanged.
        if (auto st = files_.Unused(in.filename(), &f.id); !st.ok()) return st;
        f.name = in.filename();
      }
      if (!in.description().empty()) f.description = in.description();
      if (!in.template_().empty()) f.tmpl = in.template_();
      f.modify_at = Now();
      return grpc::Status::OK;
    });
  }

  grpc::Status DelConfigFile(grpc::ServerContext* ctx, const cm::DelConfigFileRequest* req,
                             cm::DelConfigFileResponse*) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/DelConfigFile", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    return Delete(files_, req->fileid());
  }

  // Labels ---------------------------------------------------------------

  grpc::Status CreateLabelValue(grpc::ServerContext* ctx, const cm::CreateLabelValueRequest* req,
                                cm::CreateLabelValueResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/CreateLabelValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    if (req->labelname().empty()) return Invalid("labelName is empty");
    if (!ParseValue(req->value())) return Invalid("value is not a JSON mapping");
    Label l{robotlibs::NewRandomUuid(), req->labelname(), req->value(), 1, Now(), {}};
    if (auto st = labels_.Create(l); !st.ok()) return st;
    Fill(l, resp->mutable_label());
    return grpc::Status::OK;
  }

  grpc::Status GetLabelValue(grpc::ServerContext* ctx, const cm::GetLabelValueRequest* req,
                             cm::GetLabelValueResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/GetLabelValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    Label* l = nullptr;
    if (auto st = GetById(labels_, req->labelid(), l); !st.ok()) return st;
    Fill(*l, resp->mutable_labelcontent());
    // The scripted text replaces the value in this answer only; the stored label, and with it what
    // GetConfigs or a rendering uses, stays as it was.
    if (call.fault && call.fault->answer_value) {
      resp->mutable_labelcontent()->set_value(*call.fault->answer_value);
    }
    return grpc::Status::OK;
  }

  grpc::Status ListLabel(grpc::ServerContext* ctx, const cm::ListLabelRequest* req,
                         cm::ListLabelResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/ListLabel", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& l : labels_.List()) Fill(l, resp->add_labels());
    return grpc::Status::OK;
  }

  grpc::Status UpdateLabelValue(grpc::ServerContext* ctx, const cm::UpdateLabelValueRequest* req,
                                cm::UpdateLabelValueResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/UpdateLabelValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    return Change(labels_, req->labelid(), [&](Label& l) {
      // Both value and name are checked before the first assignment, so a refused update changes
      // neither of them, nor the version.
      if (!req->value().empty() && !ParseValue(req->value())) {
        return Invalid("value is not a JSON mapping");
      }
      if (!req->labelname().empty()) {
        if (auto st = labels_.Unused(req->labelname(), &l.id); !st.ok()) return st;
        l.name = req->labelname();
      }
      if (!req->value().empty()) l.value = req->value();
      // Rises even when the request carries no new field: v1 becomes v2. Fill comes after it so
      // that the answer shows the new version.
      ++l.version;
      l.modify_at = Now();
      Fill(l, resp->mutable_label());
      return grpc::Status::OK;
    });
  }

  grpc::Status DelLabelValue(grpc::ServerContext* ctx, const cm::DelLabelValueRequest* req,
                             cm::DelLabelValueResponse*) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/DelLabelValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    return Delete(labels_, req->labelid());
  }

  // Robot values ---------------------------------------------------------

  grpc::Status CreateRobotValue(grpc::ServerContext* ctx, const cm::CreateRobotValueRequest* req,
                                cm::CreateRobotValueResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/CreateRobotValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    // Only the form of the id is checked here, not whether the environment's fleet has such a
    // robot.
    auto id = IdOf(req->robotid());
    if (!id) return Invalid("invalid robotId");
    if (!ParseValue(req->value())) return Invalid("value is not a JSON mapping");
    RobotValue r{*id, req->value(), 1, Now()};
    if (auto st = robots_.Create(r); !st.ok()) return st;
    Fill(r, resp->mutable_robotcontent());
    return grpc::Status::OK;
  }

  grpc::Status GetRobotValue(grpc::ServerContext* ctx, const cm::GetRobotValueRequest* req,
                             cm::GetRobotValueResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/GetRobotValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    RobotValue* r = nullptr;
    if (auto st = GetById(robots_, req->robotid(), r); !st.ok()) return st;
    Fill(*r, resp->mutable_robotcontent());
    if (call.fault && call.fault->answer_value) {
      resp->mutable_robotcontent()->set_value(*call.fault->answer_value);
    }
    return grpc::Status::OK;
  }

  grpc::Status ListRobot(grpc::ServerContext* ctx, const cm::ListRobotRequest* req,
                         cm::ListRobotResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/ListRobot", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    // Lists robots with a value document of their own; one that is only bound to labels does not
    // appear.
    for (const auto& r : robots_.List()) resp->add_robots(r.id.String());
    return grpc::Status::OK;
  }

  grpc::Status UpdateRobotValue(grpc::ServerContext* ctx, const cm::UpdateRobotValueRequest* req,
                                cm::UpdateRobotValueResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/UpdateRobotValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    return Change(robots_, req->robotid(), [&](RobotValue& r) {
      // An empty value skips the check, which would refuse it, and still raises the version.
      if (!req->value().empty()) {
        if (!ParseValue(req->value())) return Invalid("value is not a JSON mapping");
        r.value = req->value();
      }
      ++r.version;
      r.modify_at = Now();
      Fill(r, resp->mutable_robotcontent());
      return grpc::Status::OK;
    });
  }

  grpc::Status DelRobotValue(grpc::ServerContext* ctx, const cm::DelRobotValueRequest* req,
                             cm::DelRobotValueResponse*) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/DelRobotValue", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    // Bindings are kept in the labels, so the robot stays bound and renders from label values
    // alone afterwards.
    return Delete(robots_, req->robotid());
  }

  // Bindings and rendering -------------------------------------------------

  // Every robot is bound to every label of the request.
  grpc::Status BindRobotLabel(grpc::ServerContext* ctx, const cm::BindRobotLabelRequest* req,
                              cm::BindRobotLabelResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/BindRobotLabel", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Label*> labels;
    std::vector<Uuid> robots;
    // All ids are resolved before the first binding, so one bad id leaves every label as it was.
    if (auto st = Pairs(*req, labels, robots); !st.ok()) return st;
    for (Label* l : labels) {
      for (const auto& r : robots) {
        // Keeps each robot once per label, also when it is already bound or the request repeats
        // it. The label's version and time do not move, as its value has not changed.
        if (std::find(l->robots.begin(), l->robots.end(), r) == l->robots.end()) {
          l->robots.push_back(r);
        }
      }
    }
    for (const auto& r : robots) *resp->add_robotid() = ToPb(r);
    return grpc::Status::OK;
  }

  grpc::Status RemoveRobotLabel(grpc::ServerContext* ctx, const cm::RemoveRobotLabelRequest* req,
                                cm::RemoveRobotLabelResponse*) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/RemoveRobotLabel", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<Label*> labels;
    std::vector<Uuid> robots;
    if (auto st = Pairs(*req, labels, robots); !st.ok()) return st;
    for (Label* l : labels) {
      for (const auto& r : robots) {
        // A robot that was not bound is passed over without error, and the others keep their
        // order.
        l->robots.erase(std::remove(l->robots.begin(), l->robots.end(), r), l->robots.end());
      }
    }
    return grpc::Status::OK;
  }

  grpc::Status GetConfigFromRobot(grpc::ServerContext* ctx,
                                  const cm::GetConfigFromRobotRequest* req,
                                  cm::GetConfigFromRobotResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/GetConfigFromRobot", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    File* f = nullptr;
    if (auto st = GetById(files_, req->fileid(), f); !st.ok()) return st;
    auto robot = IdOf(req->robotid());
    if (!robot) return Invalid("invalid robotId");
    std::string err;
    auto text = Render(f->tmpl, MergedValues(*robot), err);
    if (!text) {
      return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION,
                          "render " + f->name + " for robot " + robot->String() + ": " + err);
    }
    resp->set_config(*text);
    return grpc::Status::OK;
  }

  grpc::Status GetConfigs(grpc::ServerContext* ctx, const cm::GetConfigsRequest* req,
                          cm::GetConfigsResponse* resp) override {
    auto call = env_.Begin(ctx, "/config_manage.ConfigManageService/GetConfigs", req);
    if (!call.ok()) return call.status;
    std::lock_guard<std::mutex> lock(mu_);
    auto robot = IdOf(req->robotid());
    if (!robot) return Invalid("invalid robotId");
    // The sources are returned unmerged, each as its stored text with its version. The robot's own
    // document goes under the key robot and each label under its name; a robot with neither gets
    // empty maps and OK.
    if (RobotValue* r = robots_.Find(*robot)) {
      auto& v = (*resp->mutable_versions())["robot"];
      *v.mutable_id() = ToPb(r->id);
      v.set_version(VersionText(r->version));
      (*resp->mutable_configs())["robot"] = r->value;
    }
    for (const Label* l : LabelsOf(*robot)) {
      auto& v = (*resp->mutable_versions())[l->name];
      *v.mutable_id() = ToPb(l->id);
      v.set_version(VersionText(l->version));
      (*resp->mutable_configs())[l->name] = l->value;
    }
    return grpc::Status::OK;
  }

 private:
  // Changes the record of a request's id in place.
  template <typename T, typename F>
  static grpc::Status Change(Store<T>& store, const utils::UUID& pb, F&& change) {
    // Callers hold mu_. A malformed id is answered here, with the store's own wording in the
    // message; a well-formed one goes to the store, which gets the change as a callback.
    auto id = IdOf(pb);
    if (!id) return Invalid("invalid " + store.what() + " id");
    return store.Update(*id, std::forward<F>(change));
  }

  // Removes every listed record, or none when one of them is malformed or
  // unknown (the first such id answers).
  template <typename T>
  static grpc::Status Delete(Store<T>& store,
                             const google::protobuf::RepeatedPtrField<utils::UUID>& ids) {
    // Ids are collected first and removed together, so the early return comes before anything is
    // deleted.
    std::vector<Uuid> gone;
    for (const auto& pb : ids) {
      T* x = nullptr;
      if (auto st = GetById(store, pb, x); !st.ok()) return st;
      gone.push_back(x->id);
    }
    return store.Delete(gone);
  }

  // Labels must exist, while robot ids need only be well formed. On failure the lists may be
  // partly filled, so callers return without using them. The label pointers lead into labels_ and
  // hold as long as the caller keeps mu_ and adds or deletes no label.
  template <typename Req>
  grpc::Status Pairs(const Req& req, std::vector<Label*>& labels, std::vector<Uuid>& robots) {
    for (const auto& pb : req.labelid()) {
      Label* l = nullptr;
      if (auto st = GetById(labels_, pb, l); !st.ok()) return st;
      labels.push_back(l);
    }
    for (const auto& pb : req.robotid()) {
      auto id = IdOf(pb);
      if (!id) return Invalid("invalid robot id");
      robots.push_back(*id);
    }
    return grpc::Status::OK;
  }

  // The robot's labels in the order of their names.
  std::vector<const Label*> LabelsOf(const Uuid& robot) const {
    std::vector<const Label*> out;
    for (const auto& l : labels_.List()) {
      if (std::find(l.robots.begin(), l.robots.end(), robot) != l.robots.end()) out.push_back(&l);
    }
    // Names compare by bytes, which decides who wins a merge: 10 comes before 9, and B before a.
    std::sort(out.begin(), out.end(),
              [](const Label* a, const Label* b) { return a->name < b->name; });
    return out;
  }

  // Later sources win. With labels 10-base {"port":80,"host":"a"} and 20-site {"port":81} and the
  // robot's own {"host":"b"}, the result is {"port":81,"host":"b"}.
  Json MergedValues(const Uuid& robot) {
    Json values = Json::object();
    for (const Label* l : LabelsOf(robot)) {
      // Values were checked when they were stored; one that is null parses but leaves the mapping
      // as it is.
      if (auto v = ParseValue(l->value)) Merge(values, *v);
    }
    if (RobotValue* r = robots_.Find(robot)) {
      if (auto v = ParseValue(r->value)) Merge(values, *v);
    }
    return values;
  }

  static void Fill(const File& f, cm::FileContent* out) {
    *out->mutable_modifyat() = f.modify_at;
    *out->mutable_fileid() = ToPb(f.id);
    out->set_filename(f.name);
    out->set_description(f.description);
    out->set_template_(f.tmpl);
  }

  static void Fill(const Label& l, cm::LabelValueContent* out) {
    *out->mutable_modifyat() = l.modify_at;
    *out->mutable_labelid() = ToPb(l.id);
    out->set_labelname(l.name);
    out->set_value(l.value);
    out->set_version(VersionText(l.version));
    // Robot ids are appended, so out must come in empty.
    for (const auto& r : l.robots) *out->add_robotid() = ToPb(r);
  }

  static void Fill(const RobotValue& r, cm::RobotValueContent* out) {
    *out->mutable_modifyat() = r.modify_at;
    *out->mutable_robotid() = ToPb(r.id);
    out->set_value(r.value);
    out->set_version(VersionText(r.version));
  }

  Environment& env_;
  // Guards the three stores. The private helpers rely on the caller holding it, as a std::mutex
  // must not be locked again by its owner.
  std::mutex mu_;
  Store<File> files_{"config file", RecordId<File>, RecordName<File>};
  Store<Label> labels_{"label", RecordId<Label>, RecordName<Label>};
  Store<RobotValue> robots_{"robot value of", RecordId<RobotValue>};
};

// The robot's side holds no configuration. BeginOnRobot does the work: a call for an unknown or
// offline robot, or with a tunnel that is not the robot's, ends there with Route's status.
class RobotConfigImpl final : public robot_config_manage::RobotConfigManageService::Service {
 public:
  explicit RobotConfigImpl(Environment& env) : env_(env) {}

  grpc::Status GetVersion(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                          utils::ServiceVersion* resp) override {
    auto call =
        env_.BeginOnRobot(ctx, "/robot_config_manage.RobotConfigManageService/GetVersion", req);
    if (!call.ok()) return call.status;
    resp->set_version("1.0.0");
    return grpc::Status::OK;
  }

  grpc::Status TriggerConfigsUpdate(grpc::ServerContext* ctx, const google::protobuf::Empty* req,
                                    google::protobuf::Empty*) override {
    auto call = env_.BeginOnRobot(
        ctx, "/robot_config_manage.RobotConfigManageService/TriggerConfigsUpdate", req);
    if (!call.ok()) return call.status;
    // Reaching the robot is the whole effect: the call can be seen in the request log, and no
    // stored value is read or changed.
    return grpc::Status::OK;
  }

 private:
  Environment& env_;
};

}  // namespace

std::vector<std::shared_ptr<grpc::Service>> ConfigManageServices(Environment& env) {
  // The stores live in the service object, so each call here starts with no files, labels or
  // values. Both objects keep a reference to env, which must outlive them.
  return {std::make_shared<ConfigManageImpl>(env), std::make_shared<RobotConfigImpl>(env)};
}

}  // namespace sandbox
