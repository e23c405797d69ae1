/*
 * Holds the robot-by-robot reader to protobuf's own parse of the whole answer. Small helpers build
 * wire bytes by hand and cut them into slices, which then run through SliceStream and
 * RobotListReader, once into full robots and once into their view. Where the same bytes are also
 * parsed into ListRobotsResponse, that verdict is the expected one, and some tables state it as a
 * flag too, so that both sides cannot drift together. The last test goes through ReadRobots and
 * compares the ids handed out and the error text.
 */
#include "cli/robot/fleet_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "robot_tunnel/robot_list_view.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"
#include "testing/fleet_robot.h"

namespace cli::robot {
namespace {

// Wire pieces written by hand, for encodings a well-behaved server never sends.
std::string Varint(uint64_t v) {
  std::string out;
  // Seven bits a byte, lowest first, with the high bit set while more follow. The cast keeps only
  // the low eight bits: 300 becomes 0xac 0x02, while 100 fits in the single byte 0x64.
  for (; v >= 0x80; v >>= 7) out += static_cast<char>(v | 0x80);
  out += static_cast<char>(v);
  return out;
}
std::string Tag(int field, int wire_type) {
  // The field number sits above three bits of wire type: Tag(1, 2) is 0x0a and Tag(6, 4) is 0x34.
  // The types are 0 varint, 1 eight bytes, 2 length-delimited, 3 and 4 group start and end, 5 four
  // bytes; 6 and 7 are undefined.
  return Varint(static_cast<uint64_t>(field) << 3 | wire_type);
}
std::string Len(int field, const std::string& bytes) {
  // The length written here is always the true one; cases that need a false length put Tag and
  // Varint together themselves.
  return Tag(field, 2) + Varint(bytes.size()) + bytes;
}
std::string VarintField(int field, uint64_t v) { return Tag(field, 0) + Varint(v); }

// The serialized id message, not the bare bytes, so that Len(1, Id(...)) can stand as a robot's id
// field.
std::string Id(char fill, size_t n = 16) {
  utils::UUID id;
  id.set_uuid(std::string(n, fill));
  return id.SerializeAsString();
}

using testing_support::Robot;

// One element of the repeated robots field, so joining entries gives a valid list answer.
std::string Entry(const robot_tunnel::Robot& r) { return Len(1, r.SerializeAsString()); }

// The bytes as slices of at most `size` bytes (0: one slice).
std::vector<grpc::Slice> Slices(const std::string& bytes, size_t size) {
  std::vector<grpc::Slice> out;
  // One more than the length makes the first step cover everything. Empty input gives no slices,
  // so the stream is at its end from the first read.
  if (size == 0) size = bytes.size() + 1;
  for (size_t at = 0; at < bytes.size(); at += size) out.emplace_back(bytes.substr(at, size));
  return out;
}

grpc::ByteBuffer Answer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

// Whether the answer reads to its end into the view of a robot.
bool ReadsAsView(const std::string& bytes, size_t slice) {
  SliceStream stream(Slices(bytes, slice));
  RobotListReader reader(&stream);
  robot_tunnel::view::Robot robot;
  // Next returns false both at the end and at a fault, so only ok() afterwards tells them apart.
  while (reader.Next(&robot)) {
  }
  return reader.ok();
}

// Each case: read robot by robot (in slices of several sizes, so that
// fields straddle slices) must accept and yield exactly what parsing the
// whole answer does.
TEST(RobotListReader, ReadsWhatParsingTheWholeAnswerReads) {
  const std::string a = Entry(Robot('\x11')), b = Entry(Robot('\x21'));
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The unknown fields take each valid wire type in turn: varint, four bytes, eight bytes,
  // length-delimited and a group. A doubled id is accepted because protobuf merges repeated
  // occurrences of a message field, leaving the 0x32 id. The cut-short robots declare 100 bytes
  // and deliver 3, none, or only whole fields; the last of these would look complete if the
  // declared length were not held against what arrived.
  const Case cases[] = {
      {"empty", ""},
      {"two robots", a + b},
      {"unknown fields around them", VarintField(2, 7) + a + Tag(3, 5) + "abcd" + Tag(4, 1) +
                                         "abcdefgh" + Len(5, "x") + Tag(6, 3) + VarintField(1, 1) +
                                         Tag(6, 4) + b},
      {"the robots' field number as a varint", VarintField(1, 5) + a},
      {"a robot's id given twice", Len(1, Len(1, Id('\x31')) + Len(1, Id('\x32'))) + a},
      {"a zero tag", a + std::string(1, '\0')},
      {"a stray end-group tag", a + Tag(6, 4)},
      {"a group without its end", a + Tag(6, 3) + VarintField(1, 1)},
      {"wire type 6", a + Tag(7, 6)},
      {"a length past the end", a + Tag(1, 2) + Varint(100) + "abc"},
      {"a robot cut short by the end", a + Tag(1, 2) + Varint(100)},
      {"a robot cut short after whole fields", a + Tag(1, 2) + Varint(100) + Len(1, Id('\x31'))},
      {"a robot ending on a zero tag", Len(1, std::string(1, '\0'))},
      {"a robot with an end-group tag", Len(1, Tag(2, 4))},
      {"invalid UTF-8 in a service name", a + Entry(Robot('\x41', "bad\xff"))},
  };
  for (const Case& c : cases) {
    robot_tunnel::ListRobotsResponse whole;
    bool whole_ok = whole.ParseFromString(c.bytes);
    // Slices of one byte split every multi-byte tag, length and string; slices of five put the
    // cuts at varying places within fields.
    for (size_t slice : {0, 1, 5}) {
      SliceStream stream(Slices(c.bytes, slice));
      RobotListReader reader(&stream);
      robot_tunnel::Robot robot;
      // Each robot is serialized as it is read, because the next call clears and refills the same
      // message.
      std::vector<std::string> read;
      while (reader.Next(&robot)) read.push_back(robot.SerializeAsString());
      EXPECT_EQ(reader.ok(), whole_ok) << c.name << ", slices of " << slice;
      EXPECT_EQ(ReadsAsView(c.bytes, slice), whole_ok) << c.name << ", view, slices of " << slice;
      // For a refused answer only the verdict is compared, not the robots read before the fault.
      if (!whole_ok) continue;
      // A fatal check, because the loop below indexes whole.robots by the positions in read.
      ASSERT_EQ(read.size(), static_cast<size_t>(whole.robots_size())) << c.name;
      for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i], whole.robots(static_cast<int>(i)).SerializeAsString())
            << c.name << " " << i;
      }
    }
  }
}

// What the view keeps as bytes (a robot's own services, each service's
// methods and streams) refuses the answer where parsing it whole would:
// framing, UTF-8 of the string fields, nesting. Each case puts a value in
// one place of a robot; the answer is that robot after a good one.
TEST(RobotListReader, TheViewRefusesWhatTheWholeAnswerRefuses) {
  using Put = std::function<void(robot_tunnel::Robot&, const std::string&)>;
  // The setters reach into element 0, so the robot passed in must already have a tunnel with a
  // service, a method and a stream. The name of a tunnel's service is a field the view decodes
  // itself; the other places end up inside bytes the view keeps, where only the reader's extra
  // check can find a bad string.
  const std::pair<const char*, Put> places[] = {
      {"a method name",
       [](auto& r, auto& v) { r.mutable_tunnels(0)->mutable_services(0)->mutable_methods(0)->set_name(v); }},
      {"a method input",
       [](auto& r, auto& v) { r.mutable_tunnels(0)->mutable_services(0)->mutable_methods(0)->set_input(v); }},
      {"a stream output",
       [](auto& r, auto& v) { r.mutable_tunnels(0)->mutable_services(0)->mutable_streams(0)->set_output(v); }},
      {"a service name", [](auto& r, auto& v) { r.mutable_tunnels(0)->mutable_services(0)->set_name(v); }},
      {"a robot's own service name", [](auto& r, auto& v) { r.add_services()->set_name(v); }},
      {"a robot's own service's method name",
       [](auto& r, auto& v) { r.add_services()->add_methods()->set_name(v); }},
  };
  struct Value {
    const char* name;
    std::string text;
    bool utf8;
  };
  // Several values sit on either side of a limit: f4 8f bf bf is U+10FFFF, the last code point,
  // and f4 90 80 80 is one past it; ed 9f bf is U+D7FF, just below the surrogates, and ed a0 80 is
  // U+D800, the first of them. The overlong forms spell '/' (0x2f) in two, three and four bytes.
  const Value values[] = {
      {"ASCII", "robot_ping.RobotPingService/Ping", true},
      {"two-, three- and four-byte runes",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\xa4\x96 \xf4\x8f\xbf\xbf \xed\x9f\xbf", true},
      {"long text with one bad byte at the end", std::string(100, 'a') + "\xff", false},
      {"a lone continuation byte", "a\x80", false},
      {"a two-byte rune cut short", "\xc3", false},
      {"a four-byte rune cut short", "\xf0\x9f\xa4", false},
      {"an overlong two-byte form", "\xc0\xaf", false},
      {"an overlong three-byte form", "\xe0\x80\xaf", false},
      {"an overlong four-byte form", "\xf0\x80\x80\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a five-byte form", "\xf8\x88\x80\x80\x80", false},
  };
  const std::string good = Entry(Robot('\x11'));
  for (const auto& [place, put] : places) {
    for (const Value& v : values) {
      robot_tunnel::Robot r = Robot('\x21');
      put(r, v.text);
      // Protobuf logs invalid UTF-8 when serializing but still writes it, so the bad text does
      // reach the wire.
      std::string bytes = good + Entry(r);
      robot_tunnel::ListRobotsResponse whole;
      bool whole_ok = whole.ParseFromString(bytes);
      // Pins protobuf's own verdict first, so that the comparison below cannot pass with both
      // readings wrong.
      EXPECT_EQ(whole_ok, v.utf8) << place << ": " << v.name;
      for (size_t slice : {0, 3}) {
        EXPECT_EQ(ReadsAsView(bytes, slice), whole_ok) << place << ": " << v.name;
      }
    }
  }

  // Wire forms no serializer writes, inside a method entry.
  const std::string method = Len(1, "a") + Len(2, "b");
  struct Form {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  // Unknown field 11 may hold 0xff because the UTF-8 rule covers declared string fields only.
  // Len(0, "x") starts with the byte 0x02, so it tests field number 0 and not the zero tag. In the
  // cut varint, 0x80 promises another byte that never comes.
  const Form forms[] = {
      {"unknown fields", method + VarintField(9, 1) + Tag(10, 5) + "abcd" + Len(11, "\xff"), true},
      {"a string field in another wire type", VarintField(1, 5) + method, true},
      {"an empty name", Len(1, "") + method, true},
      {"a zero tag", method + std::string(1, '\0'), false},
      {"field number 0", method + Len(0, "x"), false},
      {"an end-group tag", method + Tag(9, 4), false},
      {"a group without its end", method + Tag(9, 3), false},
      {"wire type 7", method + Tag(9, 7), false},
      {"a length past the end", method + Tag(1, 2) + Varint(5) + "ab", false},
      {"a cut varint", method + Tag(9, 0) + "\x80", false},
  };
  for (const auto& [name, entry, decodes] : forms) {
    robot_tunnel::view::Robot view;
    ASSERT_TRUE(view.ParseFromString(Robot('\x21').SerializeAsString()));
    // The view holds methods as bytes, so any entry can be planted as it stands; a
    // robot_tunnel::Robot could only write well-formed ones.
    view.mutable_tunnels(0)->mutable_services(0)->set_methods(0, entry);
    // A form that decodes has to be accepted in both places for the answer to pass.
    view.add_services(Len(3, entry));  // in a robot's own service too
    std::string bytes = good + Len(1, view.SerializeAsString());
    robot_tunnel::ListRobotsResponse whole;
    bool whole_ok = whole.ParseFromString(bytes);
    EXPECT_EQ(whole_ok, decodes) << name;
    EXPECT_EQ(ReadsAsView(bytes, 0), whole_ok) << name;
    EXPECT_EQ(ReadsAsView(bytes, 2), whole_ok) << name;
  }
}

// Groups nested in an unknown field of a method entry count towards the
// parser's nesting limit as they would in the whole answer.
TEST(RobotListReader, TheViewCountsNestingAsTheWholeAnswerDoes) {
  int flips = 0;
  bool before = true;
  // The groups lie four messages deep (robot, tunnel, service, method), so protobuf's default
  // limit of 100 leaves room for 96 of them; the range runs from below that to above it.
  for (int depth = 90; depth <= 100; ++depth) {
    std::string groups;
    // All the starts come before all the ends, so the groups lie inside one another; start and end
    // pairs in a row would stay one level deep.
    for (int i = 0; i < depth; ++i) groups += Tag(9, 3);
    for (int i = 0; i < depth; ++i) groups += Tag(9, 4);
    robot_tunnel::view::Robot view;
    ASSERT_TRUE(view.ParseFromString(Robot('\x21').SerializeAsString()));
    view.mutable_tunnels(0)->mutable_services(0)->set_methods(0, Len(1, "a") + groups);
    std::string bytes = Len(1, view.SerializeAsString());
    robot_tunnel::ListRobotsResponse whole;
    bool whole_ok = whole.ParseFromString(bytes);
    EXPECT_EQ(ReadsAsView(bytes, 0), whole_ok) << depth << " groups";
    // Adds one when the verdict changes. As before starts out true, a refusal at the very first
    // depth would count as well.
    flips += whole_ok != before;
    before = whole_ok;
  }
  // Without this the test would also pass if every depth were accepted, and the limit would never
  // be tried.
  EXPECT_EQ(flips, 1) << "the range crosses the limit once";
}

// The view reads the fields the listing prints under the numbers of
// robot_tunnel.proto, and keeps the rest as the bytes sent.
TEST(RobotListReader, TheViewReadsTheSameFields) {
  robot_tunnel::Robot full = Robot('\x11');
  // The count of 1 checked below relies on the helper's robot having no services of its own.
  full.add_services()->set_name("robot-level");
  robot_tunnel::view::Robot view;
  ASSERT_TRUE(view.ParseFromString(full.SerializeAsString()));
  EXPECT_EQ(view.id().uuid(), full.id().uuid());
  ASSERT_EQ(view.services_size(), 1);
  // The view's element is the nested message's payload without its tag and length, which is just
  // what serializing that message alone gives.
  EXPECT_EQ(view.services(0), full.services(0).SerializeAsString());
  ASSERT_EQ(view.tunnels_size(), full.tunnels_size());
  for (int i = 0; i < full.tunnels_size(); ++i) {
    const auto& f = full.tunnels(i);
    const auto& v = view.tunnels(i);
    EXPECT_EQ(v.has_id(), f.has_id());
    EXPECT_EQ(v.id().uuid(), f.id().uuid());
    EXPECT_EQ(v.has_peer(), f.has_peer());
    // Compared in serialized form, which covers every field of the message at once.
    EXPECT_EQ(v.peer().SerializeAsString(), f.peer().SerializeAsString());
    EXPECT_EQ(v.createat().SerializeAsString(), f.createat().SerializeAsString());
    EXPECT_EQ(v.lastsend().SerializeAsString(), f.lastsend().SerializeAsString());
    EXPECT_EQ(v.lastrecv().SerializeAsString(), f.lastrecv().SerializeAsString());
    ASSERT_EQ(v.services_size(), f.services_size());
    for (int j = 0; j < f.services_size(); ++j) {
      EXPECT_EQ(v.services(j).name(), f.services(j).name());
      EXPECT_EQ(v.services(j).version(), f.services(j).version());
      // Relies on the helper giving each service one method and one stream.
      ASSERT_EQ(v.services(j).methods_size(), 1);
      EXPECT_EQ(v.services(j).methods(0), f.services(j).methods(0).SerializeAsString());
      ASSERT_EQ(v.services(j).streams_size(), 1);
      EXPECT_EQ(v.services(j).streams(0), f.services(j).streams(0).SerializeAsString());
    }
  }
}

// What reading an answer gives: the robots' ids in order, and the failure's
// text.
template <typename Robot>
std::pair<std::vector<std::string>, std::string> ReadAll(grpc::ByteBuffer& answer) {
  // Declared outside the try, so the robots handed out before a failure are still returned with
  // its message.
  std::vector<std::string> ids;
  try {
    // The template argument picks the overload: full robots with their method lists, or views.
    ReadRobots(answer, std::function<void(const Robot&)>(
                           [&](const Robot& r) { ids.push_back(r.id().uuid()); }));
  } catch (const base::Error& e) {
    return {ids, e.message()};
  }
  return {ids, ""};
}

const char kUndecodable[] =
    "rpc error: code = Unimplemented desc = No message returned for unary request";

// One answer, one verdict: read with or without its method lists, it either
// reads whole or fails with the same message, after the robots before the
// fault.
TEST(ReadRobots, EveryReadingOfAnAnswerGivesTheSameVerdict) {
  const std::string a = Entry(Robot('\x11'));
  robot_tunnel::Robot bad_method = Robot('\x21');
  bad_method.mutable_tunnels(0)->mutable_services(0)->mutable_methods(0)->set_name("Ping\xff");
  robot_tunnel::Robot bad_own_service = Robot('\x21');
  bad_own_service.add_services()->set_name("robot\xc0\xaf");
  robot_tunnel::Robot bad_service = Robot('\x21');
  bad_service.mutable_tunnels(0)->mutable_services(0)->set_name("bad\xff");
  robot_tunnel::view::Robot broken_method;
  ASSERT_TRUE(broken_method.ParseFromString(Robot('\x21').SerializeAsString()));
  // The stray end-group tag has to be planted through the view, since a real method message would
  // never serialize one.
  broken_method.mutable_tunnels(0)->mutable_services(0)->set_methods(0, Len(1, "a") + Tag(9, 4));
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: it reads whole
  };
  // Each answer opens with a good robot, so a failure can be seen to come after that robot was
  // delivered.
  const Case cases[] = {
      {"valid", a + Entry(Robot('\x21')), ""},
      {"invalid UTF-8 in a method name", a + Entry(bad_method), kUndecodable},
      {"invalid UTF-8 in a robot's own service name", a + Entry(bad_own_service), kUndecodable},
      {"invalid UTF-8 in a service name", a + Entry(bad_service), kUndecodable},
      {"broken framing in a method", a + Len(1, broken_method.SerializeAsString()), kUndecodable},
      {"broken framing between robots", a + Tag(1, 2) + Varint(100), kUndecodable},
      {"a zero byte after the robots", a + std::string(1, '\0'), kUndecodable},
  };
  for (const Case& c : cases) {
    for (bool methods : {false, true}) {
      // Built anew for each reading, because ReadRobots empties the buffer it is given.
      grpc::ByteBuffer answer = Answer(c.bytes);
      auto [ids, err] = methods ? ReadAll<robot_tunnel::Robot>(answer)
                                : ReadAll<robot_tunnel::view::Robot>(answer);
      EXPECT_EQ(err, c.error) << c.name << (methods ? " with methods" : "");
      // Stops the test before ids[0] would read an empty vector.
      ASSERT_FALSE(ids.empty()) << c.name;
      EXPECT_EQ(ids[0], std::string(16, '\x11')) << c.name;
      // The faulty robot itself is never handed out: its bytes are checked before fn is called, so
      // a failing case yields just the first id.
      EXPECT_EQ(ids.size(), c.error.empty() ? 2u : 1u) << c.name;
    }
  }
  // A default buffer is not valid, so reading fails before any robot. That differs from an answer
  // of zero bytes, which is a list without robots.
  grpc::ByteBuffer none;  // the call ended without an answer
  EXPECT_EQ(ReadAll<robot_tunnel::view::Robot>(none),
            std::make_pair(std::vector<std::string>(), std::string(kUndecodable)));
}

}  // namespace
}  // namespace cli::robot
