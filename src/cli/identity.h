// The identity services behind the auth commands (Kratos for password
// login, Hydra for OAuth2), for the deployment's settings. Returns what they
// answer and never prints; a failure throws base::Error. An interface, so
// that a test can stand in for the services.
#pragma once

#include <memory>
#include <string>

#include "robot-libs/authentication/authentication.h"
#include "robot-libs/configure/deployment.h"

namespace cli {

class IdentityClient {
 public:
  virtual ~IdentityClient() = default;
  virtual robotlibs::authentication::PasswordLogin LoginWithPassword(
      const std::string& identifier, const std::string& password) = 0;
  // The browser login: maker gets the state and returns what asks the user.
  virtual robotlibs::authentication::Oauth2Record LoginWithOauth2(
      const robotlibs::authentication::AuthHandlerMaker& maker) = 0;
  // The session a token stands for, as its issuer tells.
  virtual std::unique_ptr<robotlibs::authentication::Session> Validate(
      const robotlibs::authentication::Token& token) = 0;
};

class DeployedIdentityClient final : public IdentityClient {
 public:
  explicit DeployedIdentityClient(const robotlibs::Deployment& deployment) : ctx_{deployment} {}

  robotlibs::authentication::PasswordLogin LoginWithPassword(const std::string& identifier,
                                                             const std::string& password) override {
    return robotlibs::authentication::CreateTokenFromPassword(ctx_, identifier, password);
  }
  robotlibs::authentication::Oauth2Record LoginWithOauth2(
      const robotlibs::authentication::AuthHandlerMaker& maker) override {
    return robotlibs::authentication::NewOauth2Token(ctx_, maker);
  }
  std::unique_ptr<robotlibs::authentication::Session> Validate(
      const robotlibs::authentication::Token& token) override {
    return token.Validate(ctx_);
  }

 private:
  robotlibs::authentication::Context ctx_;
};

}  // namespace cli
