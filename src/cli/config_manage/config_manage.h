// Client operations of the configuration-management service: file templates,
// labels, robot values, bindings, rendering, and the trigger that has robots
// fetch their configuration again. Each operation makes its calls, prints its
// result to io.out and throws fw::Error when the command must fail.
#pragma once

#include <grpcpp/grpcpp.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config_manage/config_manage.grpc.pb.h"
#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cli::config_manage {

using robotlibs::Uuid;
using Ids = std::vector<Uuid>;

// Robot id text (as the robot API server writes it) to robot name.
using RobotNames = std::map<std::string, std::string>;

std::unique_ptr<::config_manage::ConfigManageService::Stub> configManageClient(const fw::IO& io);

void CreateFile(const fw::IO& io, const std::string& fileName, const std::string& description,
                const std::string& templatePath);
void GetFile(const fw::IO& io, const Uuid& fileId);
void ListFiles(const fw::IO& io);
void UpdateFile(const fw::IO& io, const std::string& fileName, const std::string& description,
                const std::string& templatePath, const Uuid& fileId);
void DelFile(const fw::IO& io, const Ids& fileIds);

void CreateLabel(const fw::IO& io, const std::string& labelName, const std::string& valuePath);
void GetLabel(const fw::IO& io, const Uuid& labelId);
void ListLabels(const fw::IO& io);
void UpdateLabel(const fw::IO& io, const std::string& labelName, const std::string& valuePath,
                 const Uuid& labelId);
void DelLabel(const fw::IO& io, const Ids& labelIds);

void CreateRobotValue(const fw::IO& io, const std::string& valuePath, const Uuid& robotId);
void GetRobotValue(const fw::IO& io, const Uuid& robotId);
void ListRobotValues(const fw::IO& io);
void UpdateRobotValue(const fw::IO& io, const std::string& valuePath, const Uuid& robotId);
void DelRobotValue(const fw::IO& io, const Ids& robotIds);
void BindRobotLabel(const fw::IO& io, const Ids& labelIds, const Ids& robotIds);
void RemoveRobotLabel(const fw::IO& io, const Ids& labelIds, const Ids& robotIds);
void GetRobotConfig(const fw::IO& io, const Uuid& fileId, const Uuid& robotId);
void TriggerRobotsUpdate(const fw::IO& io, const Ids& robotIds);

// Canonical texts of the ids that convert, in order.
std::vector<std::string> utilsIdToString(
    const google::protobuf::RepeatedPtrField<utils::UUID>& ids);
// No table, and no call, when no id converts.
std::optional<RobotNames> getRobotNameIdMap(const fw::IO& io,
                                            const google::protobuf::RepeatedPtrField<utils::UUID>& ids);
// Asks the robot API server for the names of these robots (all robots for
// an empty list).
RobotNames getrobotName(const fw::IO& io, const std::vector<std::string>& robotIds);

// Routing metadata that delivers a call to one robot: its canonical id text
// as "hostname", no tunnel.
void GetRobotOutgoingContext(grpc::ClientContext& ctx, const Uuid& robotId);

}  // namespace cli::config_manage
