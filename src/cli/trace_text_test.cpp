#include "cli/trace_text.h"

#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include "meta_backend/meta_backend.pb.h"
#include "robot_pty/robot_pty.pb.h"
#include "robot_tunnel/robot_tunnel.pb.h"
#include "cli/trace_switch.h"
#include "testing/test_io.h"

namespace cli {
namespace {

// A field this build does not know, appended to a message's bytes.
std::string WithUnknown(std::string bytes, int number, const std::string& value) {
  bytes += static_cast<char>(number << 3 | 2);
  bytes += static_cast<char>(value.size());
  return bytes + value;
}

// The switch is a word of a comma-separated list; the trace goes to the
// IO's standard error.
TEST(TraceSwitch, ApiInQuillmereDebugSendsTheTraceToStandardError) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"api", true},  {"grpc,api", true},
               {"api,x", true},  {"apis", false}, {"API", false}, {"x,,api", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    testing_support::TestIO t;
    if (c.value) t.env["QUILLMERE_DEBUG"] = c.value;
    EXPECT_EQ(TraceStream(t.io), c.on ? t.io.err : nullptr);
  }
}

TEST(TraceText, SecretsAndUnknownFieldsNeverShow) {
  meta_backend::GetObjResponse r;
  r.mutable_s3token()->set_ak("AKIDEXAMPLE");
  r.mutable_s3token()->set_sk("wJalrXUtnFEMI");
  r.mutable_s3token()->set_endpoint("127.0.0.1:9000");
  r.mutable_content()->set_description("nightly \x1b run\nline \"two\"");
  r.mutable_content()->set_contentlength(42);
  r.mutable_content()->set_type(meta_backend::Metadata::MODEL);
  std::string text = TraceText(r);
  EXPECT_EQ(text,
            "{s3Token { ak: \"[redacted]\" sk: \"[redacted]\" endpoint: \"127.0.0.1:9000\" } "
            "content { description: \"nightly \\x1b run\\nline \\\"two\\\"\" contentLength: 42 "
            "type: MODEL }}");

  // A newer server's credential beside ak/sk, and one at the top: number and
  // size only.
  meta_backend::S3Token token;
  token.set_endpoint("e");
  std::string inner = WithUnknown(token.SerializeAsString(), 9, "SESSIONSECRET");
  std::string outer;
  outer += static_cast<char>(1 << 3 | 2);
  outer += static_cast<char>(inner.size());
  outer += inner;
  outer = WithUnknown(outer, 15, "TOPSECRET");
  text = TraceWire(meta_backend::GetObjResponse::descriptor(), outer);
  EXPECT_EQ(text, "{s3Token { endpoint: \"e\" 9: [13 bytes] } 15: [9 bytes]}");
  // The same through a parsed message keeping its unknown fields.
  meta_backend::GetObjResponse parsed;
  ASSERT_TRUE(parsed.ParseFromString(outer));
  EXPECT_EQ(TraceText(parsed), text);

  // Map values under a secret key, and messages under a secret name.
  robot_pty::CreateSessionsRequest pty;
  (*pty.mutable_envs())["DB_PASSWORD"] = "hunter2";
  (*pty.mutable_envs())["TERM"] = "xterm";
  text = TraceText(pty);
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("value: \"xterm\""), std::string::npos) << text;
  meta_backend::ListS3ServersResponse servers;
  (*servers.mutable_s3servers())["S3"].set_sk("wJalrXUtnFEMI");
  EXPECT_EQ(TraceText(servers).find("wJalrXUtnFEMI"), std::string::npos);
}

TEST(TraceText, DocumentsInTextsLoseTheirSecrets) {
  const struct {
    const char* value;
    const char* shown;  // nullptr: shown as its size and digest
  } cases[] = {
      {R"({"db":{"password":"hunter2-db","port":5432}})",
       R"("{\"db\":{\"password\":\"[redacted]\",\"port\":5432}}")"},
      {"db:\n  host: h\n  Api_Token: hunter2-db\n", R"("{db: {host: h, Api_Token: \"[redacted]\"}}")"},
      {R"([{"ak":"A","sk":"hunter2-db"}])", R"("[{\"ak\":\"[redacted]\",\"sk\":\"[redacted]\"}]")"},
      {R"({"dsn":"mysql://ops:hunter2-db@db/x"})", R"("{\"dsn\":\"mysql://ops:xxxxx@db/x\"}")"},
      {"https://ops:hunter2-db@host/p", R"("https://ops:xxxxx@host/p")"},
      {"DB_PASSWORD=hunter2-db\nPORT=1\n", nullptr},
      {"password = hunter2-db", nullptr},
      // No secret: shown as it is.
      {R"({"db":{"port":5432}})", R"("{\"db\":{\"port\":5432}}")"},
      {"/auth.TokenService/Refresh", R"("/auth.TokenService/Refresh")"},
      {"rotate the password monthly", R"("rotate the password monthly")"},
      {"a: [", R"("a: [")"},  // no document
  };
  for (const auto& c : cases) {
    std::string shown = TraceString(c.value);
    if (c.shown) {
      EXPECT_EQ(shown, c.shown) << c.value;
    } else {
      EXPECT_EQ(shown.rfind("[[redacted]: ", 0), 0u) << shown;
    }
    EXPECT_EQ(shown.find("hunter2"), std::string::npos) << c.value << " -> " << shown;
  }
}

TEST(TraceText, StopsReadingAtItsBound) {
  robot_tunnel::ListRobotsResponse big;
  for (int i = 0; i < 20000; ++i) {
    auto* s = big.add_robots()->add_services();
    s->set_name("svc\n" + std::to_string(i));
  }
  std::string bytes = big.SerializeAsString();
  google::protobuf::io::ArrayInputStream in(bytes.data(), static_cast<int>(bytes.size()), 256);
  std::string text = TraceWire(big.GetDescriptor(), &in, 1000);
  EXPECT_LE(text.size(), 1000u + 16) << text;
  EXPECT_TRUE(text.ends_with("... (cut)}")) << text;
  EXPECT_LT(in.ByteCount(), 4096) << "read " << in.ByteCount() << " of " << bytes.size();

  // A long text is shown by its size, without being read into the trace.
  meta_backend::Metadata m;
  m.set_description(std::string(1 << 20, '\x01'));
  EXPECT_EQ(TraceText(m), "{description: [1048576 bytes]}");
}

TEST(TraceText, BytesThatDoNotDecodeEndTheText) {
  const struct {
    std::string bytes;
    const char* shown;
  } cases[] = {
      {"", "{}"},
      {std::string("\x0a\x05\x0a\x01", 4), "{robots { id { [undecodable]}"},  // length past the end
      {std::string("\x0f", 1), "{[undecodable]}"},                       // wire type 7
      {std::string("\x0c", 1), "{[undecodable]}"},                       // a stray end of group
      {std::string("\x13\x08\x01\x14", 4), "{2: [3 bytes]}"},            // a group, skipped whole
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TraceWire(robot_tunnel::ListRobotsResponse::descriptor(), c.bytes), c.shown)
        << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace cli
