// Logging in and checking who a token stands for. Three kinds of token: a
// Kratos session token (password login), a Kratos session cookie, and a Hydra
// OAuth2 token (browser login with PKCE). Each has a stored JSON form
// (TokenJson) and can be validated against the service that issued it, which
// answers with a Session and its Identity.
//
// Service errors are passed on as base::Error; nothing here retries, refreshes
// a token or keeps state between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "robot-libs/configure/deployment.h"
#include "robot-libs/protobuf/uuid.h"

namespace robotlibs::authentication {

enum class TokenType : int { Session = 0, Cookie = 1, Oauth2 = 2 };
std::string TokenTypeName(TokenType t);  // "Session", "Cookie", "Oauth2"

// A point in time with nanoseconds, able to hold the zero time
// 0001-01-01T00:00:00Z that stands for "no lifetime given".
struct Time {
  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z
  int64_t unix = kZeroUnix;
  int32_t nanos = 0;
  bool IsZero() const { return unix == kZeroUnix && nanos == 0; }
  bool Before(const Time& o) const { return unix < o.unix || (unix == o.unix && nanos < o.nanos); }
  static Time Now();
  static Time FromSystem(std::chrono::system_clock::time_point tp);
};

// RFC 3339 in UTC with the fraction's trailing zeros dropped
// ("2024-05-06T07:08:09.5Z", "0001-01-01T00:00:00Z").
std::string FormatRfc3339Nano(const Time& t);
// RFC 3339 with "Z" or a numeric offset and up to nine fractional digits.
std::optional<Time> ParseRfc3339(const std::string& s);

// The OAuth2 token record.
struct Oauth2Record {
  std::string access_token, token_type, refresh_token;
  Time expiry;
};
std::string Oauth2RecordJson(const Oauth2Record& r);
std::optional<Oauth2Record> ParseOauth2RecordJson(const std::string& text);

// Standard base64 without padding; decoding refuses padding and stray bytes.
std::string RawStdBase64Encode(const std::string& bytes);
std::optional<std::string> RawStdBase64Decode(const std::string& text);

// Where the calls go and which roots they trust.
struct Context {
  const Deployment& deployment;
};

class Identity {
 public:
  virtual ~Identity() = default;
  virtual std::string GetEmail() const = 0;
  virtual std::string GetFullname() const = 0;
  virtual std::string GetUsername() const = 0;
  virtual Uuid GetUuid() const = 0;  // throws "uuid: Parse(...): ..."
};

class Session {
 public:
  virtual ~Session() = default;
  virtual const Identity& GetIdentity() const = 0;
  virtual bool IsValid() const = 0;
};

// The Kratos identity record: identifier and traits.
class KratosIdentity final : public Identity {
 public:
  KratosIdentity() = default;
  KratosIdentity(std::string id, nlohmann::json traits)
      : id_(std::move(id)), traits_(std::move(traits)) {}
  std::string GetEmail() const override { return Trait("email"); }
  std::string GetFullname() const override;
  std::string GetUsername() const override { return Trait("username"); }
  Uuid GetUuid() const override;

 private:
  // A text trait; a missing or non-text one fails the command.
  std::string Trait(const std::string& name) const;
  std::string id_;
  nlohmann::json traits_;
};

// The session record Kratos returns; active flag and expiry may be absent.
class KratosSession final : public Session {
 public:
  // Throws base::Error when the record does not have the session's shape.
  static KratosSession FromJson(const nlohmann::json& j);
  const Identity& GetIdentity() const override { return identity_; }
  bool IsValid() const override { return IsValidAt(Time::Now()); }
  bool IsValidAt(const Time& now) const;
  bool IsExpiredAt(const Time& now) const;

 private:
  std::optional<bool> active_;
  std::optional<Time> expires_at_;
  KratosIdentity identity_;
};

// The OpenID Connect user-info record; also its own identity.
class HydraSession final : public Session, public Identity {
 public:
  HydraSession(std::string subject, std::string email, std::string claims)
      : subject_(std::move(subject)), email_(std::move(email)), claims_(std::move(claims)) {}
  const Identity& GetIdentity() const override { return *this; }
  bool IsValid() const override { return true; }
  std::string GetEmail() const override { return email_; }
  std::string GetFullname() const override { return GetUsername(); }
  std::string GetUsername() const override;
  Uuid GetUuid() const override;

 private:
  std::string subject_, email_, claims_;
};

class Token {
 public:
  virtual ~Token() = default;
  virtual TokenType GetTokenType() const = 0;
  // The TokenJson text: {"TokenType":N,"Token":"..."}.
  virtual std::string ToJson() const = 0;
  // Asks the issuing service for the session this token stands for.
  virtual std::unique_ptr<Session> Validate(const Context& ctx) const = 0;
};

class KratosSessionToken final : public Token {
 public:
  explicit KratosSessionToken(std::string token) : token_(std::move(token)) {}
  TokenType GetTokenType() const override { return TokenType::Session; }
  std::string ToJson() const override;
  std::unique_ptr<Session> Validate(const Context& ctx) const override;

 private:
  std::string token_;
};

class KratosCookieToken final : public Token {
 public:
  explicit KratosCookieToken(std::string token) : token_(std::move(token)) {}
  TokenType GetTokenType() const override { return TokenType::Cookie; }
  std::string ToJson() const override;
  std::unique_ptr<Session> Validate(const Context& ctx) const override;

 private:
  std::string token_;
};

class HydraOauth2Token final : public Token {
 public:
  explicit HydraOauth2Token(Oauth2Record token) : token_(std::move(token)) {}
  TokenType GetTokenType() const override { return TokenType::Oauth2; }
  std::string ToJson() const override;
  std::unique_ptr<Session> Validate(const Context& ctx) const override;
  const Oauth2Record& record() const { return token_; }

 private:
  Oauth2Record token_;
};

// The token a stored TokenJson stands for, or none for an unknown type or a
// type 2 text that is not unpadded base64 of the record's JSON.
std::unique_ptr<Token> FromJson(int token_type, const std::string& token);

// Decodes the TokenJson text into its two members; base::Error for text that
// is not such a JSON object.
std::pair<int, std::string> DecodeTokenJson(const std::string& text);

// Kratos password login for native clients.
struct PasswordLogin {
  std::unique_ptr<KratosSessionToken> token;
  std::unique_ptr<KratosSession> session;
};
PasswordLogin CreateTokenFromPassword(const Context& ctx, const std::string& identifier,
                                      const std::string& password);

// Browser login with PKCE. The handler maker gets the state and returns the
// handler, which gets the authorisation address and returns code and state.
using AuthHandler = std::function<std::pair<std::string, std::string>(const std::string& url)>;
using AuthHandlerMaker = std::function<AuthHandler(const std::string& state)>;
Oauth2Record NewOauth2Token(const Context& ctx, const AuthHandlerMaker& maker);

// The authorisation address for the given challenge and state.
std::string AuthCodeURL(const AuthSettings& settings, const std::string& challenge,
                        const std::string& state);

std::string CodeChallengeS256(const std::string& verifier);
std::string base64URLEncode(const std::string& bytes);
// length random bytes, each uniform in 0..254, in URL-safe base64 with padding.
std::string randString(size_t length);

// Whether a token can travel in an HTTP header: a line break in it would end
// the header and start another. Tokens that cannot are refused when received
// and when loaded.
bool HeaderSafe(const std::string& token);

// Every JSON text this library reads (service answers, stored tokens): a
// discarded value when it is not JSON or holds what a tree must not (see
// base::gojson::Refusal), whose message then goes to refusal when asked for.
nlohmann::json ParseJson(const std::string& text, std::optional<base::Error>* refusal = nullptr);

}  // namespace robotlibs::authentication
