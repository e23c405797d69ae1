// `robots`: the gateway's list of connected robots, printed from the
// answer's bytes one robot at a time. A fleet's answer runs to tens of
// megabytes; decoded whole it became a million small objects, built once,
// printed once and freed, and cost several times its transport. Read robot
// by robot into one reused message (without the method lists unless they
// are printed), with the text built in the memory the answer gives back, it
// costs little more than its arrival.
#pragma once

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>
#include <grpcpp/support/byte_buffer.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cmd/robot/robot.h"

namespace robot_tunnel {
class Robot;
namespace view {
class Robot;
}  // namespace view
}  // namespace robot_tunnel

namespace cmd::robot {

// Robot names by id, as the robot API server gives them.
using RobotNames = std::unordered_map<std::string_view, std::string_view>;

// Prints the lines of a serialized robot_tunnel.ListRobotsResponse (the
// answer is consumed). Nothing is printed when the answer does not decode:
// that fails as the generated stub reports it, "rpc error: code =
// Unimplemented desc = No message returned for unary request". A robot or
// tunnel id that is not a UUID fails the command after the lines before it.
void PrintRobotList(grpc::ByteBuffer& answer, const RobotNames& names, const RobotsOptions& o,
                    std::ostream& out);

// Reads the robots of a serialized robot_tunnel.ListRobotsResponse in their
// order, into robot_tunnel.Robot or its view (robot_list_view.proto). An
// answer is refused where parsing it whole into ListRobotsResponse would
// refuse it (broken framing, invalid UTF-8 in a string field, a stray
// end-group tag), whichever of the two it is read into: what the view keeps
// as bytes is checked as ListRobotsResponse would parse it, without being
// built. Other fields are skipped as unknown fields are.
class RobotListReader {
 public:
  explicit RobotListReader(google::protobuf::io::ZeroCopyInputStream* in) : in_(in) {}

  // The next robot into *robot, cleared first (its memory is reused). False
  // at the end of the answer, or when the rest does not decode: see ok().
  bool Next(robot_tunnel::Robot* robot);
  bool Next(robot_tunnel::view::Robot* robot);

  // False once the answer has been found not to decode.
  bool ok() const { return ok_; }

 private:
  bool Read(google::protobuf::MessageLite* robot);
  bool Fail() { return ok_ = false; }

  google::protobuf::io::CodedInputStream in_;
  bool ok_ = true;
};

// An answer's bytes, slice by slice, each slice freed once it has been read
// past.
class SliceStream final : public google::protobuf::io::ZeroCopyInputStream {
 public:
  explicit SliceStream(std::vector<grpc::Slice> slices) : slices_(std::move(slices)) {}

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return count_; }

 private:
  std::vector<grpc::Slice> slices_;
  size_t at_ = 0;   // the slice being read
  size_t pos_ = 0;  // how much of it has been handed out
  int64_t count_ = 0;
};

}  // namespace cmd::robot
