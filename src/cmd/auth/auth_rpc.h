// Service handlers of the auth family: password and OAuth2 login, whoami,
// and the credentials file that keeps the last login's token.
#pragma once

#include <memory>
#include <utility>

#include "cli/identity.h"
#include "cmd/auth/auth.h"
#include "framework/command.h"
#include "robot-libs/authentication/authentication.h"

namespace cmd::auth {

void AddHandlers(fw::HandlerMap& map);

// The handlers with the identity services given, so that a test can run one
// against a stand-in; AddHandlers parses, reads the settings and passes.
void Password(const PasswordOptions& o, const fw::IO& io, cli::IdentityClient& identity);
void Oauth(const fw::IO& io, cli::IdentityClient& identity);
void Whoami(const fw::IO& io, cli::IdentityClient& identity);

// $XDG_RUNTIME_DIR/quillmere-cli.credentials; base::Error when unset.
std::string CredentialsPath(const fw::IO& io);

// Replaces the credentials file with the token's stored form; the file is
// only ever readable by its owner, and a failure leaves the old one intact.
void SaveCredentials(const fw::IO& io, const robotlibs::authentication::Token& token);

// The stored token and the valid session it stands for.
std::pair<std::unique_ptr<robotlibs::authentication::Token>,
          std::unique_ptr<robotlibs::authentication::Session>>
LoadCredentials(const fw::IO& io, cli::IdentityClient& identity);

}  // namespace cmd::auth
