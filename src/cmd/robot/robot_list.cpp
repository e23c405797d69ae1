#include "cmd/robot/robot_list.h"

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "robot-libs/protobuf/pb_address.h"
#include "robot-libs/protobuf/pb_time.h"
#include "robot-libs/protobuf/pb_uuid.h"
#include "robot_tunnel/robot_list_view.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"

namespace cmd::robot {

namespace {

using namespace std::string_view_literals;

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
  const cli::robot::RobotNames& names;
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

// The listing's text, robot by robot, built aside in pieces small enough to
// reuse the memory of the answer read so far: nothing is printed unless the
// whole answer decodes, and what precedes an id that is not a UUID is
// printed before that failure.
void PrintRobots(cli::robot::GatewayClient& gateway, const Listing& listing, std::ostream& out) {
  constexpr size_t kPiece = 60 << 10;
  std::vector<std::string> text(1);
  text.back().reserve(kPiece + (4 << 10));
  std::exception_ptr bad_id;
  // Most of a fleet's answer is method lists: decoded only to be printed.
  const RobotsOptions& o = listing.options;
  gateway.ForEachRobot(o.print_methods && !o.simple, [&](const auto& robot) {
    if (bad_id) return;
    try {
      AppendRobot(text.back(), robot, listing);
    } catch (const base::Error&) {
      bad_id = std::current_exception();
    }
    if (text.back().size() >= kPiece) text.emplace_back().reserve(kPiece + (4 << 10));
  });
  for (const auto& piece : text)
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  if (bad_id) std::rethrow_exception(bad_id);
}

}  // namespace

void PrintRobotList(cli::robot::GatewayClient& gateway, const cli::robot::RobotNames& names,
                    const RobotsOptions& o, std::ostream& out) {
  PrintRobots(gateway, Listing{names, o}, out);
}

}  // namespace cmd::robot
