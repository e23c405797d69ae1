/*
 * Checks the text form of peer addresses against fixed strings. The helpers turn readable
 * addresses into raw bytes with the system's inet_pton and pack them into messages, so the input
 * does not depend on the code under test. One test covers whole peers with port, zone and
 * brackets, the other the compressed IPv6 form alone.
 */
#include "robot-libs/protobuf/pb_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace robotlibs {
namespace {

// The explicit length keeps the zero bytes; built as a C string, "::1" would end at its first
// byte.
std::string V6Bytes(const char* text) {
  unsigned char b[16];
  EXPECT_EQ(inet_pton(AF_INET6, text, b), 1) << text;
  return std::string(reinterpret_cast<char*>(b), 16);
}

std::string V4Bytes(const char* text) {
  unsigned char b[4];
  EXPECT_EQ(inet_pton(AF_INET, text, b), 1) << text;
  return std::string(reinterpret_cast<char*>(b), 4);
}

// Puts the bytes in the v4 field whatever their length, which lets the cases below store 0, 5 or
// 16 bytes there.
utils::PeerAddress V4Peer(const std::string& ip, uint32_t port) {
  utils::PeerAddress p;
  p.mutable_address()->mutable_v4()->set_ip(ip);
  p.set_port(port);
  return p;
}

utils::PeerAddress V6Peer(const std::string& ip, const std::string& zone, uint32_t port) {
  utils::PeerAddress p;
  p.mutable_address()->mutable_v6()->set_ip(ip);
  p.mutable_address()->mutable_v6()->set_zone(zone);
  p.set_port(port);
  return p;
}

TEST(PbAddress, PeerText) {
  struct Case {
    const char* name;
    utils::PeerAddress peer;
    const char* want;
  };
  // Brackets follow from a ':' in the host, so the v4-mapped peer has none though it sits in the
  // v6 field, and "::1" gets them though it sits in the v4 field.
  const Case cases[] = {
      {"v4", V4Peer(V4Bytes("10.0.0.1"), 80), "10.0.0.1:80"},
      {"v4 max port", V4Peer(V4Bytes("255.255.255.255"), 65535), "255.255.255.255:65535"},
      {"v6", V6Peer(V6Bytes("2001:db8::1"), "", 443), "[2001:db8::1]:443"},
      {"v6 zone", V6Peer(V6Bytes("fe80::1"), "eth0", 22), "[fe80::1%eth0]:22"},
      {"v4-mapped", V6Peer(V6Bytes("::ffff:192.0.2.1"), "", 8080), "192.0.2.1:8080"},
      {"empty v4", V4Peer("", 5), ":5"},
      {"empty v6", V6Peer("", "", 6), ":6"},
      {"odd length", V4Peer(std::string("\x01\x02\x03\x04\xab", 5), 7), "?01020304ab:7"},
      {"length decides, not form", V4Peer(V6Bytes("::1"), 1), "[::1]:1"},
      {"no address",
       [] {
         // Leaves the address untouched, so neither form is set; the empty v4 and v6 cases do set
         // a form, but with no bytes.
         utils::PeerAddress p;
         p.set_port(9);
         return p;
       }(),
       ":9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PeerAddressText(&c.peer), c.want) << c.name;
  }
  EXPECT_EQ(PeerAddressText(nullptr), "<nil>");
}

TEST(PbAddress, Ipv6CompressedForm) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"2001:db8::", "2001:db8::"},
      {"2001:DB8::ABCD", "2001:db8::abcd"},
      {"2001:0db8:0000:0001:0001:0001:0001:0001", "2001:db8:0:1:1:1:1:1"},  // lone zero stays
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},                              // longest run wins
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},                        // first of equals
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      // Leading-zero-96-bit addresses stay hex (no ::a.b.c.d form).
      {"::2", "::2"},
      {"::102:304", "::102:304"},
      {"::ffff:0:0", "0.0.0.0"},  // mapped
      {"::fffe:102:304", "::fffe:102:304"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IpText(V6Bytes(c.in)), c.want) << c.in;
  }
}

}  // namespace
}  // namespace robotlibs
