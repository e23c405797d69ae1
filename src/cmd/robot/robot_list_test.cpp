#include "cmd/robot/robot_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "robot_tunnel/robot_list_view.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"
#include "testing/scoped_tz.h"

namespace cmd::robot {
namespace {

// Wire pieces written by hand, for encodings a well-behaved server never sends.
std::string Varint(uint64_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out += static_cast<char>(v | 0x80);
  out += static_cast<char>(v);
  return out;
}
std::string Tag(int field, int wire_type) {
  return Varint(static_cast<uint64_t>(field) << 3 | wire_type);
}
std::string Len(int field, const std::string& bytes) {
  return Tag(field, 2) + Varint(bytes.size()) + bytes;
}
std::string VarintField(int field, uint64_t v) { return Tag(field, 0) + Varint(v); }

std::string Id(char fill, size_t n = 16) {
  utils::UUID id;
  id.set_uuid(std::string(n, fill));
  return id.SerializeAsString();
}

robot_tunnel::Robot Robot(char fill, const std::string& service = "robot_ping.RobotPingService") {
  robot_tunnel::Robot r;
  r.mutable_id()->set_uuid(std::string(16, fill));
  auto* t = r.add_tunnels();
  t->mutable_id()->set_uuid(std::string(16, static_cast<char>(fill + 1)));
  auto* peer = t->mutable_peer();
  peer->mutable_address()->mutable_v4()->set_ip(std::string("\x0a\x00\x00\x01", 4));
  peer->set_port(40000);
  t->mutable_createat()->set_seconds(1765432100);
  t->mutable_lastrecv()->set_seconds(1765432102);
  t->mutable_lastsend()->set_seconds(1765432101);
  t->mutable_lastsend()->set_nanos(500000000);
  auto* s = t->add_services();
  s->set_name(service);
  s->set_version("1.0.0");
  auto* m = s->add_methods();
  m->set_name(service + "/Ping");
  m->set_input("robot_ping.PingRequest");
  m->set_output("robot_ping.PingResponse");
  auto* st = s->add_streams();
  st->set_name(service + "/Watch");
  st->set_serverstreams(true);
  st->set_input("google.protobuf.Empty");
  st->set_output("robot_ping.PingResponse");
  auto* bare = r.add_tunnels();  // no peer, no times, no services
  bare->mutable_id()->set_uuid(std::string(16, static_cast<char>(fill + 2)));
  return r;
}

std::string Entry(const robot_tunnel::Robot& r) { return Len(1, r.SerializeAsString()); }

// The bytes as slices of at most `size` bytes (0: one slice).
std::vector<grpc::Slice> Slices(const std::string& bytes, size_t size) {
  std::vector<grpc::Slice> out;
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
    for (size_t slice : {0, 1, 5}) {
      SliceStream stream(Slices(c.bytes, slice));
      RobotListReader reader(&stream);
      robot_tunnel::Robot robot;
      std::vector<std::string> read;
      while (reader.Next(&robot)) read.push_back(robot.SerializeAsString());
      EXPECT_EQ(reader.ok(), whole_ok) << c.name << ", slices of " << slice;
      EXPECT_EQ(ReadsAsView(c.bytes, slice), whole_ok) << c.name << ", view, slices of " << slice;
      if (!whole_ok) continue;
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
      std::string bytes = good + Entry(r);
      robot_tunnel::ListRobotsResponse whole;
      bool whole_ok = whole.ParseFromString(bytes);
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
    view.mutable_tunnels(0)->mutable_services(0)->set_methods(0, entry);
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
  for (int depth = 90; depth <= 100; ++depth) {
    std::string groups;
    for (int i = 0; i < depth; ++i) groups += Tag(9, 3);
    for (int i = 0; i < depth; ++i) groups += Tag(9, 4);
    robot_tunnel::view::Robot view;
    ASSERT_TRUE(view.ParseFromString(Robot('\x21').SerializeAsString()));
    view.mutable_tunnels(0)->mutable_services(0)->set_methods(0, Len(1, "a") + groups);
    std::string bytes = Len(1, view.SerializeAsString());
    robot_tunnel::ListRobotsResponse whole;
    bool whole_ok = whole.ParseFromString(bytes);
    EXPECT_EQ(ReadsAsView(bytes, 0), whole_ok) << depth << " groups";
    flips += whole_ok != before;
    before = whole_ok;
  }
  EXPECT_EQ(flips, 1) << "the range crosses the limit once";
}

// The view reads the fields the listing prints under the numbers of
// robot_tunnel.proto, and keeps the rest as the bytes sent.
TEST(RobotListReader, TheViewReadsTheSameFields) {
  robot_tunnel::Robot full = Robot('\x11');
  full.add_services()->set_name("robot-level");
  robot_tunnel::view::Robot view;
  ASSERT_TRUE(view.ParseFromString(full.SerializeAsString()));
  EXPECT_EQ(view.id().uuid(), full.id().uuid());
  ASSERT_EQ(view.services_size(), 1);
  EXPECT_EQ(view.services(0), full.services(0).SerializeAsString());
  ASSERT_EQ(view.tunnels_size(), full.tunnels_size());
  for (int i = 0; i < full.tunnels_size(); ++i) {
    const auto& f = full.tunnels(i);
    const auto& v = view.tunnels(i);
    EXPECT_EQ(v.has_id(), f.has_id());
    EXPECT_EQ(v.id().uuid(), f.id().uuid());
    EXPECT_EQ(v.has_peer(), f.has_peer());
    EXPECT_EQ(v.peer().SerializeAsString(), f.peer().SerializeAsString());
    EXPECT_EQ(v.createat().SerializeAsString(), f.createat().SerializeAsString());
    EXPECT_EQ(v.lastsend().SerializeAsString(), f.lastsend().SerializeAsString());
    EXPECT_EQ(v.lastrecv().SerializeAsString(), f.lastrecv().SerializeAsString());
    ASSERT_EQ(v.services_size(), f.services_size());
    for (int j = 0; j < f.services_size(); ++j) {
      EXPECT_EQ(v.services(j).name(), f.services(j).name());
      EXPECT_EQ(v.services(j).version(), f.services(j).version());
      ASSERT_EQ(v.services(j).methods_size(), 1);
      EXPECT_EQ(v.services(j).methods(0), f.services(j).methods(0).SerializeAsString());
      ASSERT_EQ(v.services(j).streams_size(), 1);
      EXPECT_EQ(v.services(j).streams(0), f.services(j).streams(0).SerializeAsString());
    }
  }
}

class PrintRobotListTest : public ::testing::Test {
 protected:
  // The listing of an answer: what was printed, and the failure's text.
  std::pair<std::string, std::string> List(const std::string& bytes, RobotsOptions o = {}) {
    grpc::ByteBuffer answer = Answer(bytes);
    return List(answer, o);
  }
  std::pair<std::string, std::string> List(grpc::ByteBuffer& answer, RobotsOptions o) {
    std::ostringstream out;
    try {
      PrintRobotList(answer, names_, o, out);
    } catch (const base::Error& e) {
      return {out.str(), e.message()};
    }
    return {out.str(), ""};
  }

  testing_support::ScopedTz tz_{"UTC0"};
  RobotNames names_{{"11111111-1111-1111-1111-111111111111", "lobby-01"}};
};

const char kRobotA[] =
    "Robot[lobby-01][11111111-1111-1111-1111-111111111111]:\n"
    "\tTunnel[12121212-1212-1212-1212-121212121212] 10.0.0.1:40000 [Create: 2025-12-11 05:48:20 "
    "+0000 UTC R@2025-12-11 05:48:22 +0000 UTC,W@2025-12-11 05:48:21.5 +0000 UTC]:\n"
    "\t\tService robot_ping.RobotPingService (Ver=1.0.0):\n"
    "\tTunnel[13131313-1313-1313-1313-131313131313] <nil> [Create: 1970-01-01 00:00:00 +0000 UTC "
    "R@1970-01-01 00:00:00 +0000 UTC,W@1970-01-01 00:00:00 +0000 UTC]:\n";
const char kMethodsA[] =
    "\t\t\t/Ping(robot_ping.PingRequest) robot_ping.PingResponse\n"
    "\t\t\t/Watch(google.protobuf.Empty) robot_ping.PingResponse[S]\n\n";
const char kUndecodable[] =
    "rpc error: code = Unimplemented desc = No message returned for unary request";

TEST_F(PrintRobotListTest, PrintsEachRobotWithItsTunnelsAndServices) {
  std::string b = "Robot[][21212121-2121-2121-2121-212121212121]:\n";
  std::string answer = Entry(Robot('\x11')) + Entry(Robot('\x21'));
  auto [out, err] = List(answer);
  EXPECT_EQ(err, "");
  ASSERT_EQ(out.substr(0, sizeof kRobotA - 1), kRobotA);
  EXPECT_EQ(out.substr(sizeof kRobotA - 1, b.size()), b);

  RobotsOptions simple{true, true};
  EXPECT_EQ(
      List(answer, simple),
      std::make_pair(std::string("Robot[lobby-01][11111111-1111-1111-1111-111111111111]:\n") + b,
                     std::string()));

  // With methods, the same lines and each service's methods and streams.
  RobotsOptions methods{false, true};
  std::string with_methods = kRobotA;
  with_methods.insert(with_methods.find("\tTunnel[1313"), kMethodsA);
  auto [all, all_err] = List(answer, methods);
  EXPECT_EQ(all_err, "");
  EXPECT_EQ(all.substr(0, with_methods.size()), with_methods);
}

TEST_F(PrintRobotListTest, AnAnswerThatDoesNotDecodePrintsNothing) {
  const std::string a = Entry(Robot('\x11'));
  const std::string cases[] = {
      a + std::string(1, '\0'),
      a + Entry(Robot('\x21', "bad\xff")),
      // Decoding stops at nothing: an id that is not a UUID comes first.
      Len(1, Len(1, Id('\x31', 3))) + a + Tag(1, 2) + Varint(100),
  };
  for (const auto& bytes : cases) {
    for (bool methods : {false, true}) {
      EXPECT_EQ(List(bytes, {false, methods}),
                std::make_pair(std::string(), std::string(kUndecodable)));
    }
  }
  grpc::ByteBuffer none;  // the call ended without an answer
  EXPECT_EQ(List(none, {}), std::make_pair(std::string(), std::string(kUndecodable)));
}

TEST_F(PrintRobotListTest, AnIdThatIsNotAUuidFailsAfterTheLinesBeforeIt) {
  robot_tunnel::Robot bad_tunnel = Robot('\x21');
  bad_tunnel.mutable_tunnels(1)->mutable_id()->set_uuid("abc");
  robot_tunnel::Robot no_id = Robot('\x21');
  no_id.clear_id();
  struct Case {
    robot_tunnel::Robot second;
    std::string error;
  };
  const Case cases[] = {
      {bad_tunnel, "invalid UUID (got 3 bytes)"},
      {no_id, "pbUuid is nil"},
  };
  for (const auto& c : cases) {
    auto [out, err] = List(Entry(Robot('\x11')) + Entry(c.second) + Entry(Robot('\x31')));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(out.rfind(kRobotA, 0), 0u) << out;
    EXPECT_EQ(out.find("Robot[][31313131"), std::string::npos)
        << "nothing after the failure: " << out;
  }
  // The bad tunnel's robot line and the tunnel before it are printed.
  auto [out, err] = List(Entry(Robot('\x11')) + Entry(bad_tunnel));
  EXPECT_EQ(out.substr(sizeof kRobotA - 1)
                .rfind("Robot[][21212121-2121-2121-2121-212121212121]:\n\tTunnel[2222", 0),
            0u)
      << out;
  EXPECT_EQ(out.find("\tTunnel[2323"), std::string::npos) << out;
}

// One answer, one verdict: with or without its method lists printed, the
// listing either prints or fails with the same message.
TEST_F(PrintRobotListTest, EveryListingOfAnAnswerGivesTheSameVerdict) {
  const std::string a = Entry(Robot('\x11'));
  robot_tunnel::Robot bad_method = Robot('\x21');
  bad_method.mutable_tunnels(0)->mutable_services(0)->mutable_methods(0)->set_name("Ping\xff");
  robot_tunnel::Robot bad_own_service = Robot('\x21');
  bad_own_service.add_services()->set_name("robot\xc0\xaf");
  robot_tunnel::Robot bad_service = Robot('\x21');
  bad_service.mutable_tunnels(0)->mutable_services(0)->set_name("bad\xff");
  robot_tunnel::view::Robot broken_method;
  ASSERT_TRUE(broken_method.ParseFromString(Robot('\x21').SerializeAsString()));
  broken_method.mutable_tunnels(0)->mutable_services(0)->set_methods(0, Len(1, "a") + Tag(9, 4));
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: it lists
  };
  const Case cases[] = {
      {"valid", a + Entry(Robot('\x21')), ""},
      {"invalid UTF-8 in a method name", a + Entry(bad_method), kUndecodable},
      {"invalid UTF-8 in a robot's own service name", a + Entry(bad_own_service), kUndecodable},
      {"invalid UTF-8 in a service name", a + Entry(bad_service), kUndecodable},
      {"broken framing in a method", a + Len(1, broken_method.SerializeAsString()), kUndecodable},
      {"broken framing between robots", a + Tag(1, 2) + Varint(100), kUndecodable},
  };
  const RobotsOptions listings[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    for (const RobotsOptions& o : listings) {
      auto [out, err] = List(c.bytes, o);
      std::string listing = std::string(o.simple ? " --simple" : "") +
                            (o.print_methods ? " --print-methods" : "");
      EXPECT_EQ(err, c.error) << c.name << ":" << listing;
      EXPECT_EQ(out.empty(), !c.error.empty()) << c.name << ":" << listing;
    }
  }
}

}  // namespace
}  // namespace cmd::robot
