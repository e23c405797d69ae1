// Digests and encodings through OpenSSL: MD5 of a file or bytes, SHA-256,
// HMAC-SHA-256, hex and base64.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace robotlibs::util {

using Md5Sum = std::array<unsigned char, 16>;
using Sha256Sum = std::array<unsigned char, 32>;

Md5Sum Md5(std::string_view data);
Sha256Sum Sha256(std::string_view data);
Sha256Sum HmacSha256(std::string_view key, std::string_view data);

// Lowercase hexadecimal of the file's MD5; throws base::Error ("open ...",
// "read ...") when the file cannot be read. Reads in 1 MiB pieces.
std::string CalculateFileMD5(const std::string& path);
// The same for an open file, from its start; its position is left at the end.
// Throws base::Error with the seek or read error.
std::string CalculateFileMD5(int fd);

std::string Hex(const unsigned char* data, size_t n);
template <size_t N>
std::string Hex(const std::array<unsigned char, N>& a) {
  return Hex(a.data(), N);
}
// Base64 in the standard or the URL-safe alphabet, with padding or without
// (raw).
enum class Base64Form { kStd, kRawStd, kUrl, kRawUrl };
std::string Base64(std::string_view bytes, Base64Form form = Base64Form::kStd);
inline std::string Base64(const unsigned char* data, size_t n) {
  return Base64(std::string_view(reinterpret_cast<const char*>(data), n));
}
template <size_t N>
std::string Base64(const std::array<unsigned char, N>& a) {
  return Base64(a.data(), N);
}
// Raw standard base64 back to its bytes; refuses padding, any byte outside
// the alphabet and a length no encoding has.
std::optional<std::string> RawBase64Decode(std::string_view text);

}  // namespace robotlibs::util
