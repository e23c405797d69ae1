#include "robot-libs/utils/digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/error.h"

namespace robotlibs::util {
namespace {

TEST(Digest, KnownVectors) {
  EXPECT_EQ(Hex(Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(Sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231 test case 2.
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(Base64(Md5("")), "1B2M2Y8AsgTpgAmY7PhCfg==");
  const unsigned char two[] = {0xfb, 0xff};
  EXPECT_EQ(Base64(two, 2), "+/8=");
}

TEST(Digest, Base64FormsAndRawDecoding) {
  struct Case {
    std::string bytes;
    Base64Form form;
    std::string text;
  };
  const std::string odd("\xfb\xff\xfe\x3e", 4);
  const Case cases[] = {
      {odd, Base64Form::kStd, "+//+Pg=="},
      {odd, Base64Form::kRawStd, "+//+Pg"},
      {odd, Base64Form::kUrl, "-__-Pg=="},
      {odd, Base64Form::kRawUrl, "-__-Pg"},
      {"", Base64Form::kRawStd, ""},
      {"abc", Base64Form::kRawUrl, "YWJj"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64(c.bytes, c.form), c.text) << static_cast<int>(c.form);
    if (c.form == Base64Form::kRawStd) {
      EXPECT_EQ(RawBase64Decode(c.text), c.bytes) << c.text;
    }
  }
  // Padding, other alphabets, stray bytes and impossible lengths are refused.
  for (const char* bad : {"+//+Pg==", "-__-Pg", "YW Jj", "YWJjZ", "YW\nJj"}) {
    EXPECT_EQ(RawBase64Decode(bad), std::nullopt) << bad;
  }
}

TEST(Digest, FileMd5MatchesBytesAcrossReadPieces) {
  char path[] = "/tmp/qm-md5-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data(3 * (1 << 20) + 17, 'q');
  for (size_t i = 0; i < data.size(); i += 4099) data[i] = static_cast<char>(i);
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  EXPECT_EQ(CalculateFileMD5(path), Hex(Md5(data)));
  unlink(path);
  EXPECT_THROW(CalculateFileMD5(path), base::Error);
}

}  // namespace
}  // namespace robotlibs::util
