// Service handlers of the config family: files, labels, robot values,
// bindings, rendering and the trigger.
#pragma once

#include "cli/config_manage/config_manage.h"
#include "cli/robot/fleet.h"
#include "cmd/config/config.h"
#include "framework/command.h"

namespace cmd::config {

void AddHandlers(fw::HandlerMap& map);

// The handlers with their services given, so that a test can run one
// against substitutes; AddHandlers connects first, as the commands always
// have, then reads any file and calls.
using cli::config_manage::ConfigClient;
using RobotNameClient = cli::robot::ApiServerClient;

void CreateFile(const FileCreateOptions& o, const fw::IO& io, ConfigClient& cm);
void GetFile(const FileGetOptions& o, const fw::IO& io, ConfigClient& cm);
void ListFiles(const fw::IO& io, ConfigClient& cm);
void UpdateFile(const FileUpdateOptions& o, const fw::IO& io, ConfigClient& cm);
void DelFile(const FileDelOptions& o, const fw::IO& io, ConfigClient& cm);

void CreateLabel(const LabelCreateOptions& o, const fw::IO& io, ConfigClient& cm);
void GetLabel(const LabelGetOptions& o, const fw::IO& io, ConfigClient& cm,
              RobotNameClient& names);
void ListLabels(const fw::IO& io, ConfigClient& cm);
void UpdateLabel(const LabelUpdateOptions& o, const fw::IO& io, ConfigClient& cm,
                 RobotNameClient& names);
void DelLabel(const LabelDelOptions& o, const fw::IO& io, ConfigClient& cm);

void CreateRobotValue(const RobotValueOptions& o, const fw::IO& io, ConfigClient& cm);
void GetRobotValue(const RobotValueGetOptions& o, const fw::IO& io, ConfigClient& cm,
                   RobotNameClient& names);
void ListRobotValues(const fw::IO& io, ConfigClient& cm, RobotNameClient& names);
void UpdateRobotValue(const RobotValueOptions& o, const fw::IO& io, ConfigClient& cm,
                      RobotNameClient& names);
void DelRobotValue(const RobotValueDelOptions& o, const fw::IO& io, ConfigClient& cm);

void Associate(const BindingOptions& o, const fw::IO& io, ConfigClient& cm);
void Disassociate(const BindingOptions& o, const fw::IO& io, ConfigClient& cm);
void RenderFile(const RenderFileOptions& o, const fw::IO& io, ConfigClient& cm);

}  // namespace cmd::config
