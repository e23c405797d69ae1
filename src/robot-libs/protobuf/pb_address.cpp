#include "robot-libs/protobuf/pb_address.h"

#include <charconv>
#include <cstdint>

namespace robotlibs {

namespace {

// Digits by hand: a fleet listing prints tens of thousands of addresses.
std::string Dotted(const unsigned char* b) {
  std::string out;
  char digits[4];
  for (int i = 0; i < 4; ++i) {
    if (i) out += '.';
    out.append(digits, std::to_chars(digits, digits + sizeof digits, unsigned{b[i]}).ptr);
  }
  return out;
}

bool IsV4Mapped(const unsigned char* b) {
  for (int i = 0; i < 10; ++i) {
    if (b[i] != 0) return false;
  }
  return b[10] == 0xff && b[11] == 0xff;
}

// RFC 5952: groups in lowercase hex without leading zeros; the longest run of
// two or more zero groups (the first of equal runs) becomes "::". glibc's
// inet_ntop would write ::a.b.c.d for addresses with 96 leading zero bits,
// which this form does not.
std::string V6(const unsigned char* b) {
  uint16_t g[8];
  for (int i = 0; i < 8; ++i) g[i] = static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]);
  int best = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > bestLen && j - i >= 2) best = i, bestLen = j - i;
    i = j;
  }
  std::string out;
  char buf[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      i += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out.append(buf, std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(g[i]), 16).ptr);
  }
  return out;
}

}  // namespace

std::string IpText(std::string_view ip) {
  auto b = reinterpret_cast<const unsigned char*>(ip.data());
  if (ip.empty()) return "";
  if (ip.size() == 4) return Dotted(b);
  if (ip.size() == 16) return IsV4Mapped(b) ? Dotted(b + 12) : V6(b);
  std::string out = "?";
  static const char kHex[] = "0123456789abcdef";
  for (unsigned char c : ip) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string PeerAddressText(const utils::PeerAddress* peer) {
  if (peer == nullptr) return "<nil>";
  std::string host;
  const utils::Address& addr = peer->address();
  if (addr.has_v4()) {
    host = IpText(addr.v4().ip());
  } else if (addr.has_v6()) {
    host = IpText(addr.v6().ip());
    if (!addr.v6().zone().empty()) host += "%" + addr.v6().zone();
  }
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  char port[16];
  host += ':';
  host.append(port, std::to_chars(port, port + sizeof port, peer->port()).ptr);
  return host;
}

}  // namespace robotlibs
