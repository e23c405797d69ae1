// A robot's upload service, reached through the tunnel gateway: asks the
// robot to send one of its files to object storage.
#pragma once

#include <memory>

#include "framework/command.h"
#include "robot-libs/protobuf/uuid.h"
#include "robot_upload_data/robot_upload_data.grpc.pb.h"

namespace cli::s3 {

class RobotUploadClient {
 public:
  using Stub = robot_upload_data::RobotUploadDataService::StubInterface;
  explicit RobotUploadClient(std::unique_ptr<Stub> stub) : stub_(std::move(stub)) {}
  static RobotUploadClient Connect(const fw::IO& io);

  // True when the robot still has the file and has started its upload.
  bool UploadFile(const robotlibs::Uuid& robot, const robot_upload_data::UploadFileRequest& req);

 private:
  std::unique_ptr<Stub> stub_;
};

}  // namespace cli::s3
