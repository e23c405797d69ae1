#include "cmd/auth/auth_rpc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "base/error.h"
#include "base/gofmt.h"
#include "cmd/auth/auth.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/utils/file.h"

namespace cmd::auth {

namespace authn = robotlibs::authentication;

namespace {

constexpr const char* kFileName = "quillmere-cli.credentials";

void printSessionInfo(const fw::IO& io, const authn::Session& session) {
  const authn::Identity& id = session.GetIdentity();
  // Every part is taken before anything is written, so a bad identity
  // leaves no partial line.
  std::string email = id.GetEmail(), name = id.GetFullname(), uuid = id.GetUuid().String();
  *io.out << "Current user " << email << " [" << name << "] <" << uuid << ">\n";
}

// The first whitespace-separated word of one line of input.
std::string ReadCode(const fw::IO& io) {
  std::string line;
  if (io.lines) {
    std::string err;
    auto st = io.lines->ReadLine(line, err);
    if (st == fw::LineReader::Status::kInterrupted) throw base::Error("interrupted");
    if (st == fw::LineReader::Status::kError) throw base::Error("failed to read the input: " + err);
    if (st == fw::LineReader::Status::kEof) line.clear();
  } else if (io.in) {
    std::getline(*io.in, line);
  }
  std::istringstream words(line);
  std::string code;
  words >> code;
  return code;
}

}  // namespace

void Password(const PasswordOptions& o, const fw::IO& io, cli::IdentityClient& identity) {
  auto login = identity.LoginWithPassword(o.identifier, o.password);
  SaveCredentials(io, *login.token);
  printSessionInfo(io, *login.session);
}

void Oauth(const fw::IO& io, cli::IdentityClient& identity) {
  auto record = identity.LoginWithOauth2([&io](const std::string& state) -> authn::AuthHandler {
    return [&io, state](const std::string& url) {
      *io.out << "Please login via: " << url << "\n";
      *io.out << "Enter code: " << std::flush;
      return std::make_pair(ReadCode(io), state);
    };
  });
  authn::HydraOauth2Token token(std::move(record));
  auto session = identity.Validate(token);
  SaveCredentials(io, token);
  printSessionInfo(io, *session);
}

void Whoami(const fw::IO& io, cli::IdentityClient& identity) {
  auto [token, session] = LoadCredentials(io, identity);
  printSessionInfo(io, *session);
}

std::string CredentialsPath(const fw::IO& io) {
  auto dir = io.Env("XDG_RUNTIME_DIR");
  if (!dir || dir->empty()) throw base::Error("XDG_RUNTIME_DIR is not set");
  return *dir + "/" + kFileName;
}

void SaveCredentials(const fw::IO& io, const authn::Token& token) {
  std::string path = CredentialsPath(io);
  std::string text = token.ToJson();
  // A private file renamed over the target: the token is never readable by
  // others, even where an older file had wider permissions, and a failed
  // write leaves the old file whole.
  robotlibs::util::WriteFileAtomic(path, text, 0600);
}

std::pair<std::unique_ptr<authn::Token>, std::unique_ptr<authn::Session>> LoadCredentials(
    const fw::IO& io, cli::IdentityClient& identity) {
  std::string path = CredentialsPath(io);
  // Anything but a small regular file there (a FIFO would wait for a
  // writer forever) is a read error naming the path.
  std::string text = robotlibs::util::ReadSettingsFile(path);
  auto [type, stored] = authn::DecodeTokenJson(text);
  auto token = authn::FromJson(type, stored);
  if (!token) throw base::Error("invalid token");
  auto session = identity.Validate(*token);
  if (!session->IsValid()) throw base::Error("invalid token");
  const auto& id = session->GetIdentity();
  robotlibs::log::Debugf("Loaded credentials as %s[%s]", id.GetFullname(), id.GetUuid().String());
  return {std::move(token), std::move(session)};
}

void AddHandlers(fw::HandlerMap& map) {
  map[path::kOauth] = [](fw::Invocation& inv) {
    cli::DeployedIdentityClient identity(robotlibs::GetDeployment(inv.io.getenv));
    Oauth(inv.io, identity);
  };
  map[path::kPassword] = [](fw::Invocation& inv) {
    auto o = ParsePassword(inv);
    cli::DeployedIdentityClient identity(robotlibs::GetDeployment(inv.io.getenv));
    Password(o, inv.io, identity);
  };
  map[path::kWhoami] = [](fw::Invocation& inv) {
    cli::DeployedIdentityClient identity(robotlibs::GetDeployment(inv.io.getenv));
    Whoami(inv.io, identity);
  };
}

}  // namespace cmd::auth
