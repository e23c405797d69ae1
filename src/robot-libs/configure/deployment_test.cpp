#include "robot-libs/configure/deployment.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"

namespace robotlibs {
namespace {

// The time-outs a file gives replace the built-in ones one by one.
TEST(DeploymentTimeouts, AKeyGivenReplacesOnlyItsOwnValue) {
  Deployment builtin = BuiltinDeployment();
  Deployment d = ParseDeployment("timeouts:\n  keepalive_ms: 1000\n  identity_stall_ms: 2500\n", "f.yaml");
  EXPECT_EQ(d.timeouts.keepalive_ms, 1000);
  EXPECT_EQ(d.timeouts.identity_stall_ms, 2500);
  EXPECT_EQ(d.timeouts.keepalive_timeout_ms, builtin.timeouts.keepalive_timeout_ms);
  EXPECT_EQ(d.timeouts.identity_connect_ms, builtin.timeouts.identity_connect_ms);
  EXPECT_EQ(ParseDeployment("timeouts:\n  identity_connect_ms: 86400000\n", "f.yaml")
                .timeouts.identity_connect_ms,
            86400000);
}

// A time-out that is not a whole number of milliseconds in range would
// wait for ever or not at all: the file is refused, naming the key.
TEST(DeploymentTimeouts, ValuesOutOfRangeAndUnknownKeysAreRefused) {
  const std::string range = " must be a whole number of milliseconds from 1 to 86400000";
  const struct {
    std::string yaml, error;
  } cases[] = {
      {"timeouts:\n  keepalive_ms: 0\n", "line 2: timeouts.keepalive_ms" + range},
      {"timeouts:\n  keepalive_timeout_ms: -5\n", "line 2: timeouts.keepalive_timeout_ms" + range},
      {"timeouts:\n  identity_connect_ms: 1.5\n", "line 2: timeouts.identity_connect_ms" + range},
      {"timeouts:\n  identity_stall_ms: 86400001\n", "line 2: timeouts.identity_stall_ms" + range},
      {"timeouts:\n  identity_stall_ms: 123456789012345678901\n",
       "line 2: timeouts.identity_stall_ms" + range},
      {"timeouts:\n  keepalive_ms: 10s\n", "line 2: timeouts.keepalive_ms" + range},
      {"timeouts:\n  keepalive_ms: [1]\n", "line 2: timeouts.keepalive_ms" + range},
      {"timeouts:\n  keepalive_ms: ~\n", "line 2: timeouts.keepalive_ms" + range},
      {"timeouts:\n  connect_ms: 10\n", "line 2: unknown key \"timeouts.connect_ms\""},
      {"timeouts: 10\n", "line 1: timeouts must be a mapping"},
  };
  for (const auto& c : cases) {
    try {
      ParseDeployment(c.yaml, "f.yaml");
      ADD_FAILURE() << "accepted: " << c.yaml;
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), "deployment settings f.yaml: " + c.error) << c.yaml;
    }
  }
}

// The bound on a gRPC answer is a whole number of bytes that gRPC can take
// (at most INT_MAX); anything else is refused, naming the file and the key.
TEST(DeploymentAnswerBound, TakesWholeBytesUpToWhatGrpcTakes) {
  EXPECT_GT(BuiltinDeployment().grpc_max_answer_bytes, 0);
  EXPECT_EQ(ParseDeployment("grpc_max_answer_bytes: 1\n", "f.yaml").grpc_max_answer_bytes, 1);
  EXPECT_EQ(ParseDeployment("grpc_max_answer_bytes: 2147483647\n", "f.yaml").grpc_max_answer_bytes,
            2147483647);
  const std::string error =
      "deployment settings f.yaml: line 2: grpc_max_answer_bytes must be a whole number of bytes "
      "from 1 to 2147483647";
  for (const char* value : {"0", "-1", "2147483648", "99999999999", "1.5", "64MiB", "1e6", "~",
                            "[1]", "''"}) {
    std::string yaml = "ca_bundle: /x\ngrpc_max_answer_bytes: " + std::string(value) + "\n";
    try {
      ParseDeployment(yaml, "f.yaml");
      ADD_FAILURE() << "accepted: " << value;
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), error) << value;
    }
  }
}

}  // namespace
}  // namespace robotlibs
