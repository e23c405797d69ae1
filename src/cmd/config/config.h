// The config commands' flags and their parsed options, shared by the
// registration and the handlers.
#pragma once

#include <string>
#include <vector>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"

namespace cmd::config {

namespace flag {
inline constexpr const char* kRobotsId = "robotsId";
inline constexpr const char* kRobotId = "robotid";
inline constexpr const char* kRobotPath = "robotpath";
inline constexpr const char* kFileId = "fileid";
inline constexpr const char* kFilesId = "filesId";
inline constexpr const char* kFileName = "filename";
inline constexpr const char* kDescription = "description";
inline constexpr const char* kTemplatePath = "tempath";
inline constexpr const char* kLabelId = "labelid";
inline constexpr const char* kLabelsId = "labelsId";
// disassociate spells its label flag in lower case.
inline constexpr const char* kLabelsIdLower = "labelsid";
inline constexpr const char* kLabelName = "labelname";
inline constexpr const char* kLabelPath = "labelpath";
}  // namespace flag

// Command paths of the commands that call the configuration service, as the
// registration (the last word, cmd::Verb) and the handler table know them.
inline constexpr const char* kTrigger = "config trigger";
inline constexpr const char* kFileList = "config file list";
inline constexpr const char* kFileCreate = "config file create";
inline constexpr const char* kFileGet = "config file get";
inline constexpr const char* kFileUpdate = "config file update";
inline constexpr const char* kFileDel = "config file del";
inline constexpr const char* kLabelList = "config label list";
inline constexpr const char* kLabelCreate = "config label create";
inline constexpr const char* kLabelGet = "config label get";
inline constexpr const char* kLabelUpdate = "config label update";
inline constexpr const char* kLabelDel = "config label del";
inline constexpr const char* kRobotValueList = "config robot-value list";
inline constexpr const char* kRobotValueCreate = "config robot-value create";
inline constexpr const char* kRobotValueGet = "config robot-value get";
inline constexpr const char* kRobotValueUpdate = "config robot-value update";
inline constexpr const char* kRobotValueDel = "config robot-value del";
inline constexpr const char* kBindingAssociate = "config binding associate";
inline constexpr const char* kBindingDisassociate = "config binding disassociate";
inline constexpr const char* kRenderFile = "config render file";

using robotlibs::Uuid;
using Ids = std::vector<Uuid>;

// Every id is parsed here, before anything is opened or sent; the first bad
// one fails the command with the parser's message.

struct TriggerOptions {
  Ids robots;
  bool operator==(const TriggerOptions&) const = default;
};
TriggerOptions ParseTrigger(const fw::Invocation& inv);

struct FileCreateOptions {
  std::string name, description, template_path;
  bool operator==(const FileCreateOptions&) const = default;
};
FileCreateOptions ParseFileCreate(const fw::Invocation& inv);

struct FileGetOptions {
  Uuid file;
  bool operator==(const FileGetOptions&) const = default;
};
FileGetOptions ParseFileGet(const fw::Invocation& inv);

// Empty texts leave the stored ones as they are.
struct FileUpdateOptions {
  Uuid file;
  std::string name, description, template_path;
  bool operator==(const FileUpdateOptions&) const = default;
};
FileUpdateOptions ParseFileUpdate(const fw::Invocation& inv);

struct FileDelOptions {
  Ids files;
  bool operator==(const FileDelOptions&) const = default;
};
FileDelOptions ParseFileDel(const fw::Invocation& inv);

struct LabelCreateOptions {
  std::string name, value_path;
  bool operator==(const LabelCreateOptions&) const = default;
};
LabelCreateOptions ParseLabelCreate(const fw::Invocation& inv);

struct LabelGetOptions {
  Uuid label;
  bool operator==(const LabelGetOptions&) const = default;
};
LabelGetOptions ParseLabelGet(const fw::Invocation& inv);

struct LabelUpdateOptions {
  Uuid label;
  std::string name, value_path;
  bool operator==(const LabelUpdateOptions&) const = default;
};
LabelUpdateOptions ParseLabelUpdate(const fw::Invocation& inv);

struct LabelDelOptions {
  Ids labels;
  bool operator==(const LabelDelOptions&) const = default;
};
LabelDelOptions ParseLabelDel(const fw::Invocation& inv);

// create and update take the same flags.
struct RobotValueOptions {
  Uuid robot;
  std::string value_path;
  bool operator==(const RobotValueOptions&) const = default;
};
RobotValueOptions ParseRobotValue(const fw::Invocation& inv);

struct RobotValueGetOptions {
  Uuid robot;
  bool operator==(const RobotValueGetOptions&) const = default;
};
RobotValueGetOptions ParseRobotValueGet(const fw::Invocation& inv);

struct RobotValueDelOptions {
  Ids robots;
  bool operator==(const RobotValueDelOptions&) const = default;
};
RobotValueDelOptions ParseRobotValueDel(const fw::Invocation& inv);

// Labels are parsed before robots.
struct BindingOptions {
  Ids labels, robots;
  bool operator==(const BindingOptions&) const = default;
};
BindingOptions ParseAssociate(const fw::Invocation& inv);
BindingOptions ParseDisassociate(const fw::Invocation& inv);

// The file is parsed before the robot.
struct RenderFileOptions {
  Uuid file, robot;
  bool operator==(const RenderFileOptions&) const = default;
};
RenderFileOptions ParseRenderFile(const fw::Invocation& inv);

struct RenderValuesOptions {
  Uuid robot;
  bool operator==(const RenderValuesOptions&) const = default;
};
RenderValuesOptions ParseRenderValues(const fw::Invocation& inv);

// The ids of a list flag, in order.
Ids ParseIds(const fw::Invocation& inv, const char* flag);

}  // namespace cmd::config
