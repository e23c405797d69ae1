#include "robot-libs/utils/http_client.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/error.h"
#include "robot-libs/trace/trace.h"
#include "testing/canned_http.h"

namespace robotlibs::util {
namespace {

using testing_support::CannedHttp;
using testing_support::HttpAnswer;

// A body kept in memory may be as long as the bound, not a byte longer.
TEST(HttpClient, AnAnswerExactlyAtTheBoundIsKeptOneByteMoreFails) {
  const struct {
    size_t length;
    bool kept;
  } cases[] = {{99, true}, {100, true}, {101, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string body(c.length, 'b');
    CannedHttp server(HttpAnswer("200 OK", body));
    HttpRequest req;
    req.url = server.endpoint() + "/doc";
    req.max_body = 100;
    try {
      HttpResponse resp = HttpClient().Do(req);
      EXPECT_TRUE(c.kept);
      EXPECT_EQ(resp.body, body);
    } catch (const base::Error& e) {
      EXPECT_FALSE(c.kept) << e.message();
      EXPECT_TRUE(e.Is(kAnswerTooLarge)) << e.message();
      EXPECT_NE(e.message().find("longer than 100 bytes"), std::string::npos) << e.message();
    }
  }
}

// A ranged read that a 200 answers (the whole object) keeps only the start
// of that body, for an error message: never the object in memory.
TEST(HttpClient, ABodyNotForTheSinkIsKeptOnlyUpToTheErrorBound) {
  const size_t bound = 1 << 20;  // HttpOptions::max_error_body
  std::string object(bound + 4096, 'o');
  object[bound] = 'X';
  CannedHttp server(HttpAnswer("200 OK", object));
  HttpRequest req;
  req.url = server.endpoint() + "/bucket/key";
  req.headers = {"Range: bytes=0-9"};
  req.sink_status = 206;
  int64_t sunk = 0;
  req.sink = [&](const char*, size_t n) {
    sunk += static_cast<int64_t>(n);
    return true;
  };
  HttpResponse resp = HttpClient().Do(req);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(sunk, 0);
  EXPECT_EQ(resp.sunk, 0);
  EXPECT_EQ(resp.body.size(), bound);
  EXPECT_EQ(resp.body.find('X'), std::string::npos);
}

// The trace goes where its scope says, only while the scope lasts, with the
// signature of a presigned address redacted.
TEST(HttpClient, ARequestIsTracedIntoTheScopesStreamOnly) {
  std::ostringstream traced;
  CannedHttp server(HttpAnswer("200 OK", "ok"));
  HttpRequest req;
  req.url = server.endpoint() + "/b/k?X-Amz-Signature=f00d&partNumber=2";
  {
    robotlibs::trace::Scope scope(&traced);
    EXPECT_EQ(HttpClient().Do(req).body, "ok");
  }
  std::string out = traced.str();
  EXPECT_NE(out.find("http start GET " + server.endpoint() +
                     "/b/k?X-Amz-Signature=[redacted]&partNumber=2 sending=0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("] http end GET "), std::string::npos) << out;
  EXPECT_NE(out.find(" status=200 "), std::string::npos) << out;
  EXPECT_EQ(out.find("f00d"), std::string::npos) << out;

  CannedHttp again(HttpAnswer("200 OK", "ok"));
  req.url = again.endpoint() + "/b/k";
  EXPECT_FALSE(robotlibs::trace::Api());
  HttpClient().Do(req);
  EXPECT_EQ(traced.str(), out);
}

}  // namespace
}  // namespace robotlibs::util
