// The request trace (QUILLMERE_DEBUG=api): a start and an end line per
// request of every transport, on standard error, without a secret, and
// standard output as it is without it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "sandbox.h"

namespace {

using nlohmann::json;

// The trace lines of a run's standard error.
std::vector<std::string> TraceLines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[api +", 0) == 0) out.push_back(line);
  }
  return out;
}

class Trace : public e2e::SandboxTest {
 protected:
  Trace() {
    home_.Write("run/.keep", "");
    chmod((home_.path() + "/run").c_str(), 0700);
    env_vars_["XDG_RUNTIME_DIR"] = home_.path() + "/run";
  }
  e2e::Result Traced(const std::vector<std::string>& args, const std::string& value = "api") {
    auto o = Opts();
    o.env["QUILLMERE_DEBUG"] = value;
    return Run(args, o);
  }
  const std::string stamp_ = "\\[api \\+\\d+\\.\\d{6}s\\] ";
};

TEST_F(Trace, GrpcCallsShowTheirRequestAndAnswerButNoKey) {
  // A fixed output stays as it is.
  std::string meta = sb_.Object("TESTING", "pictures/front.cam.jpg")["meta_id"];
  auto plain = Run({"s3", "head", "-m", meta});
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto head = Traced({"s3", "head", "-m", meta});
  EXPECT_EQ(head.out, plain.out);
  EXPECT_EQ(plain.err.find("[api"), std::string::npos);
  EXPECT_EQ(TraceLines(head.err).size(), 2u) << head.err;

  auto traced = Traced({"s3", "lists3"});
  ASSERT_EQ(traced.status, 0) << traced.err;
  auto lines = TraceLines(traced.err);
  ASSERT_EQ(lines.size(), 2u) << traced.err;
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(stamp_ + "grpc start /meta_backend.MetaService/ListS3Servers "
                                    "target=localhost:\\d+ metadata=\\{\\} deadline=none "
                                    "request=\\{\\} \\(0 bytes\\)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex(stamp_ + "grpc end /meta_backend.MetaService/ListS3Servers status=0 "
                                    "message=\"\" sent=0 received=\\d+ duration=\\S+ answer=\\{.*"
                                    "ak: \"\\[redacted\\]\" sk: \"\\[redacted\\]\".*\\}")))
      << lines[1];
  // The store's keys (the sandbox's are "S3RVER") are nowhere.
  EXPECT_EQ(traced.err.find("S3RVER"), std::string::npos) << traced.err;

  // Calls routed to a robot show where they go; an unknown value traces nothing.
  std::string robot = Id("lobby-01");
  auto ping = Traced({"robot", "ping", "-r", robot});
  EXPECT_NE(ping.err.find("metadata={hostname: \"" + robot + "\"}"), std::string::npos) << ping.err;
  auto other = Traced({"s3", "lists3"}, "sql,verbose");
  EXPECT_EQ(other.err.find("[api"), std::string::npos) << other.err;
}

TEST_F(Trace, ALoginShowsItsRequestsButNotThePasswordNorTheToken) {
  const std::string password = "correct-horse";
  auto r = Traced({"auth", "password", "-i", "ada@example.test", "-p", password});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string token = json::parse(home_.Read("run/quillmere-cli.credentials"))["Token"];
  auto lines = TraceLines(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp_ + "http start GET https?://\\S+/self-service/login/api sending=0")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(stamp_ + "http end POST https?://\\S+/self-service/login\\?flow=\\S+ status=200 received=\\d+ duration=\\S+")))
      << lines[3];
  EXPECT_EQ(r.err.find(password), std::string::npos);
  EXPECT_EQ(r.err.find(token), std::string::npos);
}

TEST_F(Trace, ADownloadShowsEachRangeAndNoSignature) {
  std::string meta = sb_.Object("TESTING", "pictures/front.cam.jpg")["meta_id"];
  e2e::TempDir work;
  ASSERT_EQ(mkdir((work.path() + "/pictures").c_str(), 0755), 0);
  cwd_ = work.path();
  auto plain = Run({"s3", "get", "-m", meta});
  ASSERT_EQ(plain.status, 0) << plain.err;
  auto r = Traced({"s3", "get", "-m", meta});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);
  auto lines = TraceLines(r.err);
  ASSERT_EQ(lines.size(), 6u) << r.err;  // GetObj, HeadObject, one range
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp_ + "http start HEAD http://127\\.0\\.0\\.1:\\d+/quillmere-objects/\\S+ sending=0")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(stamp_ + "http end GET http://\\S+ status=206 received=1048576 duration=\\S+")))
      << lines[5];
  for (const char* secret : {"S3RVER", "Signature=", "Credential=", "Authorization"}) {
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
  }
}

}  // namespace
