// `auth oauth` against a real OpenID Connect provider (the oidc-provider npm
// package in tests/e2e/oidc), over HTTPS with a CA made by the test: the
// provider must accept what the tool sends, and whoami must report the user.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "auth_flow.h"
#include "sandbox/certs.h"
#include "sandbox.h"

namespace {

// The same id reaches the provider through its environment and the tool through `oauth_client_id`
// in the deployment file, so both sides must keep using this one constant.
const char* kClientId = "0c6f2b8e-4d1a-4e3b-9f5c-7a2d8e1b6c49";
// The first eight digits, 6f1c3e5a, come back in the user name and e-mail that the test expects,
// so changing them means changing `want` too.
const char* kSubject = "6f1c3e5a-7b9d-4f2e-8a1c-3e5b7d9f1a2c";

// The node process lives as long as the object. `dir_` is destroyed only after the destructor body
// has waited for the child, so the folder outlasts the process that uses it.
class OidcProvider {
 public:
  explicit OidcProvider(const std::string& secret) {
    auto ca = sandbox::MakeCa("quillmere e2e oidc CA");
    auto srv = sandbox::MakeServerCert(ca, {"localhost"}, {"127.0.0.1"});
    ca_ = dir_.Write("ca.pem", ca.cert);
    std::string cert = dir_.Write("cert.pem", srv.cert);
    std::string key = dir_.Write("key.pem", srv.key, 0600);
    std::string ready = dir_.path() + "/ready.json";
    std::string script = e2e::SourceDir() + "/tests/e2e/oidc/provider.js";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("QM_OIDC_CLIENT_ID", kClientId, 1);
      setenv("QM_OIDC_CLIENT_SECRET", secret.c_str(), 1);
      // Stdout is reopened on the log file first and `dup2` then points stderr at it, so a failed
      // start can be shown through `log()`.
      FILE* f = freopen((dir_.path() + "/provider.log").c_str(), "w", stdout);
      (void)f;
      dup2(1, 2);
      execlp("node", "node", script.c_str(), cert.c_str(), key.c_str(), ready.c_str(),
             static_cast<char*>(nullptr));
      // Reached only when `execlp` fails. `_exit` keeps the forked child from running the test
      // program's exit handlers or going on as a second test run.
      _exit(127);
    }
    // Waits at most 1500 × 20 ms, about 30 seconds, and stops early when the file appears or the
    // child exits.
    for (int i = 0; i < 1500 && !dir_.Exists("ready.json"); ++i) {
      int st;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // The child is already reaped here, and -1 keeps the destructor from signalling a process
        // id that may now belong to another process.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (dir_.Exists("ready.json")) info_ = nlohmann::json::parse(dir_.Read("ready.json"));
  }
  ~OidcProvider() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  // Without ready.json `info_` stays null, for which `contains` returns false. Check this before
  // `issuer()`, which indexes the key without a test.
  bool ok() const { return info_.contains("issuer"); }
  std::string log() const { return dir_.Exists("provider.log") ? dir_.Read("provider.log") : ""; }
  std::string issuer() const { return info_["issuer"]; }
  const std::string& ca() const { return ca_; }

 private:
  e2e::TempDir dir_;
  std::string ca_;
  int pid_ = -1;
  nlohmann::json info_;
};

TEST(Oidc, OauthLoginAgainstARealProvider) {
  std::string pkg = e2e::SourceDir() + "/tests/e2e/oidc/node_modules/oidc-provider/package.json";
  if (access(pkg.c_str(), R_OK) != 0) {
    GTEST_SKIP() << "oidc-provider is not installed in tests/e2e/oidc (scripts/setup.sh runs npm ci there)";
  }
  const std::string secret = "e2eSecretOnly0123456789abc";
  OidcProvider provider(secret);
  ASSERT_TRUE(provider.ok()) << provider.log();

  e2e::TempDir home;
  home.Write("run/.keep", "");
  chmod((home.path() + "/run").c_str(), 0700);
  std::string deploy = home.Write(
      "deployment.yaml",
      "ca_bundle: " + provider.ca() + "\nauth:\n  kratos_public_url: https://127.0.0.1:1\n"
      "  hydra_issuer: " + provider.issuer() + "\n  oauth_client_id: " + kClientId +
          "\n  oauth_client_secret: " + secret + "\n  oauth_redirect_url: http://127.0.0.1/\n",
      0600);
  e2e::Options o = e2e::In(home);
  o.env["QUILLMERE_DEPLOYMENT"] = deploy;
  o.env["XDG_RUNTIME_DIR"] = home.path() + "/run";

  std::string redirect, drive_err;
  // The callback plays the browser: authorize.js follows the login URL and prints the final
  // redirect, whose `code` parameter is what the login receives.
  auto flow = e2e::OauthLogin(o, [&](const std::string& url) {
    e2e::Options n = e2e::In(home);
    auto r = e2e::Run("/usr/bin/env", {"node", e2e::SourceDir() + "/tests/e2e/oidc/authorize.js", url,
                                      provider.ca(), kSubject, "any"}, n);
    drive_err = r.err;
    redirect = r.out;
    return e2e::QueryParam(redirect, "code");
  });
  ASSERT_EQ(flow.result.status, 0) << flow.result.err << "\nbrowser: " << drive_err << redirect
                                   << "\nprovider: " << provider.log();
  EXPECT_EQ(redirect.rfind("http://127.0.0.1/?code=", 0), 0u) << redirect;
  std::string want = "Current user user-6f1c3e5a@example.test [user-6f1c3e5a] <" + std::string(kSubject) + ">\n";
  // The prompt shares stdout with the answer, so the comparison starts after the 12 characters of
  // "Enter code: ".
  EXPECT_EQ(flow.result.out.substr(flow.result.out.find("Enter code: ") + 12), want);

  // A separate process, so the login must have been kept on disk between the two commands.
  auto r = e2e::Cli({"auth", "whoami"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);

  // A code the provider has already redeemed is refused and nothing changes.
  std::string before = home.Read("run/quillmere-cli.credentials");
  std::string code = e2e::QueryParam(redirect, "code");
  // The callback ignores the new login URL and hands back the code spent above.
  auto again = e2e::OauthLogin(o, [&](const std::string&) { return code; });
  EXPECT_EQ(again.result.status, 2);
  EXPECT_EQ(again.result.err.rfind("oauth2: \"invalid_grant\"", 0), 0u) << again.result.err;
  EXPECT_EQ(home.Read("run/quillmere-cli.credentials"), before);
}

}  // namespace
