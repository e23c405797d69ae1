// The request trace (QUILLMERE_DEBUG=api): a start and an end line per
// request of every transport, on standard error, without a secret, and
// standard output as it is without it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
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

TEST_F(Trace, TheRobotListTracesInEveryFormAndListsAsWithout) {
  for (std::vector<std::string> args : {std::vector<std::string>{"robots"},
                                        {"robots", "--simple"},
                                        {"robots", "--print-methods"}}) {
    auto plain = Run(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto traced = Traced(args);
    EXPECT_EQ(traced.status, plain.status) << args.back() << "\n" << traced.err;
    EXPECT_EQ(traced.out, plain.out) << args.back();
    bool answered = false;
    for (const auto& line : TraceLines(traced.err)) {
      if (line.find("grpc end /robot_tunnel.RobotService/ListRobots status=0 ") != std::string::npos) {
        answered = line.find("answer={robots { id { uuid: ") != std::string::npos;
      }
    }
    EXPECT_TRUE(answered) << traced.err;
  }
}

TEST_F(Trace, APeersTextCannotStartALineOfItsOwn) {
  const std::string forged =
      "boom\n[api +0.000001s] grpc end /meta_backend.MetaService/ListS3Servers status=0 "
      "message=\"FORGED\"\r\x1b[2K";
  sb_.SetFaults({{"faults", {{{"method", "/meta_backend.MetaService/ListS3Servers"},
                              {"code", 13},
                              {"message", forged}}}}});
  auto r = Traced({"s3", "lists3"});
  EXPECT_EQ(r.status, 2);
  std::istringstream in(r.err);
  int seen = 0;
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
    if (line.find("FORGED") == std::string::npos) continue;
    ++seen;
    // Only inside the trace's own end line, or the error that quotes it.
    EXPECT_TRUE(line.rfind("[api +0.000001s]", 0) != 0) << line;
    if (line.rfind("[api", 0) == 0) {
      EXPECT_NE(line.find(" status=13 "), std::string::npos) << line;
    }
  }
  EXPECT_EQ(seen, 2) << r.err;  // the trace's end line and the error
}

TEST_F(Trace, ConfigurationValuesKeepTheirSecrets) {
  e2e::TempDir work;
  work.Write("v.json", R"({"db":{"password":"hunter2-db","port":5432}})");
  work.Write("robot.conf.tmpl", "db_password={{ .db.password }}\napi_token=tok-4242-secret\n");
  cwd_ = work.path();
  auto created = Traced({"config", "label", "create", "-n", "with-secret", "-p", "v.json"});
  ASSERT_EQ(created.status, 0) << created.err;
  auto pos = created.out.find("labelId:  ");
  ASSERT_NE(pos, std::string::npos) << created.out;
  std::string label = created.out.substr(pos + 10, 36);
  auto got = Traced({"config", "label", "get", "-l", label});
  ASSERT_EQ(got.status, 0) << got.err;
  auto file = Traced({"config", "file", "create", "-n", "secret.conf", "-d", "db", "-p", "robot.conf.tmpl"});
  ASSERT_EQ(file.status, 0) << file.err;
  for (const auto* r : {&created, &got, &file}) {
    EXPECT_FALSE(TraceLines(r->err).empty()) << r->err;
    EXPECT_EQ(r->err.find("hunter2-db"), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find("tok-4242-secret"), std::string::npos) << r->err;
  }
  EXPECT_NE(created.err.find(R"(\"port\":5432)"), std::string::npos) << created.err;
}

TEST_F(Trace, APasswordInASettingsUrlShowsNowhere) {
  // The identity service's address with a user part, pointing at a port
  // where nothing listens: the login fails, naming the address.
  std::ifstream in(sb_.deployment());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto key = text.find("kratos_public_url:");
  ASSERT_NE(key, std::string::npos) << text;
  auto end = text.find('\n', key);
  text.replace(key, end - key, "kratos_public_url: https://ops:S3cretPw@127.0.0.1:1");
  auto o = Opts();
  o.env["QUILLMERE_DEPLOYMENT"] = home_.Write("deployment.yaml", text, 0600);
  auto plain = Run({"auth", "password", "-i", "ada@example.test", "-p", "pw"}, o);
  o.env["QUILLMERE_DEBUG"] = "api";
  auto traced = Run({"auth", "password", "-i", "ada@example.test", "-p", "pw"}, o);
  for (const auto* r : {&plain, &traced}) {
    EXPECT_EQ(r->status, 2);
    EXPECT_EQ(r->err.find("S3cretPw"), std::string::npos) << r->err;
    EXPECT_NE(r->err.find("https://ops:xxxxx@127.0.0.1:1/"), std::string::npos) << r->err;
  }
  EXPECT_FALSE(TraceLines(traced.err).empty()) << traced.err;
}

}  // namespace
