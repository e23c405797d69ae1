#include "cmd/auth/auth_rpc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "framework/error.h"
#include "framework/gofmt.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/log/log.h"

namespace cmd::auth {

namespace authn = robotlibs::authentication;

namespace {

constexpr const char* kFileName = "quillmere-cli.credentials";

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string ReadFile(const std::string& path) {
  Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) throw fw::Error(fw::PathErrorText("open", path, errno));
  std::string text;
  char buf[4096];
  while (true) {
    ssize_t n = read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fw::Error(fw::PathErrorText("read", path, errno));
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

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
    if (st == fw::LineReader::Status::kInterrupted) throw fw::Error("interrupted");
    if (st == fw::LineReader::Status::kError) throw fw::Error("failed to read the input: " + err);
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
  authn::Context ctx{robotlibs::GetDeployment(inv.io.getenv)};
  auto login = authn::CreateTokenFromPassword(ctx, inv.Str("identifier"), inv.Str("password"));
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
  if (!dir || dir->empty()) throw fw::Error("XDG_RUNTIME_DIR is not set");
  return *dir + "/" + kFileName;
}

void SaveCredentials(const fw::IO& io, const authn::Token& token) {
  std::string path = CredentialsPath(io);
  std::string text = token.ToJson();
  // A private temporary file beside the target, renamed over it: the token
  // is never readable by others, even where an older file had wider
  // permissions, and a failed write leaves the old file whole.
  std::string tmp = path + ".XXXXXX";
  Fd f{mkostemp(tmp.data(), O_CLOEXEC)};
  if (f.fd < 0) throw fw::Error(fw::PathErrorText("open", path, errno));
  auto fail = [&](const char* op, int err) {
    unlink(tmp.c_str());
    throw fw::Error(fw::PathErrorText(op, path, err));
  };
  if (fchmod(f.fd, 0600) != 0) fail("chmod", errno);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(f.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("write", errno);
    done += static_cast<size_t>(n);
  }
  if (fsync(f.fd) != 0) fail("sync", errno);
  int rc = close(f.fd);
  f.fd = -1;
  if (rc != 0) fail("close", errno);
  if (rename(tmp.c_str(), path.c_str()) != 0) fail("rename", errno);
}

std::pair<std::unique_ptr<authn::Token>, std::unique_ptr<authn::Session>> LoadCredentials(
    const fw::IO& io, const authn::Context& ctx) {
  std::string path = CredentialsPath(io);
  std::string text = ReadFile(path);
  auto [type, stored] = authn::DecodeTokenJson(text);
  auto token = authn::FromJson(type, stored);
  if (!token) throw fw::Error("invalid token");
  auto session = token->Validate(ctx);
  if (!session->IsValid()) throw fw::Error("invalid token");
  const auto& id = session->GetIdentity();
  robotlibs::log::Debugf("Loaded credentials as %s[%s]", id.GetFullname(), id.GetUuid().String());
  return {std::move(token), std::move(session)};
}

void AddHandlers(services::HandlerMap& map) {
  map["auth oauth"] = Oauth;
  map["auth password"] = Password;
  map["auth whoami"] = Whoami;
}

}  // namespace cmd::auth
