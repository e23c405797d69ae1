#include "cmd/robot/robot_list.h"

#include <google/protobuf/arena.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <climits>
#include <exception>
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

bool RobotListReader::Next(google::protobuf::MessageLite* robot) {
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
