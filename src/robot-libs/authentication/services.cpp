// The calls: Kratos password login and whoami, the OAuth2 authorisation-code
// flow with PKCE, OpenID Connect discovery and user info.
#include "base/error.h"
#include "base/gofmt.h"
#include "robot-libs/authentication/authentication.h"
#include "robot-libs/utils/http_client.h"

namespace robotlibs::authentication {

using util::FormEncode;
using util::HttpClient;
using util::HttpResponse;
using util::QueryEscape;

namespace {

// Requested in this order, joined by AuthCodeURL into "openid profile username email".
const char* kScopes[] = {"openid", "profile", "username", "email"};

// A silent identity service fails a login in bounded time: no answer to the
// connection within 10 s, or under a byte a second for 30 s (by default).
HttpClient Client(const Context& ctx) {
  const Timeouts& t = ctx.deployment.timeouts;
  util::HttpOptions o;
  o.ca_bundle = ctx.deployment.ca_bundle;
  o.connect_timeout_ms = t.identity_connect_ms;
  // Adding 999 before the division rounds up: 1500 ms becomes 2 s, while 30000 ms stays 30 s.
  o.low_speed_seconds = (t.identity_stall_ms + 999) / 1000;  // whole seconds, at least one
  return HttpClient(o);
}

// Callers append paths that begin with a slash, so trailing ones are removed first to avoid a
// double slash.
std::string TrimSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// scheme://host[:port] of an address.
std::string Origin(const std::string& url) {
  auto scheme = url.find("://");
  // The search starts behind "://", or the scheme's own slashes would be taken for the start of
  // the path. Without a scheme it starts at 0, so "host:4444/a" gives "host:4444".
  auto path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

// Redirects count as failures here, as do the 4xx and 5xx statuses.
bool Ok(const HttpResponse& r) { return r.status >= 200 && r.status < 300; }

// A body cut to a readable length for an error text.
std::string Excerpt(const std::string& body) {
  // The limit counts bytes. A body of exactly 200 is shown whole, without the dots; line breaks
  // turn into blanks so that the excerpt stays on one line.
  std::string s = body.substr(0, 200);
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s + (body.size() > 200 ? "..." : "");
}

// The text of a Kratos error answer: the error object's message and reason,
// or the flow's UI messages, after the HTTP status.
std::string KratosErrorText(const HttpResponse& r) {
  // The status comes first, so a body that is not JSON, or has none of the expected members, still
  // gives a usable text.
  std::string text = r.status_text;
  auto j = ParseJson(r.body);
  std::vector<std::string> parts;
  if (j.is_object()) {
    if (auto e = j.find("error"); e != j.end() && e->is_object()) {
      if (e->contains("message") && (*e)["message"].is_string()) parts.push_back((*e)["message"]);
      if (e->contains("reason") && (*e)["reason"].is_string()) parts.push_back((*e)["reason"]);
    }
    auto collect = [&](const nlohmann::json& msgs) {
      if (!msgs.is_array()) return;
      for (const auto& m : msgs) {
        if (m.is_object() && m.contains("text") && m["text"].is_string()) parts.push_back(m["text"]);
      }
    };
    // Messages for the whole flow come before those attached to single nodes of the form.
    if (auto ui = j.find("ui"); ui != j.end() && ui->is_object()) {
      collect(ui->value("messages", nlohmann::json()));
      for (const auto& node : ui->value("nodes", nlohmann::json::array())) {
        if (node.is_object()) collect(node.value("messages", nlohmann::json()));
      }
    }
  }
  // A colon sets off the first part and blanks separate the rest, as in "400 Bad Request: message
  // reason".
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? ": " : " ") + parts[i];
  return text;
}

// Returns a JSON object or throws, so callers can look up members without testing the type again.
// The argument what names the step at the head of the error text.
nlohmann::json JsonBody(const HttpResponse& r, const std::string& what) {
  std::optional<base::Error> refusal;
  auto j = ParseJson(r.body, &refusal);
  // ParseJson fills refusal only when its first check rejects the text; ordinary syntax errors
  // fall through to the test below, which quotes the body.
  if (refusal) throw base::Error(what + ": " + refusal->message());
  if (j.is_discarded() || !j.is_object()) {
    throw base::Error(what + ": the answer is not a JSON object (" + r.status_text + "): " +
                    Excerpt(r.body));
  }
  return j;
}

// Both Kratos token kinds end here and differ only in the header that carries the credential. A
// session that is decoded but inactive or expired is still returned; IsValidAt is what tells the
// caller.
std::unique_ptr<Session> KratosWhoami(const Context& ctx, const std::string& header) {
  auto r = Client(ctx).Get(TrimSlash(ctx.deployment.auth.kratos_public_url) + "/sessions/whoami",
                           {"Accept: application/json", header});
  if (!Ok(r)) throw base::Error(KratosErrorText(r));
  return std::make_unique<KratosSession>(KratosSession::FromJson(JsonBody(r, "identity service")));
}

}  // namespace

std::unique_ptr<Session> KratosSessionToken::Validate(const Context& ctx) const {
  // The token enters the header line unescaped, which is why FromJson and CreateTokenFromPassword
  // reject line breaks before they build one.
  return KratosWhoami(ctx, "X-Session-Token: " + token_);
}

std::unique_ptr<Session> KratosCookieToken::Validate(const Context& ctx) const {
  // The stored text is the entire Cookie header value, so it has to contain the cookie's name as
  // well as its value.
  return KratosWhoami(ctx, "Cookie: " + token_);
}

// Logs in with two requests: the first opens a login flow, the second posts the credentials to
// that flow's id. The second cannot be sent without the first. Any refusal on the way throws, so a
// returned PasswordLogin has both its session and its token.
PasswordLogin CreateTokenFromPassword(const Context& ctx, const std::string& identifier,
                                      const std::string& password) {
  HttpClient http = Client(ctx);
  std::string base = TrimSlash(ctx.deployment.auth.kratos_public_url);
  auto flow = http.Get(base + "/self-service/login/api", {"Accept: application/json"});
  if (!Ok(flow)) throw base::Error(KratosErrorText(flow));
  auto fj = JsonBody(flow, "identity service login flow");
  if (!fj.contains("id") || !fj["id"].is_string()) {
    throw base::Error("identity service login flow: the answer has no flow id");
  }
  nlohmann::ordered_json body;
  body["identifier"] = identifier;
  body["method"] = "password";
  body["password"] = password;
  auto r = http.Do("POST", base + "/self-service/login?flow=" + QueryEscape(fj["id"]),
                   {"Accept: application/json", "Content-Type: application/json"}, body.dump());
  if (!Ok(r)) throw base::Error(KratosErrorText(r));
  auto j = JsonBody(r, "identity service login");
  auto tok = j.find("session_token");
  // An empty token is treated like a missing one, since nothing could be validated with it later.
  if (tok == j.end() || !tok->is_string() || tok->get<std::string>().empty()) {
    throw base::Error("identity service login: the answer has no session token");
  }
  if (!HeaderSafe(tok->get<std::string>())) {
    throw base::Error("identity service login: the session token holds a line break");
  }
  PasswordLogin out;
  // If the answer has no session member, a null value is passed on and FromJson throws, so the
  // login fails even though a token was issued.
  out.session = std::make_unique<KratosSession>(
      KratosSession::FromJson(j.value("session", nlohmann::json())));
  out.token = std::make_unique<KratosSessionToken>(tok->get<std::string>());
  return out;
}

// Builds the address the user's browser opens. It carries only the hash of the verifier; the
// verifier itself is held back until the code is exchanged. Any path in the configured issuer is
// dropped by Origin before the endpoint path is added.
std::string AuthCodeURL(const AuthSettings& s, const std::string& challenge,
                        const std::string& state) {
  std::string scope;
  for (const char* sc : kScopes) scope += (scope.empty() ? "" : " ") + std::string(sc);
  return Origin(s.hydra_issuer) + "/oauth2/auth?" +
         FormEncode({{"client_id", s.oauth_client_id},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"},
                     {"redirect_uri", s.oauth_redirect_url},
                     {"response_type", "code"},
                     {"scope", scope},
                     {"state", state}});
}

// Runs the whole authorisation-code flow and blocks in the handler until it returns a code. The
// handler is made with the state before the address is built, and the same verifier must serve
// both the challenge and the later exchange.
Oauth2Record NewOauth2Token(const Context& ctx, const AuthHandlerMaker& maker) {
  const AuthSettings& s = ctx.deployment.auth;
  // Checked before the user is sent to the browser.
  std::string secret = ctx.deployment.Secret(s.oauth_client_secret, "auth.oauth_client_secret");
  // The arguments count random bytes, not characters: 36 bytes give 48 base64 characters, above
  // the 43 that PKCE demands, and 6 give 8. Both are multiples of three, so no padding arises.
  std::string verifier = randString(36);
  std::string state = randString(6);
  AuthHandler handler = maker(state);
  std::string challenge = CodeChallengeS256(verifier);
  auto [code, got_state] = handler(AuthCodeURL(s, challenge, state));
  // Compared before the code is used, so a code that came with another request's state is not
  // exchanged.
  if (got_state != state) throw base::Error("state mismatch in 3-legged-OAuth flow");

  // The server hashes code_verifier and compares it with the challenge sent earlier. The
  // redirect_uri must repeat the one in the browser address, or the server refuses the code.
  auto r = Client(ctx).Do(
      "POST", Origin(s.hydra_issuer) + "/oauth2/token",
      {"Accept: application/json", "Content-Type: application/x-www-form-urlencoded"},
      FormEncode({{"client_id", s.oauth_client_id},
                  {"client_secret", secret},
                  {"code", code},
                  {"code_verifier", verifier},
                  {"grant_type", "authorization_code"},
                  {"redirect_uri", s.oauth_redirect_url}}));
  // Parsed before the status is looked at, because OAuth2 errors are JSON too: error and
  // error_description make a better message than the bare status. Without a text in error, the
  // status and an excerpt are reported.
  auto j = ParseJson(r.body);
  if (!Ok(r)) {
    if (j.is_object() && j.contains("error") && j["error"].is_string()) {
      std::string msg = "oauth2: " + base::Quote(j["error"].get<std::string>());
      if (j.contains("error_description") && j["error_description"].is_string()) {
        msg += " " + base::Quote(j["error_description"].get<std::string>());
      }
      throw base::Error(msg);
    }
    throw base::Error("oauth2: cannot fetch token: " + r.status_text + "\nResponse: " + Excerpt(r.body));
  }
  if (j.is_discarded() || !j.is_object()) {
    throw base::Error("oauth2: cannot parse json: " + Excerpt(r.body));
  }
  Oauth2Record rec;
  // A missing member and one that is not text both read as empty; only access_token is then
  // insisted on.
  auto str = [&](const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  rec.access_token = str("access_token");
  rec.token_type = str("token_type");
  rec.refresh_token = str("refresh_token");
  if (rec.access_token.empty()) throw base::Error("oauth2: server response missing access_token");
  // HydraOauth2Token::Validate later writes both values into one Authorization header line.
  if (!HeaderSafe(rec.access_token) || !HeaderSafe(rec.token_type)) {
    throw base::Error("oauth2: the access token or its type holds a line break");
  }
  int64_t expires_in = 0;
  if (auto it = j.find("expires_in"); it != j.end()) {
    // The lifetime is accepted as a number or as text, so 3600 and "3600" are equal. Text that
    // does not start with a number gives 0.
    if (it->is_number()) expires_in = static_cast<int64_t>(it->get<double>());
    else if (it->is_string()) expires_in = std::atoll(it->get<std::string>().c_str());
  }
  // With no positive lifetime the expiry keeps the record's default value. Otherwise the relative
  // seconds become a fixed time, measured from the arrival of the answer.
  if (expires_in > 0) {
    rec.expiry = Time::FromSystem(std::chrono::system_clock::now() + std::chrono::seconds(expires_in));
  }
  return rec;
}

// Checks the token by using it: discovery gives the user info endpoint, and that endpoint accepts
// or refuses the token. The stored expiry is not consulted and no refresh is tried.
std::unique_ptr<Session> HydraOauth2Token::Validate(const Context& ctx) const {
  const std::string& issuer = ctx.deployment.auth.hydra_issuer;
  HttpClient http = Client(ctx);
  auto d = http.Get(TrimSlash(issuer) + "/.well-known/openid-configuration",
                    {"Accept: application/json"});
  if (!Ok(d)) throw base::Error(d.status_text + ": " + Excerpt(d.body));
  auto doc = ParseJson(d.body);
  if (doc.is_discarded() || !doc.is_object()) {
    throw base::Error("oidc: failed to decode provider discovery object: " + Excerpt(d.body));
  }
  std::string got = doc.contains("issuer") && doc["issuer"].is_string() ? doc["issuer"].get<std::string>() : "";
  // The comparison is exact, as OpenID Connect requires. A configured issuer that differs only by
  // a trailing slash fails here, although the slash was trimmed for the request.
  if (got != issuer) {
    throw base::Error("oidc: issuer did not match the issuer returned by provider, expected " +
                    base::Quote(base::RedactedUrl(issuer)) + " got " + base::Quote(base::RedactedUrl(got)));
  }
  std::string endpoint = doc.contains("userinfo_endpoint") && doc["userinfo_endpoint"].is_string()
                             ? doc["userinfo_endpoint"].get<std::string>()
                             : "";
  if (endpoint.empty()) throw base::Error("oidc: user info endpoint is not supported by this provider");
  // A record stored without a token type is sent as a bearer token.
  std::string type = token_.token_type.empty() ? "Bearer" : token_.token_type;
  // The scheme is case-insensitive, but providers expect it spelled "Bearer".
  if (type.size() == 6 && strncasecmp(type.c_str(), "bearer", 6) == 0) type = "Bearer";
  auto u = http.Get(endpoint, {"Accept: application/json", "Authorization: " + type + " " + token_.access_token});
  if (!Ok(u)) throw base::Error(u.status_text + ": " + Excerpt(u.body));
  auto info = ParseJson(u.body);
  if (info.is_discarded() || !info.is_object()) {
    throw base::Error("oidc: failed to decode userinfo: " + Excerpt(u.body));
  }
  // An absent or null claim reads as empty, while one of another type throws, so a number in "sub"
  // is not silently turned into text.
  auto text = [&](const char* key) {
    if (!info.contains(key) || info[key].is_null()) return std::string();
    if (!info[key].is_string()) {
      throw base::Error("oidc: failed to decode userinfo: " + std::string(key) + " is not text");
    }
    return info[key].get<std::string>();
  };
  return std::make_unique<HydraSession>(text("sub"), text("email"), u.body);
}

}  // namespace robotlibs::authentication
