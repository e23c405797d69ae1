#include "robot-libs/trace/trace.h"

#include <gtest/gtest.h>

#include "cli/trace_grpc.h"
#include "meta_backend/meta_backend.pb.h"

namespace robotlibs::trace {
namespace {

TEST(Trace, SecretsInUrlsAndMessagesAreRedacted) {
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
  };
  for (const auto& u : urls) EXPECT_EQ(RedactUrl(u.url), u.shown);

  meta_backend::GetObjResponse r;
  r.mutable_s3token()->set_ak("AKIDEXAMPLE");
  r.mutable_s3token()->set_sk("wJalrXUtnFEMI");
  r.mutable_s3token()->set_endpoint("127.0.0.1:9000");
  r.mutable_content()->set_description("nightly \x1b run");
  std::string text = cli::TraceText(r);
  EXPECT_EQ(text.find("AKIDEXAMPLE"), std::string::npos) << text;
  EXPECT_EQ(text.find("wJalrXUtnFEMI"), std::string::npos) << text;
  EXPECT_NE(text.find("ak: \"[redacted]\""), std::string::npos) << text;
  EXPECT_NE(text.find("endpoint: \"127.0.0.1:9000\""), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  // Map values are messages too: the storage servers' keys go as well.
  meta_backend::ListS3ServersResponse servers;
  (*servers.mutable_s3servers())["S3"].set_sk("wJalrXUtnFEMI");
  EXPECT_EQ(cli::TraceText(servers).find("wJalrXUtnFEMI"), std::string::npos);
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
