// The object-metadata service: meta records, storage servers and the
// credentials of each transfer. Returns the answers; never prints.
#pragma once

#include <memory>

#include "cli/call.h"
#include "framework/command.h"
#include "meta_backend/meta_backend.grpc.pb.h"
#include "robot-libs/protobuf/uuid.h"

namespace cli::s3 {

class MetaClient {
 public:
  using Stub = meta_backend::MetaService::StubInterface;
  explicit MetaClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  // The selected environment's metadata backend.
  static MetaClient Connect(const fw::IO& io);

  meta_backend::Metadata HeadMeta(const robotlibs::Uuid& meta);
  meta_backend::ListObjResponse ListObj(const meta_backend::ListObjRequest& req);
  meta_backend::GetObjResponse GetObj(const robotlibs::Uuid& meta);
  meta_backend::ListS3ServersResponse ListS3Servers(const Prepare& prepare = nullptr);
  // Carries the robot's routing, as the robot upload request does.
  void UpdateState(const robotlibs::Uuid& meta, meta_backend::ObjState state,
                   const robotlibs::Uuid& robot);
  meta_backend::PrepareUploadResponse PrepareUpload(const meta_backend::Metadata& meta,
                                                    const std::string& server_key);
  void FinishUplod(const meta_backend::Metadata& meta);

 private:
  std::unique_ptr<Stub> stub_;
};

}  // namespace cli::s3
