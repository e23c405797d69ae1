/*
 * Turns the words of an ota command into one request to the OTA server, or to the local agent for
 * install, and reports the outcome as log lines or as a table on the command's output. An entry of
 * the handler table connects and then runs a function that checks its words, fills in the local
 * robot id where that may be left out, and calls through CallSucceeded. For create-channel a JSON
 * argument is first decoded into the request; ModulesJson goes the other way and encodes the
 * module lists of the upgrade history. Handlers share no state beyond the client and I/O passed to
 * them.
 */
#include "cmd/ota/ota_rpc.h"

#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "cli/connect.h"
#include "cli/ota/ota.h"
#include "cli/robot_id.h"
#include "cmd/ota/ota.h"
#include "base/gofmt.h"
#include "base/gojson.h"
#include "framework/table.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/protobuf/pb_time.h"

namespace cmd::ota {

using cli::ota::AgentClient;
using cli::ota::OtaClient;

namespace {

using robotlibs::log::Infof;

constexpr size_t kColumn = 50;
constexpr size_t kTimeColumn = 20;
constexpr size_t kTableRule = 162;
constexpr size_t kHistoryRule = 178;
// Puts a channel's next module-branch pair under the third column.
constexpr size_t kThirdColumn = 108;

using fw::PadRight;
using fw::Rule;

// A failed call is logged, not raised: the command still ends normally.
template <typename F>
bool CallSucceeded(F&& call) {
  // Only base::Error becomes a log line and false; an exception of another type passes on to the
  // caller.
  try {
    call();
    return true;
  } catch (const base::Error& e) {
    Infof("err: %v", e.message());
    return false;
  }
}

// The robot id at argument i as typed, else the local machine's id; nullopt
// (after logging why) when that cannot be found.
std::optional<std::string> RobotIdArg(const Args& args, size_t i) {
  // A typed id is neither checked nor normalised, and the local lookup is then not tried at all.
  if (args.size() > i) return args[i];
  try {
    return cli::GetRobotID();
  } catch (const base::Error& e) {
    Infof("err : %v", e.message());
    return std::nullopt;
  }
}

// Matching is exact, and whatever is not listed here, an absent flag included, counts as Body
// without a message.
ota_server::ModuleType ModuleTypeOf(const std::string& flag) {
  if (flag == "embedded") return ota_server::Embedded;
  if (flag == "bs") return ota_server::Bs;
  if (flag == "orin") return ota_server::Orin;
  if (flag == "rk_3588") return ota_server::Rk_3588;
  return ota_server::Body;
}

// Strips the end only: "1.2.." becomes "1.2", inner dots stay, and a text of nothing but dots
// becomes empty.
std::string TrimTrailingDots(std::string v) {
  while (!v.empty() && v.back() == '.') v.pop_back();
  return v;
}

}  // namespace

void Update(const UpdateOptions& o, OtaClient& ota) {
  const auto& args = o.args;
  Infof("size is: %v", args.size());
  if (args.size() < 3) {
    Infof("args count must be at least 3: module, branch, default branch");
    return;
  }
  // Three fixed words plus whole name/version pairs make an odd total: 5 words hold one pair,
  // while with 6 the last word is a name left without a version. The check comes before the
  // request is built, so nothing is sent in that case.
  if (args.size() % 2 == 0) {
    Infof("package %q has no version", args.back());
    return;
  }
  ota_server::UpdatePackageReq req;
  req.set_module_name(args[0]);
  req.set_branch(args[1]);
  req.set_default_branch(args[2]);
  // With 7 words i takes the values 3 and 5, giving two packages; with just 3 the loop does not
  // run and the request goes out without packages.
  for (size_t i = 3; i + 1 < args.size(); i += 2) {
    auto* p = req.add_packages();
    p->set_name(args[i]);
    p->set_version(TrimTrailingDots(args[i + 1]));
  }
  req.set_type(ModuleTypeOf(o.module_type));
  // Success is silent here; only a failure leaves a line in the log.
  CallSucceeded([&] { ota.UpdatePackage(req); });
}

namespace {

// The release version: local time as YYYYMMDD-HHMMSS.
std::string ReleaseVersionAt(std::chrono::system_clock::time_point t) {
  std::time_t now = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // Converts by the process's time zone, so the same instant gives different versions on machines
  // set to different zones.
  localtime_r(&now, &tm);
  char buf[32];
  // A version such as 20250304-230607 takes 15 characters and the closing null, well within the
  // buffer.
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

}  // namespace

void CreateRelease(const Args& args, const fw::IO& io, OtaClient& ota) {
  if (args.size() != 1) {
    Infof("args count must be 1");
    return;
  }
  // The time is taken from the I/O clock rather than the system clock, which lets a test fix the
  // version.
  CallSucceeded([&] { ota.CreateRelease(args[0], ReleaseVersionAt(io.Now())); });
}

void GetRobotRelease(const Args& args, const fw::IO& io, OtaClient& ota) {
  if (args.size() > 1) {
    Infof("args count must be 1 or 0");
    return;
  }
  auto robot = RobotIdArg(args, 0);
  // RobotIdArg has already logged the reason, so the command just ends.
  if (!robot) return;
  ota_server::GetRobotReleaseResp resp;
  // The call comes before the first output, so a failure leaves no half-printed table behind.
  if (!CallSucceeded([&] { resp = ota.GetRobotRelease(*robot); })) return;

  std::ostream& out = *io.out;
  const fw::CellPad Pad(io);
  out << "Channel Name: " << resp.channel_name() << "\n"
      << "Release Version: " << resp.version() << "\n"
      << "| " << Pad("ModuleName", kColumn) << " | " << Pad("Version", kColumn) << " | "
      << Pad("Package Names", kColumn) << " \n"
      << Rule(kTableRule);
  // Rows are printed per package, and the module's name stands only on its first row; later rows
  // have blanks in that place. A module without packages therefore gets no row at all.
  for (const auto& m : resp.modules()) {
    bool first = true;
    for (const auto& p : m.packages()) {
      out << (first ? "| " + Pad(m.name(), kColumn) : "  " + Pad("", kColumn)) << " | "
          << Pad(p.version(), kColumn) << " | " << p.name() << " \n";
      first = false;
    }
  }
}

namespace {

// --- create-channel's JSON argument, decoded the way a Go struct would be:
// members matched by name (exactly, else ignoring case), others ignored,
// null leaving a member empty.

using base::gojson::Member;
const char* JsonKind(const nlohmann::ordered_json& v) { return base::gojson::Kind(v); }

// The lookup uses name, while path is the fuller form for messages: a "branch" inside a module is
// described as "field modules.branch".
void TextMember(const nlohmann::ordered_json& obj, const std::string& name, const std::string& path,
                std::string& dst) {
  base::gojson::StringField(obj, name, "field " + path, dst);
}

// Throws base::Error when the document, the module list or one of its entries has the wrong JSON
// kind; CreateChannel catches it. The text null is accepted and gives a request with nothing set.
ota_server::CreateChannelReq DecodeChannel(const std::string& text) {
  nlohmann::ordered_json doc = base::gojson::Parse(text);
  ota_server::CreateChannelReq req;
  if (doc.is_null()) return req;
  if (!doc.is_object()) {
    throw base::Error("json: cannot unmarshal " + std::string(JsonKind(doc)) +
                    " into a channel object");
  }
  TextMember(doc, "default_branch", "default_branch", *req.mutable_default_branch());
  TextMember(doc, "channel_name", "channel_name", *req.mutable_channel_name());
  const auto* modules = Member(doc, "modules");
  // A missing list and a null one are treated alike: the request simply has no module branches.
  if (modules && !modules->is_null()) {
    if (!modules->is_array()) {
      throw base::Error("json: cannot unmarshal " + std::string(JsonKind(*modules)) +
                      " into field modules of type list");
    }
    for (const auto& m : *modules) {
      // The entry is added before its kind is looked at, so a null in the list still takes a
      // place: [null,{"module":"nav"}] gives two module branches, the first one empty.
      auto* mb = req.add_module_branch();
      if (m.is_null()) continue;
      if (!m.is_object()) {
        throw base::Error("json: cannot unmarshal " + std::string(JsonKind(m)) +
                        " into field modules of type object");
      }
      TextMember(m, "module", "modules.module", *mb->mutable_module_name());
      TextMember(m, "branch", "modules.branch", *mb->mutable_branch());
    }
  }
  return req;
}

}  // namespace

void CreateChannel(const Args& args, OtaClient& ota) {
  // Only the first word is read, so the JSON has to arrive as a single shell argument; further
  // words are ignored.
  if (args.empty()) {
    Infof("args count must be at least 1: the channel as JSON");
    return;
  }
  ota_server::CreateChannelReq req;
  // Decoding has its own catch so that bad JSON is logged under its own prefix and the server is
  // not called.
  try {
    req = DecodeChannel(args[0]);
  } catch (const base::Error& e) {
    Infof("Error parsing JSON: %v", e.message());
    return;
  }
  if (CallSucceeded([&] { ota.CreateChannel(req); })) Infof("create channel success");
}

namespace {

// Binding and unbinding take the same arguments and differ only in the call.
void ChannelBinding(const Args& args, OtaClient& ota,
                    void (OtaClient::*call)(const std::string&, const std::string&),
                    const char* success) {
  if (args.empty() || args.size() > 2) {
    Infof("args count must be 2 or 1");
    return;
  }
  // The channel name is word 0, which puts the optional robot id at word 1.
  auto robot = RobotIdArg(args, 1);
  if (!robot) return;
  // The parentheses around ota.*call are required, since a function call binds tighter than the
  // member pointer operator.
  if (CallSucceeded([&] { (ota.*call)(args[0], *robot); })) Infof("%v", success);
}

}  // namespace

void BindRobotChannel(const Args& args, OtaClient& ota) {
  ChannelBinding(args, ota, &OtaClient::BindRobotChannel, "bind robot channel success");
}

void UnbindRobotChannel(const Args& args, OtaClient& ota) {
  ChannelBinding(args, ota, &OtaClient::UnbindRobotChannel, "unbind robot channel success");
}

void GetUpgradeHistory(const Args& args, const fw::IO& io, OtaClient& ota) {
  if (args.size() > 1) {
    Infof("args count must be 1 or 0");
    return;
  }
  auto robot = RobotIdArg(args, 0);
  if (!robot) return;
  ota_server::GetUpgradeHistoryResp resp;
  if (!CallSucceeded([&] { resp = ota.GetUpgradeHistory(*robot); })) return;

  std::ostream& out = *io.out;
  const fw::CellPad Pad(io);
  out << "| " << Pad("upgrade_uuid", kColumn) << " | " << Pad("robot_uuid", kColumn) << " | "
      << Pad("upgrade_time", kTimeColumn) << " \n"
      << "| modules_to_upgrade \n| modules_upgrade_success \n| modules_upgrade_failed \n"
      << "| fail_massage \n"
      << Rule(kHistoryRule);
  for (const auto& h : resp.history()) {
    // The two line breaks belong to the text that is padded, so any padding falls after them,
    // ahead of the first module list.
    std::string when =
        robotlibs::ShortTimeText(h.upgrade_time(), 0, robotlibs::TimeZoneChoice::kLocal) + "\n\n";
    out << "| " << Pad(h.upgrade_uuid(), kColumn) << " | " << Pad(h.robot_uuid(), kColumn) << " | "
        << PadRight(when, kTimeColumn) << "| " << ModulesJson(h.modules_to_upgrade()) << "\n\n"
        << "| " << ModulesJson(h.modules_upgrade_success()) << "\n\n"
        << "| " << ModulesJson(h.modules_upgrade_failed()) << "\n\n"
        << "| " << h.fail_message() << " \n"
        << Rule(kHistoryRule);
  }
}

void ChannelList(const fw::IO& io, OtaClient& ota) {
  ota_server::GetChannelListResp resp;
  if (!CallSucceeded([&] { resp = ota.GetChannelList(); })) return;

  std::ostream& out = *io.out;
  const fw::CellPad Pad(io);
  out << "| " << Pad("Channel Name", kColumn) << " | " << Pad("Default Branch", kColumn) << " | "
      << Pad("Module-Branch", kColumn) << " \n"
      << Rule(kTableRule);
  // A channel is printed as one row whose third cell may run over several lines, which is why that
  // cell is collected first and written without padding.
  for (const auto& c : resp.list()) {
    std::string modules;
    for (const auto& mb : c.module_branch()) {
      // The indent of 108 is 2 for the leading bar, 50 and 3 for the first column, and 50 and 3
      // for the second. It follows each pair, the last one too, so a channel's row ends with an
      // indented blank line.
      modules += mb.module_name() + ": " + mb.branch() + "\n" + std::string(kThirdColumn, ' ');
    }
    out << "| " << Pad(c.channel_name(), kColumn) << " | " << Pad(c.default_branch(), kColumn)
        << " | " << modules << " \n";
  }
}

void DeleteChannel(const Args& args, OtaClient& ota) {
  if (args.size() != 1) {
    Infof("args count must be 1");
    return;
  }
  CallSucceeded([&] { ota.DelChannel(args[0]); });
}

void Install(AgentClient& agent) {
  robot_ota_server::InstallResp resp;
  // A call that fails logs its error and nothing more; "install failed" is kept for an agent that
  // answered with a result other than SUCCESS.
  if (!CallSucceeded([&] { resp = agent.Install(); })) return;
  if (resp.result() == robot_ota_server::SUCCESS) {
    Infof("install success");
  } else {
    Infof("install failed");
  }
}

std::string ModulesJson(const google::protobuf::RepeatedPtrField<ota_server::Module>& modules) {
  // Only the outer list turns into null when empty; a module's empty package list is dropped
  // together with its key.
  if (modules.empty()) return "null";
  base::gojson::Writer w;
  w.BeginArray();
  for (const auto& m : modules) {
    w.BeginObject();
    // Members come in the fixed order name, packages, type. Each is written only when set, and the
    // writer places the commas, so leaving one out needs no handling here.
    if (!m.name().empty()) w.Key("name").String(m.name());
    if (!m.packages().empty()) {
      w.Key("packages").BeginArray();
      for (const auto& p : m.packages()) {
        // The object is opened before its members are tested, so a package with nothing set still
        // appears, as {}.
        w.BeginObject();
        if (!p.name().empty()) w.Key("name").String(p.name());
        if (!p.version().empty()) w.Key("version").String(p.version());
        w.EndObject();
      }
      w.EndArray();
    }
    // Type 0 counts as empty like a blank name, so a module with nothing set prints as {}.
    if (m.type() != 0) w.Key("type").Int(m.type());
    w.EndObject();
  }
  w.EndArray();
  return w.Text();
}

namespace {

// Connects first: only a connection that cannot be set up fails a command,
// and it does so before the words are checked.
OtaClient Connect(const fw::Invocation& inv) { return OtaClient(cli::ConnectOtaServer(inv.io)); }

// A handler of positional words and the OTA server.
template <void (*Run)(const Args&, OtaClient&)>
void WithArgs(fw::Invocation& inv) {
  // The client needs a name because the handlers take it by non-const reference, and it has to
  // live until Run returns.
  auto ota = Connect(inv);
  Run(inv.args, ota);
}

// The same, printing to the command's output.
template <void (*Run)(const Args&, const fw::IO&, OtaClient&)>
void WithArgsAndIO(fw::Invocation& inv) {
  auto ota = Connect(inv);
  Run(inv.args, inv.io, ota);
}

}  // namespace

void AddHandlers(fw::HandlerMap& map) {
  map[kUpdate] = [](fw::Invocation& inv) {
    // Parsing before connecting changes nothing for the user: ParseUpdate cannot reject the words,
    // so a bad count is still reported only after the connection is up.
    auto o = ParseUpdate(inv);
    auto ota = Connect(inv);
    Update(o, ota);
  };
  map[kCreateRelease] = WithArgsAndIO<CreateRelease>;
  map[kGetRobotRelease] = WithArgsAndIO<GetRobotRelease>;
  map[kCreateChannel] = WithArgs<CreateChannel>;
  map[kBindRobotChannel] = WithArgs<BindRobotChannel>;
  map[kUnbindRobotChannel] = WithArgs<UnbindRobotChannel>;
  map[kGetRobotUpgradeHis] = WithArgsAndIO<GetUpgradeHistory>;
  map[kChannelList] = [](fw::Invocation& inv) {
    auto ota = Connect(inv);
    ChannelList(inv.io, ota);
  };
  map[kDeleteChannel] = WithArgs<DeleteChannel>;
  map[kInstall] = [](fw::Invocation& inv) {
    // Install talks to the agent at the address in the deployment settings and does not go through
    // Connect, so it needs no connection to the OTA server.
    AgentClient agent(
        cli::connectInsecureGrpc(robotlibs::GetDeployment(inv.io.getenv).ota_agent, inv.io));
    Install(agent);
  };
}

}  // namespace cmd::ota
