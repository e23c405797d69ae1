#include "cmd/robot/robot_list.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "cli/connect.h"
#include "base/error.h"
#include "robot-libs/protobuf/pb_address.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot_tunnel/robot_list_view.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"

namespace cmd::robot {

namespace {

using google::protobuf::internal::WireFormatLite;
using namespace std::string_view_literals;

constexpr uint32_t kRobotTag =
    WireFormatLite::MakeTag(robot_tunnel::ListRobotsResponse::kRobotsFieldNumber,
                            WireFormatLite::WIRETYPE_LENGTH_DELIMITED);

// s with every occurrence of what removed, appended to text.
void AppendWithout(std::string& text, const std::string& s, const std::string& what) {
  size_t from = 0;
  if (!what.empty()) {
    for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, from)) {
      text.append(s, from, pos - from);
      from = pos + what.size();
    }
  }
  text.append(s, from);
}

// What every robot's lines are made with.
struct Listing {
  const RobotNames& names;
  const RobotsOptions& options;
  robotlibs::FullTimeWriter times{robotlibs::TimeZoneChoice::kLocal};
};

void AppendMethods(std::string& text, const robot_tunnel::ServiceDesc& s) {
  for (const auto& m : s.methods()) {
    text += "\t\t\t"sv;
    AppendWithout(text, m.name(), s.name());
    text += "("sv;
    text += m.input();
    text += ") "sv;
    text += m.output();
    text += "\n"sv;
  }
  for (const auto& st : s.streams()) {
    text += "\t\t\t"sv;
    AppendWithout(text, st.name(), s.name());
    text += "("sv;
    text += st.input();
    if (st.clientstreams()) text += "[S]"sv;
    text += ") "sv;
    text += st.output();
    if (st.serverstreams()) text += "[S]"sv;
    text += "\n"sv;
  }
  text += "\n"sv;
}

// One robot's lines, from robot_tunnel.Robot or its view without methods;
// throws when an id is not a UUID, with the lines before it appended.
template <typename Robot>
void AppendRobot(std::string& text, const Robot& robot, const Listing& listing) {
  const RobotsOptions& o = listing.options;
  auto id = robotlibs::ToUUIDOrThrow(robot.has_id() ? &robot.id() : nullptr).String();
  auto name = listing.names.find(id);
  text += "Robot["sv;
  if (name != listing.names.end()) text += name->second;
  text += "]["sv;
  text += id;
  text += "]:\n"sv;
  if (o.simple) return;
  for (const auto& t : robot.tunnels()) {
    auto tid = robotlibs::ToUUIDOrThrow(t.has_id() ? &t.id() : nullptr).String();
    text += "\tTunnel["sv;
    text += tid;
    text += "] "sv;
    text += robotlibs::PeerAddressText(t.has_peer() ? &t.peer() : nullptr);
    text += " [Create: "sv;
    listing.times.Append(text, t.createat());
    text += " R@"sv;
    listing.times.Append(text, t.lastrecv());
    text += ",W@"sv;
    listing.times.Append(text, t.lastsend());
    text += "]:\n"sv;
    for (const auto& s : t.services()) {
      text += "\t\tService "sv;
      text += s.name();
      text += " (Ver="sv;
      text += s.version();
      text += "):\n"sv;
      if constexpr (std::is_same_v<Robot, robot_tunnel::Robot>) {
        if (o.print_methods) AppendMethods(text, s);
      }
    }
  }
}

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

// The listing's text, robot by robot, built aside in pieces small enough to
// reuse the memory of the answer read so far: nothing is printed unless the
// whole answer decodes (as when it was decoded whole), and what precedes an
// id that is not a UUID is printed before that failure.
template <typename Robot>
void PrintRobots(grpc::ByteBuffer& answer, const Listing& listing, std::ostream& out) {
  constexpr size_t kPiece = 60 << 10;
  std::vector<std::string> text(1);
  text.back().reserve(kPiece + (4 << 10));
  std::exception_ptr bad_id;
  {
    // The parser reports invalid UTF-8 on standard error as well; the
    // verdict is the status alone, whether the method lists are built or
    // only checked.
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
      if (!bad_id) {
        try {
          AppendRobot(text.back(), *robot, listing);
        } catch (const base::Error&) {
          bad_id = std::current_exception();
        }
        if (text.back().size() >= kPiece) {
          text.emplace_back().reserve(kPiece + (4 << 10));
        }
      }
      if (n % 256 == 0) {
        arena.Reset();
        robot = google::protobuf::Arena::CreateMessage<Robot>(&arena);
      }
    }
    if (!reader.ok()) Undecodable();
  }
  for (const auto& piece : text)
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  if (bad_id) std::rethrow_exception(bad_id);
}

}  // namespace

void PrintRobotList(grpc::ByteBuffer& answer, const RobotNames& names, const RobotsOptions& o,
                    std::ostream& out) {
  // Most of a fleet's answer is method lists: decoded only to be printed.
  Listing listing{names, o};
  if (o.print_methods && !o.simple) {
    PrintRobots<robot_tunnel::Robot>(answer, listing, out);
  } else {
    PrintRobots<robot_tunnel::view::Robot>(answer, listing, out);
  }
}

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

}  // namespace cmd::robot
