#include "cli/config_manage/config_manage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "cli/config_manage/convert.h"
#include "robot-libs/utils/file.h"
#include "cli/connect.h"
#include "framework/error.h"
#include "framework/gofmt.h"
#include "framework/table.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot_api_server/robot_api_server.grpc.pb.h"
#include "robot_config_manage/robot_config_manage.grpc.pb.h"

namespace cli::config_manage {

namespace cm = ::config_manage;

namespace {

constexpr const char* kDatabaseUpdated =
    "数据库已更新，使用 config trigger 指令触发更新到机器人";
constexpr const char* kRobotHeader = "  %-20s | %-36s \n";

std::string ValueFromFile(const std::string& path) {
  if (path.empty()) return {};
  return yamlToJsonBytes(robotlibs::util::ReadFile(path));
}

// A string field must hold UTF-8; the wire encoder refuses anything else.
void CheckUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t r = fw::DecodeRune(s, i, len);
    if (r == 0xFFFD && len == 1) {
      throw fw::Error(
          "rpc error: code = Internal desc = grpc: error while marshaling: string field contains "
          "invalid UTF-8");
    }
    i += len;
  }
}

std::string Pad(const std::string& s, size_t width) { return fw::PadRight(s, width); }

void Labelled(std::ostream& out, const std::string& label, const std::string& value) {
  out << label << " " << value << "\n";
}

void RobotRow(std::ostream& out, const std::string& name, const std::string& id) {
  out << "  " << Pad(name, 20) << " | " << Pad(id, 36) << " \n";
}

void TableRow(std::ostream& out, const std::string& a, const std::string& b,
              const std::string& c) {
  out << "| " << Pad(a, 20) << " | " << Pad(b, 36) << " | " << Pad(c, 20) << " \n";
}

void Dashes(std::ostream& out, size_t n) { out << fw::Rule(n); }

std::string ModifyAt(const google::protobuf::Timestamp& ts) {
  return robotlibs::ShortTimeText(ts, robotlibs::TimeZoneChoice::kLocal);
}

robotlibs::PbUuidResult IdOf(bool has, const utils::UUID& id) {
  return robotlibs::ToUUID(has ? &id : nullptr);
}

void AddIds(google::protobuf::RepeatedPtrField<utils::UUID>* field, const Ids& ids) {
  for (const auto& id : ids) *field->Add() = robotlibs::ToPbUUID(id);
}

void PrintBoundRobots(const fw::IO& io, const google::protobuf::RepeatedPtrField<utils::UUID>& ids) {
  std::ostream& out = *io.out;
  RobotRow(out, "robot_name", "robot_id");
  if (auto names = getRobotNameIdMap(io, ids)) {
    for (const auto& [id, name] : *names) RobotRow(out, name, id);
  }
}

// The robot's name lines; returns the last name printed.
std::string PrintRobotName(const fw::IO& io, const Uuid& robotId) {
  std::string name;
  for (const auto& [id, n] : getrobotName(io, {robotId.String()})) {
    Labelled(*io.out, "RobotName: ", n);
    Labelled(*io.out, "RobotId: ", id);
    name = n;
  }
  return name;
}

}  // namespace

std::unique_ptr<cm::ConfigManageService::Stub> configManageClient(const fw::IO& io) {
  return cm::ConfigManageService::NewStub(ConnectConfigServer(io));
}

// ---------------------------------------------------------------------------
// Files

void CreateFile(const fw::IO& io, const std::string& fileName, const std::string& description,
                const std::string& templatePath) {
  auto client = configManageClient(io);
  cm::CreateConfigFileRequest req;
  req.set_filename(fileName);
  req.set_description(description);
  req.set_template_(robotlibs::util::ReadFile(templatePath));
  CheckUtf8(req.template_());
  cm::CreateConfigFileResponse resp;
  grpc::ClientContext ctx;
  Check(client->CreateConfigFile(&ctx, req, &resp));
  auto id = IdOf(resp.has_fileid(), resp.fileid());
  if (!id.ok()) {
    Labelled(*io.out, "uuid exchange fail, but file create success: ", id.error->message());
    return;
  }
  Labelled(*io.out, "FileId: ", id.uuid.String());
}

void GetFile(const fw::IO& io, const Uuid& fileId) {
  auto client = configManageClient(io);
  cm::GetConfigFileRequest req;
  *req.mutable_fileid() = robotlibs::ToPbUUID(fileId);
  cm::GetConfigFileResponse resp;
  grpc::ClientContext ctx;
  Check(client->GetConfigFile(&ctx, req, &resp));
  const cm::FileContent& f = resp.filecontent();  // the default record when absent
  std::ostream& out = *io.out;
  Labelled(out, "FileId: ", fileId.String());
  Labelled(out, "FileName: ", f.filename());
  Labelled(out, "Description: ", f.description());
  Labelled(out, "ModifyAt: ", ModifyAt(f.modifyat()));
  out << "``` " << f.filename() << "\n" << f.template_() << "```\n";
}

void ListFiles(const fw::IO& io) {
  auto client = configManageClient(io);
  cm::ListConfigFileResponse resp;
  grpc::ClientContext ctx;
  Check(client->ListConfigFile(&ctx, cm::ListConfigFileRequest(), &resp));
  std::ostream& out = *io.out;
  Dashes(out, 75);
  TableRow(out, "File_Name", "File_Id", "Description");
  for (const auto& f : resp.files()) {
    auto id = IdOf(f.has_fileid(), f.fileid());
    if (!id.ok()) continue;
    TableRow(out, f.filename(), id.uuid.String(), f.description());
  }
  Dashes(out, 75);
}

void UpdateFile(const fw::IO& io, const std::string& fileName, const std::string& description,
                const std::string& templatePath, const Uuid& fileId) {
  auto client = configManageClient(io);
  cm::UpdateConfigFileRequest req;
  auto* f = req.mutable_file();
  *f->mutable_fileid() = robotlibs::ToPbUUID(fileId);
  f->set_filename(fileName);
  f->set_description(description);
  if (!templatePath.empty()) f->set_template_(robotlibs::util::ReadFile(templatePath));
  CheckUtf8(f->template_());
  cm::UpdateConfigFileResponse resp;
  grpc::ClientContext ctx;
  Check(client->UpdateConfigFile(&ctx, req, &resp));
  *io.out << "update success\n";
}

void DelFile(const fw::IO& io, const Ids& fileIds) {
  auto client = configManageClient(io);
  cm::DelConfigFileRequest req;
  AddIds(req.mutable_fileid(), fileIds);
  cm::DelConfigFileResponse resp;
  grpc::ClientContext ctx;
  Check(client->DelConfigFile(&ctx, req, &resp));
  *io.out << "delete file success\n";
}

// ---------------------------------------------------------------------------
// Labels

void CreateLabel(const fw::IO& io, const std::string& labelName, const std::string& valuePath) {
  auto client = configManageClient(io);
  cm::CreateLabelValueRequest req;
  req.set_labelname(labelName);
  req.set_value(yamlToJsonBytes(robotlibs::util::ReadFile(valuePath)));
  cm::CreateLabelValueResponse resp;
  grpc::ClientContext ctx;
  Check(client->CreateLabelValue(&ctx, req, &resp));
  const cm::LabelValueContent& l = resp.label();
  auto id = IdOf(l.has_labelid(), l.labelid());
  if (!id.ok()) {
    Labelled(*io.out, "uuid exchange fail, but file create success: ", id.error->message());
    return;
  }
  Labelled(*io.out, "labelId: ", id.uuid.String());
  Labelled(*io.out, "labelName: ", l.labelname());
  Labelled(*io.out, "Version: ", l.version());
}

void GetLabel(const fw::IO& io, const Uuid& labelId) {
  auto client = configManageClient(io);
  cm::GetLabelValueRequest req;
  *req.mutable_labelid() = robotlibs::ToPbUUID(labelId);
  cm::GetLabelValueResponse resp;
  grpc::ClientContext ctx;
  Check(client->GetLabelValue(&ctx, req, &resp));
  const cm::LabelValueContent& l = resp.labelcontent();
  std::ostream& out = *io.out;
  Labelled(out, "LabelId: ", labelId.String());
  Labelled(out, "LabelName: ", l.labelname());
  Labelled(out, "Version: ", l.version());
  Labelled(out, "ModifyAt: ", ModifyAt(l.modifyat()));
  PrintBoundRobots(io, l.robotid());
  try {
    std::string yaml = jsonToYamlBytes(l.value());
    out << "```\n" << yaml << "```\n";
  } catch (const fw::Error& e) {
    Labelled(out, "Value change fail: ", e.message());
  }
}

void ListLabels(const fw::IO& io) {
  auto client = configManageClient(io);
  cm::ListLabelResponse resp;
  grpc::ClientContext ctx;
  Check(client->ListLabel(&ctx, cm::ListLabelRequest(), &resp));
  std::ostream& out = *io.out;
  Dashes(out, 75);
  TableRow(out, "Label_Name", "Label_Id", "Version");
  for (const auto& l : resp.labels()) {
    auto id = IdOf(l.has_labelid(), l.labelid());
    if (!id.ok()) continue;
    TableRow(out, l.labelname(), id.uuid.String(), l.version());
  }
  Dashes(out, 75);
}

void UpdateLabel(const fw::IO& io, const std::string& labelName, const std::string& valuePath,
                 const Uuid& labelId) {
  auto client = configManageClient(io);
  cm::UpdateLabelValueRequest req;
  *req.mutable_labelid() = robotlibs::ToPbUUID(labelId);
  req.set_labelname(labelName);
  req.set_value(ValueFromFile(valuePath));
  cm::UpdateLabelValueResponse resp;
  grpc::ClientContext ctx;
  Check(client->UpdateLabelValue(&ctx, req, &resp));
  const cm::LabelValueContent& l = resp.label();
  std::ostream& out = *io.out;
  Labelled(out, "LabelId: ", labelId.String());
  Labelled(out, "LabelName: ", l.labelname());
  Labelled(out, "Version: ", l.version());
  Labelled(out, "ModifyAt: ", ModifyAt(l.modifyat()));
  PrintBoundRobots(io, l.robotid());
  out << kDatabaseUpdated << "\n";
}

void DelLabel(const fw::IO& io, const Ids& labelIds) {
  auto client = configManageClient(io);
  cm::DelLabelValueRequest req;
  AddIds(req.mutable_labelid(), labelIds);
  cm::DelLabelValueResponse resp;
  grpc::ClientContext ctx;
  Check(client->DelLabelValue(&ctx, req, &resp));
  *io.out << "delete label success\n";
}

// ---------------------------------------------------------------------------
// Robot values, bindings, rendering

void CreateRobotValue(const fw::IO& io, const std::string& valuePath, const Uuid& robotId) {
  auto client = configManageClient(io);
  cm::CreateRobotValueRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(robotId);
  req.set_value(yamlToJsonBytes(robotlibs::util::ReadFile(valuePath)));
  cm::CreateRobotValueResponse resp;
  grpc::ClientContext ctx;
  Check(client->CreateRobotValue(&ctx, req, &resp));
  Labelled(*io.out, "robotId: ", robotId.String());
  Labelled(*io.out, "Version: ", resp.robotcontent().version());
}

void GetRobotValue(const fw::IO& io, const Uuid& robotId) {
  auto client = configManageClient(io);
  std::ostream& out = *io.out;
  cm::GetRobotValueRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(robotId);
  cm::GetRobotValueResponse resp;
  {
    grpc::ClientContext ctx;
    Check(client->GetRobotValue(&ctx, req, &resp));
  }
  const cm::RobotValueContent& r = resp.robotcontent();
  std::string name = PrintRobotName(io, robotId);
  Labelled(out, "Version: ", r.version());
  Labelled(out, "ModifyAt: ", ModifyAt(r.modifyat()));
  try {
    std::string yaml = jsonToYamlBytes(r.value());
    out << "``` " << name << "\n" << yaml << "```\n";
  } catch (const fw::Error& e) {
    out << "Value change fail: " << e.message() << "\n";
  }

  cm::GetConfigsRequest creq;
  *creq.mutable_robotid() = robotlibs::ToPbUUID(robotId);
  cm::GetConfigsResponse cresp;
  grpc::ClientContext ctx;
  grpc::Status st = client->GetConfigs(&ctx, creq, &cresp);
  if (!st.ok()) {
    out << "bind label get error " << StatusText(st) << "\n";
    return;
  }
  out << "Bind Labels: \n";
  RobotRow(out, "label_name", "label_id");
  for (const auto& [key, version] : cresp.versions()) {
    if (key == "robot") continue;
    auto id = IdOf(version.has_id(), version.id());
    if (!id.ok()) {
      out << "change id error " << id.error->message() << "\n";
      continue;
    }
    RobotRow(out, key, id.uuid.String());
  }
}

void ListRobotValues(const fw::IO& io) {
  auto client = configManageClient(io);
  cm::ListRobotResponse resp;
  {
    grpc::ClientContext ctx;
    Check(client->ListRobot(&ctx, cm::ListRobotRequest(), &resp));
  }
  auto names = getrobotName(io, {resp.robots().begin(), resp.robots().end()});
  std::ostream& out = *io.out;
  Dashes(out, 60);
  RobotRow(out, "robot_name", "robot_id");
  for (const auto& [id, name] : names) RobotRow(out, name, id);
  Dashes(out, 60);
}

void UpdateRobotValue(const fw::IO& io, const std::string& valuePath, const Uuid& robotId) {
  auto client = configManageClient(io);
  cm::UpdateRobotValueRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(robotId);
  req.set_value(ValueFromFile(valuePath));
  cm::UpdateRobotValueResponse resp;
  grpc::ClientContext ctx;
  Check(client->UpdateRobotValue(&ctx, req, &resp));
  PrintRobotName(io, robotId);
  const cm::RobotValueContent& r = resp.robotcontent();
  std::ostream& out = *io.out;
  Labelled(out, "Version: ", r.version());
  Labelled(out, "ModifyAt: ", ModifyAt(r.modifyat()));
  out << "Value: \n" << r.value() << "\n";
  out << kDatabaseUpdated << "\n";
}

void DelRobotValue(const fw::IO& io, const Ids& robotIds) {
  auto client = configManageClient(io);
  cm::DelRobotValueRequest req;
  AddIds(req.mutable_robotid(), robotIds);
  cm::DelRobotValueResponse resp;
  grpc::ClientContext ctx;
  Check(client->DelRobotValue(&ctx, req, &resp));
  *io.out << "delete robot value success\n";
}

void BindRobotLabel(const fw::IO& io, const Ids& labelIds, const Ids& robotIds) {
  auto client = configManageClient(io);
  cm::BindRobotLabelRequest req;
  AddIds(req.mutable_robotid(), robotIds);
  AddIds(req.mutable_labelid(), labelIds);
  cm::BindRobotLabelResponse resp;
  grpc::ClientContext ctx;
  Check(client->BindRobotLabel(&ctx, req, &resp));
  *io.out << kDatabaseUpdated << "\n";
}

void RemoveRobotLabel(const fw::IO& io, const Ids& labelIds, const Ids& robotIds) {
  auto client = configManageClient(io);
  cm::RemoveRobotLabelRequest req;
  AddIds(req.mutable_robotid(), robotIds);
  AddIds(req.mutable_labelid(), labelIds);
  cm::RemoveRobotLabelResponse resp;
  grpc::ClientContext ctx;
  Check(client->RemoveRobotLabel(&ctx, req, &resp));
  *io.out << "remove success，" << kDatabaseUpdated << "\n";
}

void GetRobotConfig(const fw::IO& io, const Uuid& fileId, const Uuid& robotId) {
  auto client = configManageClient(io);
  cm::GetConfigFromRobotRequest req;
  *req.mutable_fileid() = robotlibs::ToPbUUID(fileId);
  *req.mutable_robotid() = robotlibs::ToPbUUID(robotId);
  cm::GetConfigFromRobotResponse resp;
  grpc::ClientContext ctx;
  Check(client->GetConfigFromRobot(&ctx, req, &resp));
  *io.out << resp.config() << "\n";
}

void TriggerRobotsUpdate(const fw::IO& io, const Ids& robotIds) {
  // Every robot's connection stays open until all robots have been called.
  std::vector<Channel> channels;
  for (const auto& id : robotIds) {
    grpc::ClientContext ctx;
    GetRobotOutgoingContext(ctx, id);
    channels.push_back(ConnectTunnel(io));
    auto stub = robot_config_manage::RobotConfigManageService::NewStub(channels.back());
    google::protobuf::Empty resp;
    grpc::Status st = stub->TriggerConfigsUpdate(&ctx, google::protobuf::Empty(), &resp);
    if (st.ok()) {
      *io.out << id.String() << " " << " update success\n";
    } else {
      *io.out << id.String() << " " << " update fail: " << " " << StatusText(st) << "\n";
    }
  }
}

// ---------------------------------------------------------------------------
// Robot names

std::vector<std::string> utilsIdToString(
    const google::protobuf::RepeatedPtrField<utils::UUID>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    auto u = robotlibs::ToUUID(&id);
    if (u.ok()) out.push_back(u.uuid.String());
  }
  return out;
}

std::optional<RobotNames> getRobotNameIdMap(
    const fw::IO& io, const google::protobuf::RepeatedPtrField<utils::UUID>& ids) {
  auto texts = utilsIdToString(ids);
  if (texts.empty()) return std::nullopt;
  return getrobotName(io, texts);
}

RobotNames getrobotName(const fw::IO& io, const std::vector<std::string>& robotIds) {
  auto stub = robot_api_server::RobotApiServer::NewStub(ConnectApiServer(io));
  robot_api_server::GetRobotInfosReq req;
  for (const auto& id : robotIds) req.add_robotids(id);
  robot_api_server::GetRobotInfosResp resp;
  grpc::ClientContext ctx;
  Check(stub->GetRobotInfos(&ctx, req, &resp));
  RobotNames names;
  for (const auto& info : resp.robotinfos()) names[info.robotid()] = info.name();
  return names;
}

void GetRobotOutgoingContext(grpc::ClientContext& ctx, const Uuid& robotId) {
  SetRobotRouting(ctx, robotId);
}

}  // namespace cli::config_manage
