#include "cmd/auth/auth_rpc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "cmd/auth/auth.h"
#include "base/error.h"
#include "base/gofmt.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"
#include "robot-libs/utils/file.h"

namespace cmd::auth {

namespace authn = robotlibs::authentication;

namespace {

constexpr const char* kFileName = "quillmere-cli.credentials";

void printSessionInfo(const fw::Invocation& inv, const authn::Session& session) {
  const authn::Identity& id = session.GetIdentity();
  // Every part is taken before anything is written, so a bad identity
  // leaves no partial line.
  std::string email = id.GetEmail(), name = id.GetFullname(), uuid = id.GetUuid().String();
  *inv.io.out << "Current user " << email << " [" << name << "] <" << uuid << ">\n";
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

void Password(fw::Invocation& inv) {
  auto o = ParsePassword(inv);
  authn::Context ctx{robotlibs::GetDeployment(inv.io.getenv)};
  auto login = authn::CreateTokenFromPassword(ctx, o.identifier, o.password);
  SaveCredentials(inv.io, *login.token);
  printSessionInfo(inv, *login.session);
}

void Oauth(fw::Invocation& inv) {
  authn::Context ctx{robotlibs::GetDeployment(inv.io.getenv)};
  auto record = authn::NewOauth2Token(ctx, [&inv](const std::string& state) -> authn::AuthHandler {
    return [&inv, state](const std::string& url) {
      *inv.io.out << "Please login via: " << url << "\n";
      *inv.io.out << "Enter code: " << std::flush;
      return std::make_pair(ReadCode(inv.io), state);
    };
  });
  authn::HydraOauth2Token token(std::move(record));
  auto session = token.Validate(ctx);
  SaveCredentials(inv.io, token);
  printSessionInfo(inv, *session);
}

void Whoami(fw::Invocation& inv) {
  authn::Context ctx{robotlibs::GetDeployment(inv.io.getenv)};
  auto [token, session] = LoadCredentials(inv.io, ctx);
  printSessionInfo(inv, *session);
}

}  // namespace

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
    const fw::IO& io, const authn::Context& ctx) {
  std::string path = CredentialsPath(io);
  // Anything but a small regular file there (a FIFO would wait for a
  // writer forever) is a read error naming the path.
  std::string text = robotlibs::util::ReadSettingsFile(path);
  auto [type, stored] = authn::DecodeTokenJson(text);
  auto token = authn::FromJson(type, stored);
  if (!token) throw base::Error("invalid token");
  auto session = token->Validate(ctx);
  if (!session->IsValid()) throw base::Error("invalid token");
  const auto& id = session->GetIdentity();
  robotlibs::log::Debugf("Loaded credentials as %s[%s]", id.GetFullname(), id.GetUuid().String());
  return {std::move(token), std::move(session)};
}

void AddHandlers(fw::HandlerMap& map) {
  map["auth oauth"] = Oauth;
  map["auth password"] = Password;
  map["auth whoami"] = Whoami;
}

}  // namespace cmd::auth
