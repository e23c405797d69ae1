/*
 * Turns 16-byte identifiers into text and back, and makes random ones. The accepted text forms are
 * first reduced to the 36-character layout, except bare hex, which is decoded directly. Both
 * throwing parsers run the same parser and differ only in the message they throw.
 */
#include "robot-libs/protobuf/uuid.h"

#include <sys/random.h>

#include <cerrno>

#include "base/error.h"
#include "base/gofmt.h"

namespace robotlibs {

namespace {

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Joins two hex digits, the high one first: '7' and 'f' give 7 * 16 + 15 = 127. When either is not
// a hex digit, out is left as it was.
bool HexByte(char hi, char lo, uint8_t& out) {
  int h = HexVal(hi), l = HexVal(lo);
  if (h < 0 || l < 0) return false;
  out = static_cast<uint8_t>(h << 4 | l);
  return true;
}

}  // namespace

std::string Uuid::String() const {
  static const char kHex[] = "0123456789abcdef";
  char text[36];
  char* p = text;
  for (size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 split the 32 digits into 8-4-4-4-12 and fill the 36
    // characters exactly, with no terminator.
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = kHex[bytes[i] >> 4];
    *p++ = kHex[bytes[i] & 0xF];
  }
  return std::string(text, sizeof text);
}

bool Uuid::IsNil() const { return *this == Uuid{}; }

Uuid Uuid::Max() {
  Uuid u;
  u.bytes.fill(0xFF);
  return u;
}

std::optional<Uuid> ParseUuid(std::string_view s, std::string& err) {
  Uuid u;
  switch (s.size()) {
    case 36:
      break;
    case 45: {
      if (base::LowerAscii(s.substr(0, 9)) != "urn:uuid:") {
        err = "invalid urn prefix: " + base::Quote(s.substr(0, 9));
        return std::nullopt;
      }
      s.remove_prefix(9);
      break;
    }
    case 38:
      s = s.substr(1, 36);
      break;
    case 32:
      for (size_t i = 0; i < 16; ++i) {
        if (!HexByte(s[2 * i], s[2 * i + 1], u.bytes[i])) {
          err = "invalid UUID format";
          return std::nullopt;
        }
      }
      return u;
    default:
      err = "invalid UUID length: " + std::to_string(s.size());
      return std::nullopt;
  }
  // Here s has 36 characters in each remaining case, so the fixed indexes below stay in range.
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') {
    err = "invalid UUID format";
    return std::nullopt;
  }
  // Where each byte's first digit stands, stepping over the hyphens: byte 3 is at 6, byte 4 at 9
  // because 8 is a hyphen.
  static const int kPos[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 16; ++i) {
    if (!HexByte(s[kPos[i]], s[kPos[i] + 1], u.bytes[i])) {
      err = "invalid UUID format";
      return std::nullopt;
    }
  }
  return u;
}

Uuid MustParseUuid(std::string_view text) {
  std::string err;
  auto u = ParseUuid(text, err);
  if (!u) throw base::Error("uuid: Parse(" + std::string(text) + "): " + err);
  return *u;
}

Uuid ParseUuidOrThrow(std::string_view text) {
  std::string err;
  auto u = ParseUuid(text, err);
  if (!u) throw base::Error(err);
  return *u;
}

Uuid NewRandomUuid() {
  Uuid u;
  size_t got = 0;
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from what it has.
  while (got < u.bytes.size()) {
    ssize_t n = getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw base::Error("crypto/rand: " + base::ErrnoText(errno));
    }
    got += static_cast<size_t>(n);
  }
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 the variant,
  // binary 10: 0xAB turns into 0x4B, and 0xFF into 0xBF. The other 122 bits stay random.
  u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

}  // namespace robotlibs
