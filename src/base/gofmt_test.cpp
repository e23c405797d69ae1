#include "base/gofmt.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Quote, EscapesLikeGo) {
  EXPECT_EQ(Quote("nosuch"), "\"nosuch\"");
  EXPECT_EQ(Quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(Quote("tab\there\n"), "\"tab\\there\\n\"");
  EXPECT_EQ(Quote(std::string("\x01\x7f", 2)), "\"\\x01\\x7f\"");
  EXPECT_EQ(Quote("环境"), "\"环境\"");
  EXPECT_EQ(Quote("\xff"), "\"\\xff\"");
  EXPECT_EQ(Quote("\u200b"), "\"\\u200b\"");
  EXPECT_EQ(QuoteRune('x'), "'x'");
  EXPECT_EQ(QuoteRune('\''), "'\\''");
}

TEST(FormatDuration, GoText) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(FormatDuration(nanoseconds(0)), "0s");
  EXPECT_EQ(FormatDuration(nanoseconds(999)), "999ns");
  EXPECT_EQ(FormatDuration(nanoseconds(1500)), "1.5µs");
  EXPECT_EQ(FormatDuration(nanoseconds(1234567)), "1.234567ms");
  EXPECT_EQ(FormatDuration(nanoseconds(2500000000LL)), "2.5s");
  EXPECT_EQ(FormatDuration(nanoseconds(90250000000LL)), "1m30.25s");
  EXPECT_EQ(FormatDuration(nanoseconds(3600000000000LL)), "1h0m0s");
  EXPECT_EQ(FormatDuration(nanoseconds(-1500000)), "-1.5ms");
}

TEST(RuneCount, CountsCodePoints) {
  EXPECT_EQ(RuneCount("abc"), 3u);
  EXPECT_EQ(RuneCount("分区1"), 3u);
  EXPECT_EQ(RuneCount("\xff\xfe"), 2u);
}

TEST(ErrnoText, LowerCaseLikeGo) {
  EXPECT_EQ(PathErrorText("open", "/x", ENOENT), "open /x: no such file or directory");
}

TEST(EqualFoldAscii, FoldsTheCaseOfAsciiLettersOnly) {
  struct Case {
    const char *a, *b;
    bool equal;
  } cases[] = {
      {"ABCdef-09", "abcDEF-09", true}, {"", "", true},       {"abc", "abcd", false},
      {"a[", "A{", false},              {"É", "é", false},    {"ab\xff", "AB\xff", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFoldAscii(c.a, c.b), c.equal) << c.a << " " << c.b;
}

// Only A-Z and a-z change: the neighbours of the letters, bytes of UTF-8
// sequences and bytes a locale would fold stay as they are.
TEST(LowerAscii, ChangesTheCaseOfAsciiLettersOnly) {
  EXPECT_EQ(LowerAscii("URN:UUID:@[`{-Éé\xc0\xff"), "urn:uuid:@[`{-Éé\xc0\xff");
  EXPECT_EQ(UpperAscii("urn:uuid:@[`{-Éé\xe0\xff"), "URN:UUID:@[`{-Éé\xe0\xff");
  EXPECT_EQ(LowerAscii(""), "");
}

TEST(RedactedUrl, HidesThePasswordOfTheUserPartOnly) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://ops:S3cretPw@host", "https://ops:xxxxx@host"},
      {"https://ops:S3cretPw@host:8443/p?q=a@b", "https://ops:xxxxx@host:8443/p?q=a@b"},
      {"https://ops:p@ss:w@host/x", "https://ops:xxxxx@host/x"},  // '@' in the password
      {"http://ops:@host", "http://ops:xxxxx@host"},
      {"https://ops@host/p", "https://ops@host/p"},                // no password
      {"https://host/p?user=a:b@c", "https://host/p?user=a:b@c"},  // '@' past the authority
      {"host:9000", "host:9000"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::RedactedUrl(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace base
