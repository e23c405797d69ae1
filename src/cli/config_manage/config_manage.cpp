/*
 * Wraps each remote operation in a method that fills a request message, sends it through the stub
 * and hands back the answer. ConfigClient goes through Call, which makes a new context every time
 * and checks the status, so its methods return only after success. RobotConfigClient instead
 * addresses one robot through the context and passes the status back unchecked. Both dereference
 * stub_ directly, so the stub given at construction must not be null.
 */
#include "cli/config_manage/config_manage.h"

#include "cli/call.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cli::config_manage {

namespace {

// Appends in the given order and keeps duplicates; an empty list leaves the field empty, and the
// request is still sent. The field owns the elements that Add returns.
void AddIds(google::protobuf::RepeatedPtrField<utils::UUID>* field, const Ids& ids) {
  for (const auto& id : ids) *field->Add() = robotlibs::ToPbUUID(id);
}

}  // namespace

// Files --------------------------------------------------------------------

cm::CreateConfigFileResponse ConfigClient::CreateFile(const cm::CreateConfigFileRequest& req) {
  // With no robot argument this picks the Call overload whose robot defaults to nullopt, so no
  // routing is put on the context.
  return Call(*stub_, &Stub::CreateConfigFile, req);
}

cm::GetConfigFileResponse ConfigClient::GetFile(const Uuid& file) {
  cm::GetConfigFileRequest req;
  *req.mutable_fileid() = robotlibs::ToPbUUID(file);
  return Call(*stub_, &Stub::GetConfigFile, req);
}

cm::ListConfigFileResponse ConfigClient::ListFiles() {
  // The temporary request lives until the call returns, which is enough because the call is
  // synchronous.
  return Call(*stub_, &Stub::ListConfigFile, cm::ListConfigFileRequest());
}

void ConfigClient::UpdateFile(const cm::UpdateConfigFileRequest& req) {
  // The response is dropped; a failure still surfaces through the status check inside Call.
  Call(*stub_, &Stub::UpdateConfigFile, req);
}

void ConfigClient::DelFiles(const Ids& files) {
  cm::DelConfigFileRequest req;
  AddIds(req.mutable_fileid(), files);
  Call(*stub_, &Stub::DelConfigFile, req);
}

// Labels -------------------------------------------------------------------

cm::CreateLabelValueResponse ConfigClient::CreateLabel(const cm::CreateLabelValueRequest& req) {
  return Call(*stub_, &Stub::CreateLabelValue, req);
}

cm::GetLabelValueResponse ConfigClient::GetLabel(const Uuid& label) {
  cm::GetLabelValueRequest req;
  *req.mutable_labelid() = robotlibs::ToPbUUID(label);
  return Call(*stub_, &Stub::GetLabelValue, req);
}

cm::ListLabelResponse ConfigClient::ListLabels() {
  return Call(*stub_, &Stub::ListLabel, cm::ListLabelRequest());
}

cm::UpdateLabelValueResponse ConfigClient::UpdateLabel(const cm::UpdateLabelValueRequest& req) {
  return Call(*stub_, &Stub::UpdateLabelValue, req);
}

void ConfigClient::DelLabels(const Ids& labels) {
  cm::DelLabelValueRequest req;
  AddIds(req.mutable_labelid(), labels);
  Call(*stub_, &Stub::DelLabelValue, req);
}

// Robot values, bindings, rendering ----------------------------------------

cm::CreateRobotValueResponse ConfigClient::CreateRobotValue(const Uuid& robot,
                                                            const std::string& value) {
  // The robot is named in the message body here, not by routing: the request goes to the central
  // service, which holds the values.
  cm::CreateRobotValueRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(robot);
  req.set_value(value);
  return Call(*stub_, &Stub::CreateRobotValue, req);
}

cm::GetRobotValueResponse ConfigClient::GetRobotValue(const Uuid& robot) {
  cm::GetRobotValueRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(robot);
  return Call(*stub_, &Stub::GetRobotValue, req);
}

cm::GetConfigsResponse ConfigClient::GetConfigs(const Uuid& robot) {
  cm::GetConfigsRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(robot);
  return Call(*stub_, &Stub::GetConfigs, req);
}

cm::ListRobotResponse ConfigClient::ListRobots() {
  return Call(*stub_, &Stub::ListRobot, cm::ListRobotRequest());
}

cm::UpdateRobotValueResponse ConfigClient::UpdateRobotValue(const Uuid& robot,
                                                            const std::string& value) {
  cm::UpdateRobotValueRequest req;
  *req.mutable_robotid() = robotlibs::ToPbUUID(robot);
  req.set_value(value);
  return Call(*stub_, &Stub::UpdateRobotValue, req);
}

void ConfigClient::DelRobotValues(const Ids& robots) {
  cm::DelRobotValueRequest req;
  AddIds(req.mutable_robotid(), robots);
  Call(*stub_, &Stub::DelRobotValue, req);
}

// Labels come first and robots second, and both have the same type, so swapped arguments would
// compile and send the ids in the wrong fields.
void ConfigClient::BindRobotLabel(const Ids& labels, const Ids& robots) {
  cm::BindRobotLabelRequest req;
  AddIds(req.mutable_robotid(), robots);
  AddIds(req.mutable_labelid(), labels);
  Call(*stub_, &Stub::BindRobotLabel, req);
}

void ConfigClient::RemoveRobotLabel(const Ids& labels, const Ids& robots) {
  cm::RemoveRobotLabelRequest req;
  AddIds(req.mutable_robotid(), robots);
  AddIds(req.mutable_labelid(), labels);
  Call(*stub_, &Stub::RemoveRobotLabel, req);
}

// File first, then robot; both are plain Uuid values, so the compiler can't catch a mix-up.
cm::GetConfigFromRobotResponse ConfigClient::GetRobotConfig(const Uuid& file, const Uuid& robot) {
  cm::GetConfigFromRobotRequest req;
  *req.mutable_fileid() = robotlibs::ToPbUUID(file);
  *req.mutable_robotid() = robotlibs::ToPbUUID(robot);
  return Call(*stub_, &Stub::GetConfigFromRobot, req);
}

// The trigger --------------------------------------------------------------

grpc::Status RobotConfigClient::TriggerConfigsUpdate(const Uuid& robot) {
  grpc::ClientContext ctx;
  // Must come before the call, since metadata is sent when the call starts. The request is Empty,
  // so this routing is the only thing that says which robot is meant.
  SetRobotRouting(ctx, robot);
  google::protobuf::Empty resp;
  // Doesn't go through Call, which would check the status itself; here the caller gets it and must
  // look at it.
  return stub_->TriggerConfigsUpdate(&ctx, google::protobuf::Empty(), &resp);
}

}  // namespace cli::config_manage
