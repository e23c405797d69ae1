#include "cmd/config/config_rpc.h"

#include "cli/config_manage/config_manage.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::config {

namespace {

namespace ops = cli::config_manage;
using robotlibs::ParseUuidOrThrow;

// Every id is parsed before anything is opened or sent; the first bad one
// fails the command with the parser's message.
ops::Ids IdList(const fw::Invocation& inv, const std::string& flag) {
  ops::Ids ids;
  for (const auto& text : inv.List(flag)) ids.push_back(ParseUuidOrThrow(text));
  return ids;
}

robotlibs::Uuid Id(const fw::Invocation& inv, const std::string& flag) {
  return ParseUuidOrThrow(inv.Str(flag));
}

}  // namespace

void AddHandlers(services::HandlerMap& map) {
  map["config trigger"] = [](fw::Invocation& inv) {
    auto robots = IdList(inv, "robotsId");
    if (robots.empty()) return;
    ops::TriggerRobotsUpdate(inv.io, robots);
  };

  map["config file list"] = [](fw::Invocation& inv) { ops::ListFiles(inv.io); };
  map["config file create"] = [](fw::Invocation& inv) {
    ops::CreateFile(inv.io, inv.Str("filename"), inv.Str("description"), inv.Str("tempath"));
  };
  map["config file get"] = [](fw::Invocation& inv) { ops::GetFile(inv.io, Id(inv, "fileid")); };
  map["config file update"] = [](fw::Invocation& inv) {
    auto id = Id(inv, "fileid");
    ops::UpdateFile(inv.io, inv.Str("filename"), inv.Str("description"), inv.Str("tempath"), id);
  };
  map["config file del"] = [](fw::Invocation& inv) {
    ops::DelFile(inv.io, IdList(inv, "filesId"));
  };

  map["config label list"] = [](fw::Invocation& inv) { ops::ListLabels(inv.io); };
  map["config label create"] = [](fw::Invocation& inv) {
    ops::CreateLabel(inv.io, inv.Str("labelname"), inv.Str("labelpath"));
  };
  map["config label get"] = [](fw::Invocation& inv) {
    ops::GetLabel(inv.io, Id(inv, "labelid"));
  };
  map["config label update"] = [](fw::Invocation& inv) {
    auto id = Id(inv, "labelid");
    ops::UpdateLabel(inv.io, inv.Str("labelname"), inv.Str("labelpath"), id);
  };
  map["config label del"] = [](fw::Invocation& inv) {
    ops::DelLabel(inv.io, IdList(inv, "labelsId"));
  };

  map["config robot-value list"] = [](fw::Invocation& inv) { ops::ListRobotValues(inv.io); };
  map["config robot-value create"] = [](fw::Invocation& inv) {
    auto id = Id(inv, "robotid");
    ops::CreateRobotValue(inv.io, inv.Str("robotpath"), id);
  };
  map["config robot-value get"] = [](fw::Invocation& inv) {
    ops::GetRobotValue(inv.io, Id(inv, "robotid"));
  };
  map["config robot-value update"] = [](fw::Invocation& inv) {
    auto id = Id(inv, "robotid");
    ops::UpdateRobotValue(inv.io, inv.Str("robotpath"), id);
  };
  map["config robot-value del"] = [](fw::Invocation& inv) {
    ops::DelRobotValue(inv.io, IdList(inv, "robotsId"));
  };

  // Labels are parsed before robots, the file before the robot.
  map["config binding associate"] = [](fw::Invocation& inv) {
    auto labels = IdList(inv, "labelsId");
    auto robots = IdList(inv, "robotsId");
    ops::BindRobotLabel(inv.io, labels, robots);
  };
  map["config binding disassociate"] = [](fw::Invocation& inv) {
    auto labels = IdList(inv, "labelsid");
    auto robots = IdList(inv, "robotsId");
    ops::RemoveRobotLabel(inv.io, labels, robots);
  };
  map["config render file"] = [](fw::Invocation& inv) {
    auto file = Id(inv, "fileid");
    auto robot = Id(inv, "robotid");
    ops::GetRobotConfig(inv.io, file, robot);
  };
}

}  // namespace cmd::config
