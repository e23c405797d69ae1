// 16-byte identifiers: the text forms users type and read, and random
// version-4 generation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace robotlibs {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  // 36-character lowercase 8-4-4-4-12 form.
  std::string String() const;
  bool IsNil() const;
  bool operator==(const Uuid& o) const { return bytes == o.bytes; }
  bool operator!=(const Uuid& o) const { return bytes != o.bytes; }
  bool operator<(const Uuid& o) const { return bytes < o.bytes; }

  static Uuid Nil() { return {}; }
  static Uuid Max();
};

// Accepts the 36-character form (either case), "urn:uuid:" + that, the braced
// 38-character form and 32 bare hex digits. On failure err holds the parser's
// message ("invalid UUID length: 37", "invalid urn prefix: \"...\"",
// "invalid UUID format").
std::optional<Uuid> ParseUuid(std::string_view text, std::string& err);

// Parse, throwing base::Error "uuid: Parse(<text>): <reason>".
Uuid MustParseUuid(std::string_view text);

// Parse, throwing base::Error with the bare parser message.
Uuid ParseUuidOrThrow(std::string_view text);

// A random version-4 UUID from the system's secure random source.
Uuid NewRandomUuid();

}  // namespace robotlibs
