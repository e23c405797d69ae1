// Logging in against the sandbox's identity services: password and OAuth2
// logins, whoami, the credentials file, and how failures reach the user.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "auth_flow.h"
#include "sandbox.h"

namespace {

using nlohmann::json;

// What a password login as ada prints, and whoami after it. The brackets hold her full name; the
// OAuth tests below expect the same address and id with "[ada]" there.
const char* kAda = "Current user ada@example.test [Ada Lovelace] <7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d>\n";
const char* kFile = "run/quillmere-cli.credentials";
// Stands for credentials left by an earlier login. Its type 1 differs from the 0 that a password
// login stores and the 2 that an OAuth login stores, so a rewritten file cannot pass for this one
// when the failure tests compare it byte for byte.
const char* kOld = R"({"TokenType":1,"Token":"earlier"})";

// Gives the program a private runtime directory below home_. Tests plant a credentials file there
// through kFile, run a command, then look at the file's content and mode as well as at the output.
// gtest builds a new fixture for each test, so the environment entry is set before a test body
// starts.
class Auth : public e2e::SandboxTest {
 protected:
  Auth() {
    // Writing a file below run/ brings the directory into being, so it has to come before chmod.
    // Mode 0700 is what the XDG rules ask of a runtime directory.
    home_.Write("run/.keep", "");
    chmod((home_.path() + "/run").c_str(), 0700);
    // The program keeps its credentials in this directory, so kFile, which is relative to home_,
    // has to start with the same "run/".
    env_vars_["XDG_RUNTIME_DIR"] = home_.path() + "/run";
  }
  // The default password is the one that ada, bob and the three users with unusable sessions log
  // in with, so callers just name the user.
  e2e::Result Password(const std::string& who, const std::string& pw = "correct-horse") {
    return Run({"auth", "password", "-i", who, "-p", pw});
  }
  // Returns the permission bits alone: a regular file with st_mode 0100600 gives 0600. A file that
  // cannot be examined gives -1, which equals no mode, so a missing file fails the comparison.
  int Mode(const std::string& rel) {
    struct stat st;
    if (stat((home_.path() + "/" + rel).c_str(), &st) != 0) return -1;
    return st.st_mode & 0777;
  }
  // The auth settings of the sandbox with one key changed or dropped.
  std::string DeploymentWith(const std::string& key, const std::string& value) {
    // The sandbox's own deployment file is just read here; the change goes into a copy under
    // home_.
    std::ifstream in(sb_.deployment());
    std::string text, line;
    while (std::getline(in, line)) {
      // The match is on text, not on YAML structure: the line must start with exactly two spaces,
      // the key and a colon. A key nested deeper is copied unchanged, and a key that does not
      // occur leaves the copy equal to the original.
      if (line.find("  " + key + ":") == 0) {
        // An empty value drops the line altogether, so the setting is absent rather than blank.
        // The "no client secret" case depends on this.
        if (!value.empty()) text += "  " + key + ": " + value + "\n";
      } else {
        text += line + "\n";
      }
    }
    // The result goes straight into QUILLMERE_DEPLOYMENT, so it has to remain something the
    // program can open.
    return home_.Write("deployment.yaml", text, 0600);
  }
};

TEST_F(Auth, PasswordLoginSavesAPrivateFileAndWhoamiReadsIt) {
  home_.Write(kFile, kOld, 0644);  // an earlier, too widely readable file
  auto r = Password("ada@example.test");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kAda);
  // The file existed with 0644 before the login. A mode passed to open() takes effect just when a
  // file is created, so 0600 here shows that the login also tightens a file that is already there.
  EXPECT_EQ(Mode(kFile), 0600);
  auto stored = json::parse(home_.Read(kFile));
  // back() needs a non-empty string; parsing the same content on the line above throws on an empty
  // file, so that order matters.
  EXPECT_EQ(home_.Read(kFile).back(), '}') << "no trailing newline";
  // Plain json sorts its keys and would put "Token" first whatever the file holds. ordered_json
  // keeps the order of the text, so it can show that TokenType is written first.
  EXPECT_EQ(nlohmann::ordered_json::parse(home_.Read(kFile)).begin().key(), "TokenType");
  EXPECT_EQ(stored["TokenType"], 0);
  std::string token = stored["Token"];
  // The searches for a leaked token below need a real one: find("") matches at position 0, so an
  // empty token would make them fail for the wrong reason.
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(r.out.find(token), std::string::npos);
  EXPECT_EQ(r.err.find(token), std::string::npos);

  // Requests() hands over what arrived since the previous call: two requests for the login here,
  // then just one after whoami further down.
  auto reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["method"], "GET /self-service/login/api");
  // An empty object, not null: the request that starts the flow carries no query parameters.
  EXPECT_EQ(reqs[0]["query"], json::object());
  EXPECT_EQ(reqs[1]["method"], "POST /self-service/login");
  // The flow is checked for presence alone; its value is not compared.
  EXPECT_TRUE(reqs[1]["query"].contains("flow"));
  // The whole body is compared, so an additional field would fail as well. The log shows
  // "<redacted>" where the password was.
  EXPECT_EQ(reqs[1]["body"], (json{{"identifier", "ada@example.test"}, {"method", "password"},
                                   {"password", "<redacted>"}}));

  r = Run({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kAda);
  EXPECT_EQ(r.out.find(token), std::string::npos);
  reqs = sb_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "GET /sessions/whoami");
  // The log holds true in place of the header's value, which shows that the token was sent without
  // repeating it.
  EXPECT_EQ(reqs[0]["headers"]["x-session-token"], true);
}

// Logs in with a bare user name instead of an address; the output still shows the address, with
// the user name in the brackets.
TEST_F(Auth, WithoutFullnameTheUsernameIsShown) {
  auto r = Password("bob");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Current user bob@example.test [bob] <2a4f6c8e-0b1d-4f3a-8c5e-7a9b1c3d5e6f>\n");
}

// Each case plants kOld with mode 0640 again before it logs in. A successful login leaves 0600 and
// a new token, so either trace of a write would show up in the last two checks of the loop.
TEST_F(Auth, FailedLoginsLeaveTheFileAsItWas) {
  // Shared by the first two cases: a wrong password and an unknown identifier get the same
  // message, so the user is not told which of the two was wrong.
  const std::string invalid =
      "400 Bad Request: The provided credentials are invalid, check for spelling mistakes in your "
      "password or username, email address, or phone number.\n";
  struct Case {
    std::string name, identifier, password;
    // An empty {} in the table makes this a null json, which the loop tests with is_null() to tell
    // a case without faults from one with them.
    json faults;
    // An empty key means that the case runs with the sandbox's unchanged deployment.
    std::string deploy_key, deploy_value;  // a changed setting
    std::string err;                       // whole message, or prefix when ending in "*"
  } cases[] = {
      {"wrong password", "ada@example.test", "wrong", {}, "", "", invalid},
      {"unknown identifier", "nobody@example.test", "correct-horse", {}, "", "", invalid},
      {"service down", "ada@example.test", "correct-horse", {}, "kratos_public_url",
       "https://127.0.0.1:1", "Get \"https://127.0.0.1:1/self-service/login/api\": *"},
      {"garbage flow", "ada@example.test", "correct-horse",
       {{"http", {{{"path", "/self-service/login/api"}, {"status", 200}, {"body", "<html>oops"}}}}},
       "", "", "identity service login flow: the answer is not a JSON object (200 OK): <html>oops\n"},
      {"service error", "ada@example.test", "correct-horse",
       {{"http", {{{"path", "/self-service/login"}, {"status", 503}, {"body", "busy"}}}}}, "", "",
       "503 Service Unavailable\n"},
      {"garbage session", "ada@example.test", "correct-horse",
       {{"http", {{{"path", "/self-service/login"}, {"status", 200},
                   {"body", json{{"session_token", "t"}, {"session", "x"}}}}}}},
       "", "", "decoding the identity service's session: not a JSON object\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.Write(kFile, kOld, 0640);
    // A case without faults has to clear them, or it would run under those of the case before it.
    if (!c.faults.is_null()) sb_.SetFaults(c.faults); else sb_.ClearFaults();
    // Options are taken anew for each case, so a changed deployment does not carry over to the
    // next one.
    auto o = Opts();
    if (!c.deploy_key.empty()) o.env["QUILLMERE_DEPLOYMENT"] = DeploymentWith(c.deploy_key, c.deploy_value);
    auto r = Run({"auth", "password", "-i", c.identifier, "-p", c.password}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // back() needs a non-empty message, which each row has. For "service down" the star is cut off
    // and the text up to "login/api\": " is compared, leaving the reason for the failed connection
    // open. Taking substr from position 0 also works when the real message is shorter.
    if (c.err.back() == '*') {
      EXPECT_EQ(r.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1)) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(home_.Read(kFile), kOld);
    EXPECT_EQ(Mode(kFile), 0640);
  }
}

// Three real logins supply sessions that the service later rejects; the other contents are made by
// hand. Each is put in place of the credentials file, and whoami has to fail with status 2, print
// nothing to standard output and leave the file alone.
TEST_F(Auth, WhoamiRefusesBadCredentials) {
  auto stored = [](int type, const std::string& token) {
    // json sorts its keys, so stored(3, "x") gives {"Token":"x","TokenType":3}, the reverse of the
    // order a login writes.
    return json{{"TokenType", type}, {"Token", token}}.dump();
  };
  auto b64 = [](const std::string& s) { return e2e::StdBase64(s); };
  std::string rec = R"({"access_token":"a","expiry":"0001-01-01T00:00:00Z"})";
  // Sessions of seeded users the identity service reports as not usable.
  std::map<std::string, std::string> tokens;
  // Each login replaces the same file, so its content is copied before the next one starts. A
  // failed login ends the test, as the table below needs all three copies.
  for (const char* who : {"inactive@example.test", "expired@example.test", "noexpiry@example.test"}) {
    ASSERT_EQ(Password(who).status, 0);
    tokens[who] = home_.Read(kFile);
  }
  // The same file as kFile but as an absolute path, because the expected messages quote it in full
  // and remove() and mkfifo() do not go through home_.
  std::string missing = home_.path() + "/run/quillmere-cli.credentials";
  struct Case {
    std::string name;
    // Kept apart from the empty string, since a missing file and an empty one give different
    // messages.
    std::optional<std::string> content;  // nullopt: no file
    std::string err;
  } cases[] = {
      {"inactive", tokens["inactive@example.test"], "invalid token\n"},
      {"expired", tokens["expired@example.test"], "invalid token\n"},
      {"no expiry", tokens["noexpiry@example.test"], "invalid token\n"},
      {"unknown session", stored(0, "ory_st_unknown"),
       "401 Unauthorized: The request could not be authorized No valid session credentials found in the request.\n"},
      {"unknown cookie", stored(1, "ory_kratos_session=nope"),
       "401 Unauthorized: The request could not be authorized No valid session credentials found in the request.\n"},
      {"missing", std::nullopt, "open " + missing + ": no such file or directory\n"},
      {"empty", "", "unexpected end of JSON input\n"},
      {"truncated", R"({"TokenType":0,)", "unexpected end of JSON input\n"},
      {"type 3", stored(3, "x"), "invalid token\n"},
      {"type 7", stored(7, "x"), "invalid token\n"},
      {"padded", stored(2, b64(rec + " ")), "invalid token\n"},
      {"broken JSON inside", stored(2, e2e::RawBase64("{\"access_token\":")), "invalid token\n"},
  };
  // The record is 52 bytes, 53 with the added space. As 53 = 17 * 3 + 2, the last base64 group is
  // short and ends in one '='. Should rec change to a length that needs no padding, the case would
  // no longer test what its name says.
  ASSERT_NE(b64(rec + " ").find('='), std::string::npos) << "the padded case must have padding";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away what the previous case left, or "missing" would find a file. The result is
    // ignored because there may be nothing to remove.
    std::remove(missing.c_str());
    if (c.content) home_.Write(kFile, *c.content, 0600);
    auto r = Run({"auth", "whoami"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // whoami neither repairs nor deletes credentials it refuses; the case without a file has
    // nothing to compare.
    if (c.content) {
      EXPECT_EQ(home_.Read(kFile), *c.content);
    }
  }
  // Not a file: a FIFO would make whoami wait for a writer forever.
  std::remove(missing.c_str());
  // mkfifo() fails if the path exists, hence the removal just before it.
  ASSERT_EQ(mkfifo(missing.c_str(), 0600), 0);
  auto fifo = Run({"auth", "whoami"});
  EXPECT_EQ(fifo.status, 2);
  EXPECT_EQ(fifo.err, "read " + missing + ": not a regular file\n");
  // The FIFO has to go before the next write: opening one for writing waits until there is a
  // reader.
  std::remove(missing.c_str());
  // Not JSON at all: the decoder's message, whatever its wording.
  home_.Write(kFile, "hello", 0600);
  auto r = Run({"auth", "whoami"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.err.find("Current user"), std::string::npos);
}

TEST_F(Auth, XdgRuntimeDirMustBeSet) {
  for (auto args : {std::vector<std::string>{"auth", "whoami"},
                    std::vector<std::string>{"auth", "password", "-i", "ada", "-p", "correct-horse"}}) {
    // "unset" is a marker for this loop, not a value the program sees: it erases the variable,
    // while "" leaves it set but empty. Both have to give the same message.
    for (std::string value : {"", "unset"}) {
      auto o = Opts();
      if (value == "unset") o.env.erase("XDG_RUNTIME_DIR"); else o.env["XDG_RUNTIME_DIR"] = value;
      auto r = Run(args, o);
      EXPECT_EQ(r.status, 2) << args[1];
      EXPECT_EQ(r.err, "XDG_RUNTIME_DIR is not set\n") << args[1];
      EXPECT_EQ(r.out, "") << args[1];
    }
  }
}

// OauthLogin() passes the address that the program prints to the callback, and the callback's
// answer is typed in as the code. Here the callback signs in as ada, using the sandbox's own CA
// file.
TEST_F(Auth, OauthLoginThenWhoami) {
  home_.Write(kFile, kOld, 0644);
  auto flow = e2e::OauthLogin(Opts(), [&](const std::string& url) {
    return e2e::SandboxAuthorize(url, sb_.state() + "/ca.pem", "ada@example.test", "correct-horse");
  });
  ASSERT_EQ(flow.result.status, 0) << flow.result.err;
  // "Enter code: " has 12 characters, so the comparison starts right behind the prompt. The result
  // follows on the same line.
  EXPECT_EQ(flow.result.out.substr(flow.result.out.find("Enter code: ") + 12),
            "Current user ada@example.test [ada] <7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d>\n");
  EXPECT_EQ(Mode(kFile), 0600);
  auto stored = json::parse(home_.Read(kFile));
  EXPECT_EQ(stored["TokenType"], 2);
  std::string token = stored["Token"];
  // The stored token is base64 without padding. whoami refuses the padded form, as the "padded"
  // case above shows.
  EXPECT_EQ(token.find('='), std::string::npos);
  // For type 2 the token is an encoded JSON record, not the bare access token, so it is decoded
  // before its fields are checked.
  auto rec = json::parse(e2e::RawBase64Decode(token));
  EXPECT_EQ(rec["token_type"], "bearer");
  EXPECT_TRUE(rec.contains("refresh_token"));
  EXPECT_EQ(flow.result.out.find(rec["access_token"].get<std::string>()), std::string::npos);

  // The address: the sandbox issuer's /oauth2/auth, parameters sorted by name.
  const std::string& url = flow.url;
  // The port is asked of the running sandbox, so the expected origin is put together here.
  std::string origin = "https://localhost:" + std::to_string(sb_.port("identity"));
  // rfind(text, 0) looks at position 0 alone, which makes this a prefix test. It also fixes
  // client_id as the first parameter and code_challenge as the second.
  EXPECT_EQ(url.rfind(origin + "/oauth2/auth?client_id=3b9c6f0e-8a41-4d2b-9e57-1f6a2c8d4b70&code_challenge=", 0), 0u) << url;
  // The "&" and "=" delimit the name, so "code_challenge" does not match "code_challenge_method".
  // A parameter missing on the left of a comparison below gives npos, the largest value, and fails
  // it.
  auto at = [&](const std::string& k) { return url.find("&" + k + "="); };
  EXPECT_LT(at("code_challenge"), at("code_challenge_method"));
  EXPECT_LT(at("code_challenge_method"), at("redirect_uri"));
  EXPECT_LT(at("redirect_uri"), at("response_type"));
  EXPECT_LT(at("response_type"), at("scope"));
  EXPECT_LT(at("scope"), at("state"));
  // The closing "&" makes sure that the list of scopes ends here; the spaces between them are sent
  // as "+".
  EXPECT_NE(url.find("&scope=openid+profile+username+email&"), std::string::npos);
  EXPECT_NE(url.find("&redirect_uri=http%3A%2F%2F127.0.0.1%2F&"), std::string::npos);

  auto reqs = sb_.Requests();
  // Without this flag the loop would pass without checking anything if no token request had been
  // made.
  bool exchanged = false;
  for (const auto& q : reqs) {
    if (q["method"] != "POST /oauth2/token") continue;
    exchanged = true;
    EXPECT_EQ(q["body"]["grant_type"], "authorization_code");
    EXPECT_EQ(q["body"]["client_id"], "3b9c6f0e-8a41-4d2b-9e57-1f6a2c8d4b70");
    EXPECT_EQ(q["body"]["client_secret"], "<redacted>");  // sent in the body
  }
  EXPECT_TRUE(exchanged);

  auto r = Run({"auth", "whoami"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Current user ada@example.test [ada] <7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d>\n");
}

// Each case signs in for a real code, wraps it in other text and compares what reaches the token
// endpoint with the bare code.
TEST_F(Auth, OauthCodeIsTheFirstWordOfTheLine) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> line;  // typed for the code
    bool blank;                                            // no word at all
  };
  const Case cases[] = {
      {"blanks around", [](const std::string& c) { return " \t " + c + " \t "; }, false},
      {"more words", [](const std::string& c) { return c + " and more words"; }, false},
      {"tab between", [](const std::string& c) { return "\t" + c + "\tx"; }, false},
      {"blanks only", [](const std::string&) { return std::string(" \t "); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.Write(kFile, kOld, 0600);
    // Set by the callback while the login runs, so that the code can be compared with the request
    // afterwards.
    std::string code;
    auto flow = e2e::OauthLogin(Opts(), [&](const std::string& url) {
      code = e2e::SandboxAuthorize(url, sb_.state() + "/ca.pem", "ada@example.test", "correct-horse");
      return c.line(code);
    });
    ASSERT_FALSE(code.empty());
    // Differs from the empty string, so a blank line has to lead to a token request with no code
    // in it, and not to the request being left out.
    std::string sent = "(none)";
    for (const auto& q : sb_.Requests()) {
      if (q["method"] == "POST /oauth2/token") sent = q["body"].value("code", "");
    }
    EXPECT_EQ(sent, c.blank ? "" : code);
    // With no word on the line the login fails at the token request, and the earlier credentials
    // stay.
    if (c.blank) {
      EXPECT_EQ(flow.result.status, 2);
      EXPECT_EQ(home_.Read(kFile), kOld);
    } else {
      EXPECT_EQ(flow.result.status, 0) << flow.result.err;
      EXPECT_TRUE(flow.result.out.ends_with("Enter code: Current user ada@example.test [ada] "
                                            "<7d8e4c2a-1b3f-4a5e-9c6d-0e1f2a3b4c5d>\n"))
          << flow.result.out;
    }
  }
}

// Counterpart of FailedLoginsLeaveTheFileAsItWas for OAuth, with the same reset of file and faults
// before each case. A row also picks what is typed as the code: a fixed wrong answer, nothing, or
// a valid code from good, so that the failure comes from another step.
TEST_F(Auth, OauthFailuresSaveNothing) {
  std::string ca = sb_.state() + "/ca.pem";
  auto good = [&](const std::string& url) {
    return e2e::SandboxAuthorize(url, ca, "ada@example.test", "correct-horse");
  };
  struct Case {
    std::string name;
    std::function<std::string(const std::string&)> code;
    json faults;
    std::string deploy_key, deploy_value;
    std::string err;  // prefix
  } cases[] = {
      {"rejected code", [](const std::string&) { return std::string("bogus-code"); }, {}, "", "",
       "oauth2: \"invalid_grant\" \"The provided authorization grant"},
      {"empty code", [](const std::string&) { return std::string(); }, {}, "", "",
       "oauth2: \"invalid_grant\""},
      {"issuer mismatch", good,
       {{"http", {{{"path", "/.well-known/openid-configuration"}, {"status", 200},
                   {"body", {{"issuer", "https://elsewhere.example/"}, {"userinfo_endpoint", "https://x/"}}}}}}},
       "", "", "oidc: issuer did not match the issuer returned by provider, expected \"https://localhost:"},
      {"user info refused", good,
       {{"http", {{{"path", "/userinfo"}, {"status", 401}, {"body", {{"error", "request_unauthorized"}}}}}}},
       "", "", "401 Unauthorized: {\"error\":\"request_unauthorized\"}"},
      {"no client secret", good, {}, "oauth_client_secret", "",
       "deployment setting auth.oauth_client_secret is required but not set in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home_.Write(kFile, kOld, 0640);
    if (!c.faults.is_null()) sb_.SetFaults(c.faults); else sb_.ClearFaults();
    auto o = Opts();
    if (!c.deploy_key.empty()) o.env["QUILLMERE_DEPLOYMENT"] = DeploymentWith(c.deploy_key, c.deploy_value);
    auto flow = e2e::OauthLogin(o, c.code);
    EXPECT_EQ(flow.result.status, 2);
    // Compares just the start, as the messages go on with text that is not fixed here: the issuer
    // mismatch, for one, is cut off before the port.
    EXPECT_EQ(flow.result.err.substr(0, c.err.size()), c.err) << flow.result.err;
    EXPECT_EQ(flow.result.out.find("Current user"), std::string::npos);
    EXPECT_EQ(home_.Read(kFile), kOld);
    EXPECT_EQ(Mode(kFile), 0640);
  }
}

}  // namespace
