// The gateway's list of connected robots, read from the answer's bytes one
// robot at a time. A fleet's answer runs to tens of megabytes; decoded whole
// it became a million small objects, built once, used once and freed, and
// cost several times its transport. Read robot by robot into one reused
// message (without the method lists unless they are wanted), in the memory
// the answer gives back as it is read, it costs little more than its
// arrival.
#pragma once

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message_lite.h>
#include <grpcpp/support/byte_buffer.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace robot_tunnel {
class Robot;
namespace view {
class Robot;
}  // namespace view
}  // namespace robot_tunnel

namespace cli::robot {

using RobotFn = std::function<void(const robot_tunnel::Robot&)>;
using RobotViewFn = std::function<void(const robot_tunnel::view::Robot&)>;

// Calls fn with each robot of a serialized robot_tunnel.ListRobotsResponse
// (the answer is consumed), in order. When the answer does not decode, the
// call fails afterwards as the generated stub reports it, "rpc error: code =
// Unimplemented desc = No message returned for unary request": fn has then
// seen the robots before the fault, so a caller that must show only whole
// answers keeps what it made of them until this returns.
void ReadRobots(grpc::ByteBuffer& answer, const RobotFn& fn);
void ReadRobots(grpc::ByteBuffer& answer, const RobotViewFn& fn);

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

}  // namespace cli::robot
