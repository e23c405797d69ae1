#include "robot-libs/s3/signer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace robotlibs::s3 {
namespace {

std::string RunPython(const std::string& input) {
  char path[] = "/tmp/qm-sign-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  std::string cmd = std::string("python3 ") + QM_SOURCE_DIR + "/tests/s3/botocore_sign.py < " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = p ? pclose(p) : -1;
  unlink(path);
  EXPECT_EQ(rc, 0) << "python3 with botocore is needed (scripts/setup.sh installs it)";
  return out;
}

// Our signer against botocore's on requests of every shape the client sends.
TEST(Signer, AgreesWithBotocore) {
  const std::string hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::vector<SignInput> cases;
  auto add = [&](std::string method, std::string path,
                 std::vector<std::pair<std::string, std::string>> query,
                 std::vector<std::pair<std::string, std::string>> headers, std::string payload) {
    SignInput in;
    in.method = std::move(method);
    in.host = "127.0.0.1:4568";
    in.path = std::move(path);
    in.query = std::move(query);
    in.headers = std::move(headers);
    in.payload_hash = std::move(payload);
    in.amz_date = "20261215T081500Z";
    // As the client sends them.
    in.headers.emplace_back("x-amz-content-sha256", in.payload_hash);
    in.headers.emplace_back("x-amz-date", in.amz_date);
    cases.push_back(in);
  };
  add("GET", "/bucket/bags/run 1.bag", {}, {{"range", "bytes=5242880-10485759"}}, hash);
  add("HEAD", "/bucket/f0e1d2c3.tar.gz", {}, {}, hash);
  add("POST", "/bucket/uploads/名字 (2).tar.gz", {{"uploads", ""}},
      {{"x-amz-meta-robothostname", "robot-7"}, {"x-amz-meta-orgin_file", "a+b=c&d~e.bin"}},
      hash);
  add("PUT", "/bucket/k", {{"uploadId", "2~abc/+=="}, {"partNumber", "10"}},
      {{"content-md5", "1B2M2Y8AsgTpgAmY7PhCfg=="}},
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  add("POST", "/bucket/k", {{"uploadId", "x y"}},
      {{"content-type", "application/xml"}, {"x-amz-meta-note", "  two   spaces  "}}, hash);
  add("GET", "/bucket/deep/path/with%percent", {}, {{"range", "bytes=0-0"}}, "UNSIGNED-PAYLOAD");

  nlohmann::json in = nlohmann::json::array();
  for (const auto& c : cases) {
    in.push_back({{"method", c.method}, {"host", c.host}, {"path", c.path}, {"query", c.query},
                  {"headers", c.headers}, {"payload_hash", c.payload_hash},
                  {"amz_date", c.amz_date}, {"access_key", "S3RVER"},
                  {"secret_key", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"},
                  {"region", "us-east-1"}});
  }
  auto theirs = nlohmann::json::parse(RunPython(in.dump()));
  ASSERT_EQ(theirs.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Signature ours = Sign(cases[i], {"S3RVER", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"});
    SCOPED_TRACE(cases[i].method + " " + cases[i].path);
    EXPECT_EQ(ours.canonical_request, theirs[i]["canonical_request"].get<std::string>());
    EXPECT_EQ(ours.string_to_sign, theirs[i]["string_to_sign"].get<std::string>());
    EXPECT_EQ(ours.signature, theirs[i]["signature"].get<std::string>());
  }
}

TEST(Signer, DifferentSecretDifferentSignature) {
  SignInput in;
  in.method = "GET";
  in.host = "h";
  in.path = "/b/k";
  in.payload_hash = "UNSIGNED-PAYLOAD";
  in.amz_date = "20261215T081500Z";
  EXPECT_NE(Sign(in, {"a", "s1"}).signature, Sign(in, {"a", "s2"}).signature);
  EXPECT_EQ(Sign(in, {"a", "s1"}).authorization.rfind(
                "AWS4-HMAC-SHA256 Credential=a/20261215/us-east-1/s3/aws4_request, "
                "SignedHeaders=host, Signature=",
                0),
            0u);
}

}  // namespace
}  // namespace robotlibs::s3
