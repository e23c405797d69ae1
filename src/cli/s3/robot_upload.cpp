/*
 * Connects to the upload service through the tunnel, and passes the robot's id to Call as routing
 * beside the request, then reduces the answer to its exist flag.
 */
#include "cli/s3/robot_upload.h"

#include "cli/call.h"
#include "cli/connect.h"

namespace cli::s3 {

RobotUploadClient RobotUploadClient::Connect(const fw::IO& io) {
  return RobotUploadClient(robot_upload_data::RobotUploadDataService::NewStub(ConnectTunnel(io)));
}

bool RobotUploadClient::UploadFile(const robotlibs::Uuid& robot,
                                   const robot_upload_data::UploadFileRequest& req) {
  return Call(*stub_, &Stub::UploadFile, req, robot).exist();
}

}  // namespace cli::s3
