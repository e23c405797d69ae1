#include "robot-libs/trace/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace robotlibs::trace {
namespace {

TEST(Trace, SecretsInUrlsAreRedacted) {
  const struct {
    const char* url;
    const char* shown;
  } urls[] = {
      {"https://h/p", "https://h/p"},
      {"http://h/b/k?partNumber=1&uploadId=abc", "http://h/b/k?partNumber=1&uploadId=abc"},
      {"https://h/p?X-Amz-Signature=f00&X-Amz-Credential=AK%2F1&a=b",
       "https://h/p?X-Amz-Signature=[redacted]&X-Amz-Credential=[redacted]&a=b"},
      {"https://h/cb?code=s3cr3t&state=x&session_token=t", "https://h/cb?code=[redacted]&state=x&session_token=[redacted]"},
      {"https://h/p?flag&password=", "https://h/p?flag&password=[redacted]"},
      {"https://ops:S3cretPw@host/p?token=t", "https://ops:xxxxx@host/p?token=[redacted]"},
  };
  for (const auto& u : urls) EXPECT_EQ(RedactUrl(u.url), u.shown);
}

// A peer's text cannot start a line of its own nor end its token early.
TEST(Trace, LinesHoldNoControlByteAndPeerTextStaysQuoted) {
  std::ostringstream captured;
  {
    Scope scope(&captured);
    Line("grpc end /x status=13 message=" + Quoted("boom\n[api +0.000001s] grpc end /x status=0 message=\"FORGED\"\r\x1b[2J"));
    Line("raw\nsecond\x7f");
  }
  std::string out = captured.str();
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  for (char c : out) {
    if (c != '\n') {
      EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << out;
    }
  }
  EXPECT_NE(out.find("message=\"boom\\n[api +0.000001s] grpc end /x status=0 message=\\\"FORGED\\\"\\r\\x1b[2J\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("raw\\nsecond\\x7f\n"), std::string::npos) << out;
  EXPECT_EQ(Quoted(std::string(5000, 'a')).size(), 4096 + 2 + std::string("... (5000 bytes in all)").size());
}

// Off unless a scope turns it on; a scope inside another gives the outer
// one back when it ends.
TEST(Trace, ScopesNestAndTheTraceIsOffOutsideThem) {
  EXPECT_FALSE(Api());
  Line("nowhere");
  std::ostringstream outer, inner;
  {
    Scope a(&outer);
    Line("one");
    {
      Scope b(&inner);
      Line("two");
      Scope off(nullptr);
      EXPECT_FALSE(Api());
      Line("hidden");
    }
    EXPECT_TRUE(Api());
    Line("three");
  }
  EXPECT_FALSE(Api());
  Line("nowhere");
  auto lines = [](const std::string& s) {
    std::string words;
    for (size_t at = s.find("] "); at != std::string::npos; at = s.find("] ", at + 1)) {
      words += s.substr(at + 2, s.find('\n', at) - at - 2) + ";";
    }
    return words;
  };
  EXPECT_EQ(lines(outer.str()), "one;three;");
  EXPECT_EQ(lines(inner.str()), "two;");
}

TEST(Trace, LongTextIsCutSayingItsSize) {
  std::string s(5000, 'a');
  s.replace(4095, 3, "\xe4\xb8\xad");  // a character across the bound
  std::string cut = Cut(s);
  EXPECT_EQ(cut, std::string(4095, 'a') + "... (5000 bytes in all)");
  EXPECT_EQ(Cut("short"), "short");
}

}  // namespace
}  // namespace robotlibs::trace
