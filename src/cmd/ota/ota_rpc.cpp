#include "cmd/ota/ota_rpc.h"

#include <cctype>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "cli/connect.h"
#include "cli/robot_id.h"
#include "cmd/ota/ota.h"
#include "framework/gofmt.h"
#include "framework/gojson.h"
#include "framework/table.h"
#include "ota_server/ota_server.grpc.pb.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot_ota_server/robot_ota_server.grpc.pb.h"

namespace cmd::ota {

namespace {

using robotlibs::log::Infof;

constexpr size_t kColumn = 50;
constexpr size_t kTimeColumn = 20;
constexpr size_t kTableRule = 162;
constexpr size_t kHistoryRule = 178;
// Puts a channel's next module-branch pair under the third column.
constexpr size_t kThirdColumn = 108;

using fw::Rule;
std::string Pad(const std::string& s, size_t width) { return fw::PadRight(s, width); }

std::unique_ptr<ota_server::OtaServer::Stub> OtaStub(const fw::Invocation& inv) {
  return ota_server::OtaServer::NewStub(cli::ConnectOtaServer(inv.io));
}

// A failed call is logged, not raised: the command still ends normally.
bool CallSucceeded(const grpc::Status& status) {
  if (status.ok()) return true;
  Infof("err: %v", cli::StatusText(status));
  return false;
}

// The robot id at argument i as typed, else the local machine's id; nullopt
// (after logging why) when that cannot be found.
std::optional<std::string> RobotIdArg(const fw::Invocation& inv, size_t i) {
  if (inv.args.size() > i) return inv.args[i];
  try {
    return cli::GetRobotID();
  } catch (const fw::Error& e) {
    Infof("err : %v", e.message());
    return std::nullopt;
  }
}

ota_server::ModuleType ModuleTypeOf(const std::string& flag) {
  if (flag == "embedded") return ota_server::Embedded;
  if (flag == "bs") return ota_server::Bs;
  if (flag == "orin") return ota_server::Orin;
  if (flag == "rk_3588") return ota_server::Rk_3588;
  return ota_server::Body;
}

std::string TrimTrailingDots(std::string v) {
  while (!v.empty() && v.back() == '.') v.pop_back();
  return v;
}

void Update(fw::Invocation& inv) {
  auto o = ParseUpdate(inv);
  auto stub = OtaStub(inv);
  const auto& args = o.args;
  Infof("size is: %v", args.size());
  if (args.size() < 3) {
    Infof("args count must be at least 3: module, branch, default branch");
    return;
  }
  if (args.size() % 2 == 0) {
    Infof("package %q has no version", args.back());
    return;
  }
  ota_server::UpdatePackageReq req;
  req.set_module_name(args[0]);
  req.set_branch(args[1]);
  req.set_default_branch(args[2]);
  for (size_t i = 3; i + 1 < args.size(); i += 2) {
    auto* p = req.add_packages();
    p->set_name(args[i]);
    p->set_version(TrimTrailingDots(args[i + 1]));
  }
  req.set_type(ModuleTypeOf(o.module_type));
  grpc::ClientContext ctx;
  ota_server::UpdatePackageResp resp;
  CallSucceeded(stub->UpdatePackage(&ctx, req, &resp));
}

// The release version: local time as YYYYMMDD-HHMMSS.
std::string ReleaseVersionNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

void CreateRelease(fw::Invocation& inv) {
  auto stub = OtaStub(inv);
  if (inv.args.size() != 1) {
    Infof("args count must be 1");
    return;
  }
  ota_server::CreateReleaseReq req;
  req.set_channel_name(inv.args[0]);
  req.set_version(ReleaseVersionNow());
  grpc::ClientContext ctx;
  ota_server::CreateReleaseResp resp;
  CallSucceeded(stub->CreateRelease(&ctx, req, &resp));
}

void GetRobotRelease(fw::Invocation& inv) {
  auto stub = OtaStub(inv);
  if (inv.args.size() > 1) {
    Infof("args count must be 1 or 0");
    return;
  }
  auto robot = RobotIdArg(inv, 0);
  if (!robot) return;
  ota_server::GetRobotReleaseReq req;
  req.set_robot_uuid(*robot);
  grpc::ClientContext ctx;
  ota_server::GetRobotReleaseResp resp;
  if (!CallSucceeded(stub->GetRobotRelease(&ctx, req, &resp))) return;

  std::ostream& out = *inv.io.out;
  out << "Channel Name: " << resp.channel_name() << "\n"
      << "Release Version: " << resp.version() << "\n"
      << "| " << Pad("ModuleName", kColumn) << " | " << Pad("Version", kColumn) << " | "
      << Pad("Package Names", kColumn) << " \n"
      << Rule(kTableRule);
  for (const auto& m : resp.modules()) {
    bool first = true;
    for (const auto& p : m.packages()) {
      out << (first ? "| " + Pad(m.name(), kColumn) : "  " + Pad("", kColumn)) << " | "
          << Pad(p.version(), kColumn) << " | " << p.name() << " \n";
      first = false;
    }
  }
}

// --- create-channel's JSON argument, decoded the way a Go struct would be:
// members matched by name (exactly, else ignoring case), others ignored,
// null leaving a member empty.

using fw::gojson::Member;
const char* JsonKind(const nlohmann::ordered_json& v) { return fw::gojson::Kind(v); }

void TextMember(const nlohmann::ordered_json& obj, const std::string& name, const std::string& path,
                std::string& dst) {
  fw::gojson::StringField(obj, name, "field " + path, dst);
}

ota_server::CreateChannelReq DecodeChannel(const std::string& text) {
  nlohmann::ordered_json doc = fw::gojson::Parse(text);
  ota_server::CreateChannelReq req;
  if (doc.is_null()) return req;
  if (!doc.is_object()) {
    throw fw::Error("json: cannot unmarshal " + std::string(JsonKind(doc)) +
                    " into a channel object");
  }
  TextMember(doc, "default_branch", "default_branch", *req.mutable_default_branch());
  TextMember(doc, "channel_name", "channel_name", *req.mutable_channel_name());
  const auto* modules = Member(doc, "modules");
  if (modules && !modules->is_null()) {
    if (!modules->is_array()) {
      throw fw::Error("json: cannot unmarshal " + std::string(JsonKind(*modules)) +
                      " into field modules of type list");
    }
    for (const auto& m : *modules) {
      auto* mb = req.add_module_branch();
      if (m.is_null()) continue;
      if (!m.is_object()) {
        throw fw::Error("json: cannot unmarshal " + std::string(JsonKind(m)) +
                        " into field modules of type object");
      }
      TextMember(m, "module", "modules.module", *mb->mutable_module_name());
      TextMember(m, "branch", "modules.branch", *mb->mutable_branch());
    }
  }
  return req;
}

void CreateChannel(fw::Invocation& inv) {
  auto stub = OtaStub(inv);
  if (inv.args.empty()) {
    Infof("args count must be at least 1: the channel as JSON");
    return;
  }
  ota_server::CreateChannelReq req;
  try {
    req = DecodeChannel(inv.args[0]);
  } catch (const fw::Error& e) {
    Infof("Error parsing JSON: %v", e.message());
    return;
  }
  grpc::ClientContext ctx;
  ota_server::CreateChannelResp resp;
  if (CallSucceeded(stub->CreateChannel(&ctx, req, &resp))) Infof("create channel success");
}

// Binding and unbinding take the same arguments and differ only in the call.
template <typename Req, typename Resp>
void ChannelBinding(fw::Invocation& inv,
                    grpc::Status (ota_server::OtaServer::Stub::*call)(grpc::ClientContext*,
                                                                       const Req&, Resp*),
                    const char* success) {
  auto stub = OtaStub(inv);
  if (inv.args.empty() || inv.args.size() > 2) {
    Infof("args count must be 2 or 1");
    return;
  }
  auto robot = RobotIdArg(inv, 1);
  if (!robot) return;
  Req req;
  req.set_robot_uuid(*robot);
  req.set_channel_name(inv.args[0]);
  grpc::ClientContext ctx;
  Resp resp;
  if (CallSucceeded(((*stub).*call)(&ctx, req, &resp))) Infof("%v", success);
}

void BindRobotChannel(fw::Invocation& inv) {
  ChannelBinding(inv, &ota_server::OtaServer::Stub::RobotChannelAssociation,
                 "bind robot channel success");
}

void UnbindRobotChannel(fw::Invocation& inv) {
  ChannelBinding(inv, &ota_server::OtaServer::Stub::UnbindRobotChannel,
                 "unbind robot channel success");
}

void GetUpgradeHistory(fw::Invocation& inv) {
  auto stub = OtaStub(inv);
  if (inv.args.size() > 1) {
    Infof("args count must be 1 or 0");
    return;
  }
  auto robot = RobotIdArg(inv, 0);
  if (!robot) return;
  ota_server::GetUpgradeHistoryReq req;
  req.set_robot_uuid(*robot);
  grpc::ClientContext ctx;
  ota_server::GetUpgradeHistoryResp resp;
  if (!CallSucceeded(stub->GetUpgradeHistory(&ctx, req, &resp))) return;

  std::ostream& out = *inv.io.out;
  out << "| " << Pad("upgrade_uuid", kColumn) << " | " << Pad("robot_uuid", kColumn) << " | "
      << Pad("upgrade_time", kTimeColumn) << " \n"
      << "| modules_to_upgrade \n| modules_upgrade_success \n| modules_upgrade_failed \n"
      << "| fail_massage \n"
      << Rule(kHistoryRule);
  for (const auto& h : resp.history()) {
    std::string when =
        robotlibs::ShortTimeText(h.upgrade_time(), 0, robotlibs::TimeZoneChoice::kLocal) + "\n\n";
    out << "| " << Pad(h.upgrade_uuid(), kColumn) << " | " << Pad(h.robot_uuid(), kColumn) << " | "
        << Pad(when, kTimeColumn) << "| " << ModulesJson(h.modules_to_upgrade()) << "\n\n"
        << "| " << ModulesJson(h.modules_upgrade_success()) << "\n\n"
        << "| " << ModulesJson(h.modules_upgrade_failed()) << "\n\n"
        << "| " << h.fail_message() << " \n"
        << Rule(kHistoryRule);
  }
}

void ChannelList(fw::Invocation& inv) {
  auto stub = OtaStub(inv);
  grpc::ClientContext ctx;
  ota_server::GetChannelListReq req;
  ota_server::GetChannelListResp resp;
  if (!CallSucceeded(stub->GetChannelList(&ctx, req, &resp))) return;

  std::ostream& out = *inv.io.out;
  out << "| " << Pad("Channel Name", kColumn) << " | " << Pad("Default Branch", kColumn) << " | "
      << Pad("Module-Branch", kColumn) << " \n"
      << Rule(kTableRule);
  for (const auto& c : resp.list()) {
    std::string modules;
    for (const auto& mb : c.module_branch()) {
      modules += mb.module_name() + ": " + mb.branch() + "\n" + std::string(kThirdColumn, ' ');
    }
    out << "| " << Pad(c.channel_name(), kColumn) << " | " << Pad(c.default_branch(), kColumn)
        << " | " << modules << " \n";
  }
}

void DeleteChannel(fw::Invocation& inv) {
  auto stub = OtaStub(inv);
  if (inv.args.size() != 1) {
    Infof("args count must be 1");
    return;
  }
  ota_server::DelChannelReq req;
  req.set_channel_name(inv.args[0]);
  grpc::ClientContext ctx;
  ota_server::DelChannelResp resp;
  CallSucceeded(stub->DelChannel(&ctx, req, &resp));
}

void Install(fw::Invocation& inv) {
  auto agent = robot_ota_server::RobotOtaServer::NewStub(
      cli::connectInsecureGrpc(robotlibs::GetDeployment(inv.io.getenv).ota_agent));
  grpc::ClientContext ctx;
  robot_ota_server::InstallReq req;
  robot_ota_server::InstallResp resp;
  if (!CallSucceeded(agent->Install(&ctx, req, &resp))) return;
  if (resp.result() == robot_ota_server::SUCCESS) {
    Infof("install success");
  } else {
    Infof("install failed");
  }
}


}  // namespace

std::string ModulesJson(const google::protobuf::RepeatedPtrField<ota_server::Module>& modules) {
  if (modules.empty()) return "null";
  std::string out = "[";
  for (int i = 0; i < modules.size(); ++i) {
    const auto& m = modules[i];
    if (i > 0) out += ',';
    out += '{';
    bool any = false;
    auto member = [&](const char* name) {
      if (any) out += ',';
      any = true;
      out += '"';
      out += name;
      out += "\":";
    };
    if (!m.name().empty()) {
      member("name");
      fw::AppendJsonString(out, m.name());
    }
    if (!m.packages().empty()) {
      member("packages");
      out += '[';
      for (int j = 0; j < m.packages_size(); ++j) {
        const auto& p = m.packages(j);
        if (j > 0) out += ',';
        out += '{';
        if (!p.name().empty()) {
          out += "\"name\":";
          fw::AppendJsonString(out, p.name());
        }
        if (!p.version().empty()) {
          if (!p.name().empty()) out += ',';
          out += "\"version\":";
          fw::AppendJsonString(out, p.version());
        }
        out += '}';
      }
      out += ']';
    }
    if (m.type() != 0) {
      member("type");
      out += std::to_string(static_cast<int>(m.type()));
    }
    out += '}';
  }
  out += ']';
  return out;
}

void AddHandlers(services::HandlerMap& map) {
  map["ota update"] = Update;
  map["ota create-release"] = CreateRelease;
  map["ota get-robot-release"] = GetRobotRelease;
  map["ota create-channel"] = CreateChannel;
  map["ota bind-robot-channel"] = BindRobotChannel;
  map["ota unbind-robot-channel"] = UnbindRobotChannel;
  map["ota get-robot-upgrade-his"] = GetUpgradeHistory;
  map["ota channel-list"] = ChannelList;
  map["ota delete-channel"] = DeleteChannel;
  map["ota install"] = Install;
}

}  // namespace cmd::ota
