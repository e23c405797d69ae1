/*
 * Checks tokens, times, identities, sessions and the browser login without contacting a service.
 * Tokens and records are built in the test, turned into their stored text and read back, mostly
 * against exact strings, because other programs and earlier logins depend on those forms. Bad
 * input shows up in two ways: the time parser and FromJson return an empty result, while
 * DecodeTokenJson and the session and identity readers throw base::Error. The two login cases at
 * the end stop before any token exchange.
 */
#include "robot-libs/authentication/authentication.h"

#include <gtest/gtest.h>

#include <set>

#include "base/error.h"

namespace robotlibs::authentication {
namespace {

// Kratos text gets JSON string escaping and nothing more, so the quotes in the cookie gain
// backslashes. The comparison also fixes the member order, TokenType before Token.
TEST(TokenJson, KratosKindsStoreTheirTextAsIs) {
  EXPECT_EQ(KratosSessionToken("ory_st_abc").ToJson(), R"({"TokenType":0,"Token":"ory_st_abc"})");
  EXPECT_EQ(KratosCookieToken("a=b; c=\"d\"").ToJson(),
            R"({"TokenType":1,"Token":"a=b; c=\"d\""})");
}

// Empty token_type and refresh_token members are left out of the record's JSON, but expiry is
// written even when it is the zero time.
TEST(TokenJson, Oauth2RecordIsUnpaddedBase64OfItsJson) {
  struct Case {
    Oauth2Record rec;
    std::string json;
  } cases[] = {
      {{"at", "bearer", "rt", *ParseRfc3339("2024-05-06T07:08:09.5Z")},
       R"({"access_token":"at","token_type":"bearer","refresh_token":"rt","expiry":"2024-05-06T07:08:09.5Z"})"},
      {{"x", "", "", Time{}}, R"({"access_token":"x","expiry":"0001-01-01T00:00:00Z"})"},
      {{"ab", "Bearer", "", *ParseRfc3339("2030-01-02T03:04:05.123456789Z")},
       R"({"access_token":"ab","token_type":"Bearer","expiry":"2030-01-02T03:04:05.123456789Z"})"},
  };
  for (const auto& c : cases) {
    std::string stored = HydraOauth2Token(c.rec).ToJson();
    auto [type, token] = DecodeTokenJson(stored);
    EXPECT_EQ(type, 2);
    // The first record's JSON is 98 bytes and the second's 52, so padded base64 would end in one
    // and two equals signs; this check would notice either.
    EXPECT_EQ(token.find('='), std::string::npos) << token;
    EXPECT_EQ(RawStdBase64Decode(token), c.json);
    auto back = FromJson(type, token);
    ASSERT_TRUE(back);
    auto* h = dynamic_cast<HydraOauth2Token*>(back.get());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->record().access_token, c.rec.access_token);
    EXPECT_EQ(h->record().token_type, c.rec.token_type);
    EXPECT_EQ(h->record().refresh_token, c.rec.refresh_token);
    // Time has no equality operator, so the two expiries are compared through their formatted
    // text, which keeps all nine fractional digits.
    EXPECT_EQ(FormatRfc3339Nano(h->record().expiry), FormatRfc3339Nano(c.rec.expiry));
  }
}

TEST(FromJson, RefusesUnknownTypesAndMalformedRecords) {
  auto b64 = [](const std::string& s) { return RawStdBase64Encode(s); };
  // This record is shown to load first, so the cases built from it are refused for what was
  // changed: the type number in {7, good}, the padding in good + "=".
  std::string good = b64(R"({"access_token":"a","expiry":"0001-01-01T00:00:00Z"})");
  ASSERT_TRUE(FromJson(2, good));
  struct Case {
    int type;
    std::string token;
  } cases[] = {
      {3, "anything"},
      {7, good},
      {-1, good},
      {2, good + "="},                                      // padded
      {2, good.substr(0, good.size() - 1) + "=="},          // padded form of another text
      {2, b64("{not json")},                                // broken JSON inside
      {2, b64("[]")},                                       // not an object
      {2, b64(R"({"access_token":5})")},                    // wrong member type
      {2, b64(R"({"access_token":"a","expiry":"yesterday"})")},
      {2, b64(R"({"access_token":"a","expiry":"2024-13-01T00:00:00Z"})")},
      {2, b64(R"({"access_token":"a","expiry":"2024-01-01T00:00:00.1234567891Z"})")},
      {2, "not base64!"},
      {2, "-_-_"},                                          // URL alphabet
      {2, "a"},                                             // impossible length
      // A line break would end the header the token travels in.
      {0, "abc\r\nX-Evil: 1"},
      {1, "a=b\nc"},
      {0, "a\r"},
      {2, b64(R"({"access_token":"a\nb","expiry":"0001-01-01T00:00:00Z"})")},
      {2, b64(R"({"access_token":"a","token_type":"Bearer\r\nX: y","expiry":"0001-01-01T00:00:00Z"})")},
  };
  // A refusal is a null pointer, not an exception, so callers have to test the result. The
  // line-break cases cover all three token types, and for type 2 both access_token and token_type.
  for (const auto& c : cases) {
    EXPECT_FALSE(FromJson(c.type, c.token)) << c.type << " " << c.token;
  }
  // dynamic_cast yields null for a null pointer as well as for another class, so each line checks
  // both that a token came back and that the type number chose its class.
  EXPECT_TRUE(dynamic_cast<KratosSessionToken*>(FromJson(0, "t").get()));
  EXPECT_TRUE(dynamic_cast<KratosCookieToken*>(FromJson(1, "t").get()));
}

// Messages are compared in full and follow the wording of Go's encoding/json. Empty, blank and
// cut-off text share one message, while a wrong member type names the field and the type found.
TEST(DecodeTokenJson, ReportsWhatIsWrong) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {R"({"TokenType":0,)", "unexpected end of JSON input"},
      {"[1]", "json: cannot unmarshal array into Go value of type authentication.TokenJson"},
      {R"({"TokenType":"0","Token":"x"})",
       "json: cannot unmarshal string into Go struct field TokenJson.TokenType of type authentication.TokenType"},
      {R"({"TokenType":0,"Token":5})",
       "json: cannot unmarshal number into Go struct field TokenJson.Token of type string"},
  };
  for (const auto& c : cases) {
    try {
      DecodeTokenJson(c.text);
      ADD_FAILURE() << c.text;
    } catch (const base::Error& e) {
      EXPECT_EQ(e.message(), c.error) << c.text;
    }
  }
  EXPECT_THROW(DecodeTokenJson("hello"), base::Error);
  // Member names match without regard to case, and absent members keep the defaults 0 and "". An
  // object with no TokenType therefore decodes like a session token with empty text.
  EXPECT_EQ(DecodeTokenJson(R"({"tokentype":1,"token":"c"})"), (std::pair<int, std::string>{1, "c"}));
  EXPECT_EQ(DecodeTokenJson("{}"), (std::pair<int, std::string>{0, ""}));
}

TEST(Time, FormatsAndParsesRfc3339) {
  EXPECT_EQ(FormatRfc3339Nano(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(ParseRfc3339("0001-01-01T00:00:00Z")->IsZero());
  // Unix second 0 is an ordinary time in 1970. The zero time is kZeroUnix, so a test for "no
  // lifetime given" must use IsZero and not compare with 0.
  EXPECT_EQ(FormatRfc3339Nano(Time{0, 0}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatRfc3339Nano(Time{1714979289, 500000000}), "2024-05-06T07:08:09.5Z");
  // A positive offset is subtracted to reach UTC: 09:08:09 at +02:00 is 07:08:09Z, with the
  // fraction untouched.
  EXPECT_EQ(FormatRfc3339Nano(*ParseRfc3339("2024-05-06T09:08:09.000000001+02:00")),
            "2024-05-06T07:08:09.000000001Z");
  // A negative offset is added: 23:59:59 plus 1:30 is 01:29:59 on the next day, which is 1 March
  // because 2000 has a 29 February.
  EXPECT_EQ(FormatRfc3339Nano(*ParseRfc3339("2000-02-29T23:59:59-01:30")), "2000-03-01T01:29:59Z");
  // Each text breaks one rule, among them a leap day in 2023, hour 24, a point without digits,
  // text after the Z, and an offset without its colon.
  for (const char* bad : {"", "2024-05-06", "2024-05-06 07:08:09Z", "2024-05-06T07:08:09",
                          "2023-02-29T00:00:00Z", "2024-05-06T24:00:00Z", "2024-05-06T07:08:09.Z",
                          "2024-05-06T07:08:09Zjunk", "2024-05-06T07:08:09+0200"}) {
    EXPECT_FALSE(ParseRfc3339(bad)) << bad;
  }
}

// A null argument leaves the member out instead of writing a JSON null, which is how the cases
// below produce a session without an active flag or expiry.
nlohmann::json SessionJson(const nlohmann::json& active, const nlohmann::json& expires) {
  nlohmann::json j = {{"id", "s1"},
                      {"identity",
                       {{"id", "7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d"},
                        {"traits", {{"email", "ada@example.test"}, {"username", "ada"}}}}}};
  if (!active.is_null()) j["active"] = active;
  if (!expires.is_null()) j["expires_at"] = expires;
  return j;
}

// The fixed now goes to the At methods, so the clock plays no part. Expiry one second later is
// still good, and one millisecond earlier is expired. The active flag does not affect IsExpiredAt,
// but a false or absent flag makes the session invalid.
TEST(KratosSession, ValidOnlyWhenActiveAndNotExpired) {
  Time now = *ParseRfc3339("2024-05-06T07:08:09Z");
  struct Case {
    nlohmann::json active, expires;
    bool expired, valid;
  } cases[] = {
      {true, "2024-05-06T07:08:10Z", false, true},
      {true, "2024-05-06T07:08:08.999Z", true, false},
      {true, nullptr, true, false},  // no expiry counts as expired
      {false, "2030-01-01T00:00:00Z", false, false},
      {nullptr, "2030-01-01T00:00:00Z", false, false},
  };
  for (const auto& c : cases) {
    auto s = KratosSession::FromJson(SessionJson(c.active, c.expires));
    EXPECT_EQ(s.IsExpiredAt(now), c.expired) << c.active << c.expires;
    EXPECT_EQ(s.IsValidAt(now), c.valid) << c.active << c.expires;
  }
  // Malformed members are refused when the record is read. They are not treated as absent, which
  // would turn a bad expiry into a merely expired session.
  EXPECT_THROW(KratosSession::FromJson(SessionJson(true, "soon")), base::Error);
  EXPECT_THROW(KratosSession::FromJson(SessionJson("yes", nullptr)), base::Error);
  EXPECT_THROW(KratosSession::FromJson(nlohmann::json::array()), base::Error);
}

// The full name falls back to the username when that trait is missing. The identifier is parsed
// only by GetUuid, so a bad one can be stored, and a good one comes out in lower case.
TEST(KratosIdentity, TraitsAndFallbacks) {
  KratosIdentity full("7D8E4C2A-1B3F-4A5E-9C6D-0E1F2A3B4C5D",
                      {{"email", "ada@example.test"}, {"username", "ada"}, {"fullname", "Ada L"}});
  EXPECT_EQ(full.GetFullname(), "Ada L");
  EXPECT_EQ(full.GetUuid().String(), "7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d");
  KratosIdentity plain("7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d", {{"email", "e"}, {"username", "bob"}});
  EXPECT_EQ(plain.GetFullname(), "bob");
  KratosIdentity bad("not-a-uuid", {{"email", 5}});
  try {
    bad.GetUuid();
    ADD_FAILURE();
  } catch (const base::Error& e) {
    // rfind with position 0 can match only at the start, so this is a prefix check; the rest of
    // the message is left open.
    EXPECT_EQ(std::string(e.message()).rfind("uuid: Parse(", 0), 0u) << e.message();
  }
  // The email trait is a number and the username is absent; both cases throw instead of yielding
  // empty text.
  EXPECT_THROW(bad.GetEmail(), base::Error);
  EXPECT_THROW(bad.GetUsername(), base::Error);
}

// Unlike a Kratos trait, a preferred_username that is missing or not text gives an empty name
// without an error. The record itself is also accepted with an unusable identifier, and only
// GetUuid throws.
TEST(HydraSession, UsernameFromClaims) {
  EXPECT_EQ(HydraSession("s", "e", R"({"preferred_username":"ada"})").GetFullname(), "ada");
  EXPECT_EQ(HydraSession("s", "e", R"({"preferred_username":3})").GetUsername(), "");
  EXPECT_EQ(HydraSession("s", "e", "").GetUsername(), "");
  EXPECT_TRUE(HydraSession("s", "e", "").IsValid());
  EXPECT_THROW(HydraSession("s", "e", "").GetUuid(), base::Error);
}

TEST(Pkce, ChallengeIsUnpaddedUrlBase64OfSha256) {
  // SHA-256("abc") = ba7816bf...ad; its standard base64 has "+" and "/".
  EXPECT_EQ(CodeChallengeS256("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  // The three bytes split into the six-bit values 62, 63, 63, 62, the two places where the URL
  // alphabet differs from the standard one. One byte gives two characters, with no padding added.
  EXPECT_EQ(base64URLEncode(std::string("\xfb\xff\xfe", 3)), "-__-");
  EXPECT_EQ(base64URLEncode("a"), "YQ");
}

TEST(Pkce, RandStringLengthsAndAlphabet) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    // Every 3 bytes become 4 characters, so 36 give 48 and 6 give 8 with no padding, which is why
    // the alphabet below can leave out the equals sign.
    std::string v = randString(36), s = randString(6);
    EXPECT_EQ(v.size(), 48u);
    EXPECT_EQ(s.size(), 8u);
    EXPECT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(randString(1).size(), 4u);  // padded
}

// The issuer's trailing slash is not doubled before the path. Colons and slashes in the redirect
// address are escaped, while the "-" and "_" of URL-safe base64 pass through unchanged in the
// challenge and state.
TEST(AuthCodeURL, ParametersInNameOrderWithPlusForSpaces) {
  AuthSettings s;
  s.hydra_issuer = "https://sso.example.test:8443/";
  s.oauth_client_id = "5f0b8a2e-3c1d-4e7f-9a6b-2d4c8e1f0a37";
  s.oauth_redirect_url = "http://127.0.0.1/";
  EXPECT_EQ(AuthCodeURL(s, "CH_-", "st-_"),
            "https://sso.example.test:8443/oauth2/auth?client_id=5f0b8a2e-3c1d-4e7f-9a6b-2d4c8e1f0a37"
            "&code_challenge=CH_-&code_challenge_method=S256&redirect_uri=http%3A%2F%2F127.0.0.1%2F"
            "&response_type=code&scope=openid+profile+username+email&state=st-_");
}

}  // namespace
}  // namespace robotlibs::authentication

namespace robotlibs::authentication {
namespace {

TEST(NewOauth2Token, StateMismatchEndsTheFlowBeforeAnyExchange) {
  Deployment d = BuiltinDeployment();
  d.auth.oauth_client_secret = "s3cr3t";
  d.auth.hydra_issuer = "https://127.0.0.1:1/";  // never reached
  Context ctx{d};
  std::string seen_state, seen_url;
  try {
    NewOauth2Token(ctx, [&](const std::string& state) -> AuthHandler {
      seen_state = state;
      // The handler is called after the maker has returned, so it may refer to the test's own
      // variables, such as seen_url, but not to anything local to the maker.
      return [&](const std::string& url) {
        seen_url = url;
        // "other" has five characters and a generated state has eight, so the two can never match
        // by chance.
        return std::make_pair(std::string("code"), std::string("other"));
      };
    });
    ADD_FAILURE() << "no error";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.message(), "state mismatch in 3-legged-OAuth flow");
  }
  // Six random bytes encode to these eight characters. The same state must appear in the address,
  // and the client secret must not, since that address is handed to the browser.
  EXPECT_EQ(seen_state.size(), 8u);
  EXPECT_NE(seen_url.find("&state=" + seen_state), std::string::npos) << seen_url;
  EXPECT_EQ(seen_url.find("s3cr3t"), std::string::npos);
}

// The built-in deployment is used as it stands, without filling in a client secret. The error has
// to name the setting, and it has to come before the handler maker is called.
TEST(NewOauth2Token, MissingClientSecretNamesTheSetting) {
  Deployment d = BuiltinDeployment();
  Context ctx{d};
  bool asked = false;
  try {
    NewOauth2Token(ctx, [&](const std::string&) -> AuthHandler {
      asked = true;
      return [](const std::string&) { return std::make_pair(std::string(), std::string()); };
    });
    ADD_FAILURE() << "no error";
  } catch (const base::Error& e) {
    EXPECT_NE(e.message().find("auth.oauth_client_secret"), std::string::npos) << e.message();
  }
  EXPECT_FALSE(asked) << "the user is not sent to log in without a usable client";
}

}  // namespace
}  // namespace robotlibs::authentication
