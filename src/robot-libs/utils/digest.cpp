#include "robot-libs/utils/digest.h"

#include <fcntl.h>
#include <unistd.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/gofmt.h"
#include "robot-libs/utils/fd.h"

namespace robotlibs::util {

namespace {

using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

template <typename Sum>
Sum Digest(const EVP_MD* md, std::string_view data) {
  Sum out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
  return out;
}

}  // namespace

Md5Sum Md5(std::string_view data) { return Digest<Md5Sum>(EVP_md5(), data); }
Sha256Sum Sha256(std::string_view data) { return Digest<Sha256Sum>(EVP_sha256(), data); }

Sha256Sum HmacSha256(std::string_view key, std::string_view data) {
  Sha256Sum out{};
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &n);
  return out;
}

std::string CalculateFileMD5(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw base::Error(base::PathErrorText("open", path, errno));
  return CalculateFileMD5(fd.get());
}

std::string CalculateFileMD5(int fd) {
  if (::lseek(fd, 0, SEEK_SET) < 0) throw base::Error("seek: " + base::ErrnoText(errno));
  MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw base::Error("read: " + base::ErrnoText(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  Md5Sum out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), out.data(), &len);
  return Hex(out);
}

std::string Hex(const unsigned char* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = digits[data[i] >> 4];
    s[2 * i + 1] = digits[data[i] & 15];
  }
  return s;
}

std::string Base64(std::string_view bytes, Base64Form form) {
  std::string s(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
  s.resize(static_cast<size_t>(len));
  if (form == Base64Form::kRawStd || form == Base64Form::kRawUrl) {
    while (!s.empty() && s.back() == '=') s.pop_back();
  }
  if (form == Base64Form::kUrl || form == Base64Form::kRawUrl) {
    for (char& c : s) {
      if (c == '+') c = '-';
      if (c == '/') c = '_';
    }
  }
  return s;
}

std::optional<std::string> RawBase64Decode(std::string_view text) {
  for (char c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return std::nullopt;
  }
  if (text.size() % 4 == 1) return std::nullopt;
  size_t pad = (4 - text.size() % 4) % 4;
  std::string padded = std::string(text) + std::string(pad, '=');
  std::string out(padded.size() / 4 * 3 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(padded.data()),
                          static_cast<int>(padded.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace robotlibs::util
