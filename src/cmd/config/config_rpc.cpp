#include "cmd/config/config_rpc.h"

#include "cli/config_manage/config_manage.h"
#include "cmd/config/config.h"

namespace cmd::config {

namespace ops = cli::config_manage;

void AddHandlers(services::HandlerMap& map) {
  map["config trigger"] = [](fw::Invocation& inv) {
    auto o = ParseTrigger(inv);
    if (o.robots.empty()) return;
    ops::TriggerRobotsUpdate(inv.io, o.robots);
  };

  map["config file list"] = [](fw::Invocation& inv) { ops::ListFiles(inv.io); };
  map["config file create"] = [](fw::Invocation& inv) {
    auto o = ParseFileCreate(inv);
    ops::CreateFile(inv.io, o.name, o.description, o.template_path);
  };
  map["config file get"] = [](fw::Invocation& inv) {
    ops::GetFile(inv.io, ParseFileGet(inv).file);
  };
  map["config file update"] = [](fw::Invocation& inv) {
    auto o = ParseFileUpdate(inv);
    ops::UpdateFile(inv.io, o.name, o.description, o.template_path, o.file);
  };
  map["config file del"] = [](fw::Invocation& inv) {
    ops::DelFile(inv.io, ParseFileDel(inv).files);
  };

  map["config label list"] = [](fw::Invocation& inv) { ops::ListLabels(inv.io); };
  map["config label create"] = [](fw::Invocation& inv) {
    auto o = ParseLabelCreate(inv);
    ops::CreateLabel(inv.io, o.name, o.value_path);
  };
  map["config label get"] = [](fw::Invocation& inv) {
    ops::GetLabel(inv.io, ParseLabelGet(inv).label);
  };
  map["config label update"] = [](fw::Invocation& inv) {
    auto o = ParseLabelUpdate(inv);
    ops::UpdateLabel(inv.io, o.name, o.value_path, o.label);
  };
  map["config label del"] = [](fw::Invocation& inv) {
    ops::DelLabel(inv.io, ParseLabelDel(inv).labels);
  };

  map["config robot-value list"] = [](fw::Invocation& inv) { ops::ListRobotValues(inv.io); };
  map["config robot-value create"] = [](fw::Invocation& inv) {
    auto o = ParseRobotValue(inv);
    ops::CreateRobotValue(inv.io, o.value_path, o.robot);
  };
  map["config robot-value get"] = [](fw::Invocation& inv) {
    ops::GetRobotValue(inv.io, ParseRobotValueGet(inv).robot);
  };
  map["config robot-value update"] = [](fw::Invocation& inv) {
    auto o = ParseRobotValue(inv);
    ops::UpdateRobotValue(inv.io, o.value_path, o.robot);
  };
  map["config robot-value del"] = [](fw::Invocation& inv) {
    ops::DelRobotValue(inv.io, ParseRobotValueDel(inv).robots);
  };

  map["config binding associate"] = [](fw::Invocation& inv) {
    auto o = ParseAssociate(inv);
    ops::BindRobotLabel(inv.io, o.labels, o.robots);
  };
  map["config binding disassociate"] = [](fw::Invocation& inv) {
    auto o = ParseDisassociate(inv);
    ops::RemoveRobotLabel(inv.io, o.labels, o.robots);
  };
  map["config render file"] = [](fw::Invocation& inv) {
    auto o = ParseRenderFile(inv);
    ops::GetRobotConfig(inv.io, o.file, o.robot);
  };
}

}  // namespace cmd::config
