#include "cli/robot/fleet_reader.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "cli/connect.h"
#include "robot_tunnel/robot_list_view.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"

namespace cli::robot {

namespace {

using google::protobuf::internal::WireFormatLite;

constexpr uint32_t kRobotTag =
    WireFormatLite::MakeTag(robot_tunnel::ListRobotsResponse::kRobotsFieldNumber,
                            WireFormatLite::WIRETYPE_LENGTH_DELIMITED);

// A message type as the generated parser checks it: the framing, and the
// UTF-8 of proto3 string fields at any depth. The view keeps the method
// lists as bytes; this checks them as ListRobotsResponse would parse them,
// without building them.
class Shape {
 public:
  // The shape of a message type, made once with the shapes of the types it
  // holds.
  static const Shape& Of(const google::protobuf::Descriptor* type) {
    static std::mutex mu;
    static Shapes shapes;
    std::lock_guard<std::mutex> lock(mu);
    return *Build(type, shapes);
  }

  // Whether the bytes parse as this message type with depth_left levels of
  // nesting (groups in unknown fields included) still allowed.
  bool Decodes(const std::string& bytes, int depth_left) const {
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
    in.SetRecursionLimit(depth_left);
    return Check(in);
  }

 private:
  struct Field {
    uint32_t tag;         // the length-delimited tag of a string or message field
    const Shape* nested;  // null for a string
  };
  using Shapes = std::unordered_map<const google::protobuf::Descriptor*, std::unique_ptr<Shape>>;

  static const Shape* Build(const google::protobuf::Descriptor* type, Shapes& shapes) {
    using google::protobuf::FieldDescriptor;
    auto& slot = shapes[type];
    if (slot) return slot.get();
    slot.reset(new Shape);
    Shape* shape = slot.get();  // a type may hold itself
    bool strict = type->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO3;
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* f = type->field(i);
      uint32_t tag = WireFormatLite::MakeTag(f->number(), WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
      if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
        shape->fields_.push_back({tag, Build(f->message_type(), shapes)});
      } else if (f->type() == FieldDescriptor::TYPE_STRING && strict) {
        shape->fields_.push_back({tag, nullptr});
      }
    }
    return shape;
  }

  Shape() = default;

  bool Check(google::protobuf::io::CodedInputStream& in) const {
    for (;;) {
      uint32_t tag = in.ReadTag();
      if (tag == 0) return in.ConsumedEntireMessage();
      const Field* field = nullptr;
      for (const Field& f : fields_) {
        if (f.tag == tag) field = &f;
      }
      if (!field) {
        // Field number 0 is refused even as an unknown field.
        if (WireFormatLite::GetTagFieldNumber(tag) == 0) return false;
        if (!WireFormatLite::SkipField(&in, tag)) return false;
        continue;
      }
      int length;
      if (!in.ReadVarintSizeAsInt(&length)) return false;
      if (field->nested) {
        auto [limit, depth_left] = in.IncrementRecursionDepthAndPushLimit(length);
        if (depth_left < 0 || !field->nested->Check(in)) return false;
        if (in.BytesUntilLimit() != 0 || !in.DecrementRecursionDepthAndPopLimit(limit)) {
          return false;
        }
        continue;
      }
      if (length == 0) continue;
      const void* data;
      int size;
      if (!in.GetDirectBufferPointer(&data, &size) || size < length ||
          // The parser's own check, so that both readings agree by construction.
          !google::protobuf::internal::IsStructurallyValidUTF8(static_cast<const char*>(data), length) ||
          !in.Skip(length)) {
        return false;
      }
    }
  }

  std::vector<Field> fields_;
};

// What the view of a robot keeps as bytes decodes as robot_tunnel.Robot's
// fields would; depth_left is what the robot's own parse had.
bool KeptBytesDecode(const robot_tunnel::view::Robot& robot, int depth_left) {
  static const Shape& service = Shape::Of(robot_tunnel::ServiceDesc::descriptor());
  static const Shape& method = Shape::Of(robot_tunnel::MethodDesc::descriptor());
  static const Shape& stream = Shape::Of(robot_tunnel::StreamDesc::descriptor());
  for (const auto& s : robot.services()) {
    if (!service.Decodes(s, depth_left - 1)) return false;
  }
  // Robot > Tunnel > ServiceDesc > MethodDesc
  for (const auto& t : robot.tunnels()) {
    for (const auto& s : t.services()) {
      for (const auto& m : s.methods()) {
        if (!method.Decodes(m, depth_left - 3)) return false;
      }
      for (const auto& st : s.streams()) {
        if (!stream.Decodes(st, depth_left - 3)) return false;
      }
    }
  }
  return true;
}

// What the generated stub reports for an answer it cannot decode.
[[noreturn]] void Undecodable() {
  cli::Check(
      grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "No message returned for unary request"));
  throw std::logic_error("unreachable");
}

// Each robot into one message, its arena given back every few hundred
// robots; the verdict on the whole answer after the last.
template <typename Robot>
void Read(grpc::ByteBuffer& answer, const std::function<void(const Robot&)>& fn) {
  // The parser reports invalid UTF-8 on standard error as well; the verdict
  // is the status alone, whether the method lists are built or only checked.
  google::protobuf::LogSilencer quiet;
  std::vector<grpc::Slice> slices;
  if (!answer.Valid() || !answer.Dump(&slices).ok()) Undecodable();
  answer.Clear();
  SliceStream bytes(std::move(slices));
  RobotListReader reader(&bytes);
  google::protobuf::ArenaOptions arena_options;
  arena_options.start_block_size = 256 << 10;
  arena_options.max_block_size = 256 << 10;
  google::protobuf::Arena arena(arena_options);
  auto* robot = google::protobuf::Arena::CreateMessage<Robot>(&arena);
  for (int n = 1; reader.Next(robot); ++n) {
    fn(*robot);
    if (n % 256 == 0) {
      arena.Reset();
      robot = google::protobuf::Arena::CreateMessage<Robot>(&arena);
    }
  }
  if (!reader.ok()) Undecodable();
}

}  // namespace

void ReadRobots(grpc::ByteBuffer& answer, const RobotFn& fn) { Read(answer, fn); }
void ReadRobots(grpc::ByteBuffer& answer, const RobotViewFn& fn) { Read(answer, fn); }

bool RobotListReader::Next(robot_tunnel::Robot* robot) { return Read(robot); }

bool RobotListReader::Next(robot_tunnel::view::Robot* robot) {
  int depth_left = in_.RecursionBudget() - 1;
  return Read(robot) && (KeptBytesDecode(*robot, depth_left) || Fail());
}

bool RobotListReader::Read(google::protobuf::MessageLite* robot) {
  if (!ok_) return false;
  for (;;) {
    uint32_t tag = in_.ReadTag();
    if (tag == 0) {
      // The end of the bytes, or a zero tag, which a whole message refuses.
      return in_.ConsumedEntireMessage() ? false : Fail();
    }
    if (tag != kRobotTag) {
      // A field this client does not know, or field 1 in another wire type:
      // both are unknown fields to the generated parser.
      if (!WireFormatLite::SkipField(&in_, tag)) return Fail();
      continue;
    }
    robot->Clear();
    // As a nested message is parsed: within its length, one level deeper,
    // ending exactly at its end, and whole (a robot cut short by the end of
    // the answer would otherwise pass).
    int length;
    if (!in_.ReadVarintSizeAsInt(&length)) return Fail();
    auto [limit, depth_left] = in_.IncrementRecursionDepthAndPushLimit(length);
    if (depth_left < 0 || !robot->MergePartialFromCodedStream(&in_)) return Fail();
    if (in_.BytesUntilLimit() != 0 || !in_.DecrementRecursionDepthAndPopLimit(limit)) return Fail();
    return true;
  }
}

bool SliceStream::Next(const void** data, int* size) {
  for (; at_ < slices_.size(); ++at_, pos_ = 0) {
    const grpc::Slice& slice = slices_[at_];
    if (pos_ < slice.size()) {
      size_t n = std::min<size_t>(slice.size() - pos_, INT_MAX);
      *data = slice.begin() + pos_;
      *size = static_cast<int>(n);
      pos_ += n;
      count_ += static_cast<int64_t>(n);
      return true;
    }
    slices_[at_] = grpc::Slice();  // read past: its memory goes back
  }
  return false;
}

void SliceStream::BackUp(int count) {
  pos_ -= static_cast<size_t>(count);
  count_ -= count;
}

bool SliceStream::Skip(int count) {
  while (count > 0) {
    const void* data;
    int size;
    if (!Next(&data, &size)) return false;
    if (size > count) {
      BackUp(size - count);
      return true;
    }
    count -= size;
  }
  return true;
}

}  // namespace cli::robot
