// The auth handlers against stand-in identity services: what a login keeps
// in the credentials file and shows, whoami reading it back, and the
// prompt of the browser login, without a process or a server.
#include "cmd/auth/auth_rpc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "base/error.h"
#include "robot-libs/utils/file.h"
#include "testing/test_io.h"

namespace cmd::auth {
namespace {

namespace authn = robotlibs::authentication;
using ::testing::ThrowsMessage;

class FakeSession final : public authn::Session, public authn::Identity {
 public:
  explicit FakeSession(bool valid) : valid_(valid) {}
  const authn::Identity& GetIdentity() const override { return *this; }
  bool IsValid() const override { return valid_; }
  std::string GetEmail() const override { return "ada@example.com"; }
  std::string GetFullname() const override { return "Ada L"; }
  std::string GetUsername() const override { return "ada"; }
  robotlibs::Uuid GetUuid() const override {
    return robotlibs::ParseUuidOrThrow("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
  }

 private:
  bool valid_;
};

// Answers as the services would for one user; remembers what it was given.
class FakeIdentity final : public cli::IdentityClient {
 public:
  authn::PasswordLogin LoginWithPassword(const std::string& identifier,
                                         const std::string& password) override {
    asked = identifier + "/" + password;
    auto session = authn::KratosSession::FromJson(
        {{"active", true},
         {"identity",
          {{"id", "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"},
           {"traits", {{"email", "ada@example.com"}, {"fullname", "Ada L"}}}}}});
    return {std::make_unique<authn::KratosSessionToken>("tok-1"),
            std::make_unique<authn::KratosSession>(session)};
  }
  authn::Oauth2Record LoginWithOauth2(const authn::AuthHandlerMaker& maker) override {
    auto [code, state] = maker("st4te")("https://login.example/auth");
    asked = code + "/" + state;
    return {"access-1", "bearer", "refresh-1", {}};
  }
  std::unique_ptr<authn::Session> Validate(const authn::Token& token) override {
    validated.push_back(token.ToJson());
    return std::make_unique<FakeSession>(valid);
  }

  std::string asked;
  std::vector<std::string> validated;
  bool valid = true;
};

class AuthHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qm-auth-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    env_["XDG_RUNTIME_DIR"] = dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Stored() { return robotlibs::util::ReadFile(dir_ + "/quillmere-cli.credentials"); }

  std::string dir_;
  testing_support::TestIO t_;
  fw::IO& io_ = t_.io;
  std::map<std::string, std::string>& env_ = t_.env;
  std::ostringstream& out_ = t_.out;
  std::istringstream& in_ = t_.in;
  FakeIdentity identity_;
};

constexpr const char* kShown =
    "Current user ada@example.com [Ada L] <0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9>\n";

TEST_F(AuthHandlers, PasswordLoginKeepsTheTokenPrivatelyAndWhoamiReadsItBack) {
  Password({"ada@example.com", "pw"}, io_, identity_);
  EXPECT_EQ(identity_.asked, "ada@example.com/pw");
  EXPECT_EQ(out_.str(), kShown);
  EXPECT_EQ(Stored(), authn::KratosSessionToken("tok-1").ToJson());
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/quillmere-cli.credentials").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  out_.str("");
  Whoami(io_, identity_);
  EXPECT_EQ(out_.str(), kShown);
  EXPECT_EQ(identity_.validated, std::vector<std::string>{Stored()});
}

TEST_F(AuthHandlers, WhoamiRefusesASessionNoLongerValid) {
  Password({"ada@example.com", "pw"}, io_, identity_);
  out_.str("");
  identity_.valid = false;
  EXPECT_THAT([&] { Whoami(io_, identity_); }, ThrowsMessage<base::Error>("invalid token"));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(AuthHandlers, NothingIsKeptWithoutARuntimeFolder) {
  env_.erase("XDG_RUNTIME_DIR");
  for (auto run : {+[](const fw::IO&io, FakeIdentity&id) { Whoami(io, id); },
                   +[](const fw::IO&io, FakeIdentity&id) {
                     Password({"a", "b"}, io, id);
                   }}) {
    EXPECT_THAT([&] { run(io_, identity_); },
                ThrowsMessage<base::Error>("XDG_RUNTIME_DIR is not set"));
  }
  EXPECT_EQ(out_.str(), "");
}

TEST_F(AuthHandlers, BrowserLoginAsksForTheCodeAndKeepsTheValidatedToken) {
  in_.str("  c0de extra words\n");
  Oauth(io_, identity_);
  EXPECT_EQ(identity_.asked, "c0de/st4te");
  EXPECT_EQ(out_.str(),
            std::string("Please login via: https://login.example/auth\nEnter code: ") + kShown);
  ASSERT_EQ(identity_.validated.size(), 1u);
  EXPECT_EQ(Stored(), identity_.validated[0]);
}

}  // namespace
}  // namespace cmd::auth
