/*
 * Wraps the metadata service so that callers pass UUIDs and plain values instead of filling
 * requests. Each method builds its message, converting ids with ToPbUUID, and sends it through
 * Call on the one stub the client owns. A caller looks up or prepares an object here and reports
 * the outcome with FinishUplod or UpdateState, which drop the answer, so returning normally is
 * their sign of success.
 */
#include "cli/s3/meta_client.h"

#include "cli/call.h"
#include "cli/connect.h"
#include "robot-libs/protobuf/pb_uuid.h"

namespace cli::s3 {

using meta_backend::MetaService;

MetaClient MetaClient::Connect(const fw::IO& io) {
  return MetaClient(MetaService::NewStub(S3Connect(io)));
}

// Returns the record inside the response, not the response itself, unlike the other lookups here.
meta_backend::Metadata MetaClient::HeadMeta(const robotlibs::Uuid& meta) {
  meta_backend::HeadMetaRequest req;
  *req.mutable_metaid() = robotlibs::ToPbUUID(meta);
  return Call(*stub_, &Stub::HeadMeta, req).content();
}

meta_backend::ListObjResponse MetaClient::ListObj(const meta_backend::ListObjRequest& req) {
  return Call(*stub_, &Stub::ListObj, req);
}

meta_backend::GetObjResponse MetaClient::GetObj(const robotlibs::Uuid& meta) {
  meta_backend::GetObjRequest req;
  *req.mutable_metaid() = robotlibs::ToPbUUID(meta);
  return Call(*stub_, &Stub::GetObj, req);
}

meta_backend::ListS3ServersResponse MetaClient::ListS3Servers(const Prepare& prepare) {
  return Call(*stub_, &Stub::ListS3Servers, meta_backend::ListS3ServersRequest(), prepare);
}

void MetaClient::UpdateState(const robotlibs::Uuid& meta, meta_backend::ObjState state,
                             const robotlibs::Uuid& robot) {
  meta_backend::UpdateStateRequest req;
  *req.mutable_metaid() = robotlibs::ToPbUUID(meta);
  req.set_state(state);
  // The robot's id goes to Call beside the request, not in it: the message body holds just the
  // meta id and the state.
  Call(*stub_, &Stub::UpdateState, req, robot);
}

meta_backend::PrepareUploadResponse MetaClient::PrepareUpload(const meta_backend::Metadata& meta,
                                                              const std::string& server_key) {
  meta_backend::PrepareUploadRequest req;
  *req.mutable_meta() = meta;
  req.set_s3serverkey(server_key);
  return Call(*stub_, &Stub::PrepareUpload, req);
}

void MetaClient::FinishUplod(const meta_backend::Metadata& meta) {
  meta_backend::FinishUplodRequest req;
  *req.mutable_meta() = meta;
  Call(*stub_, &Stub::FinishUplod, req);
}

}  // namespace cli::s3
