// Token kinds, their stored form, sessions and identities.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>

#include "base/error.h"
#include "base/gofmt.h"
#include "base/gojson.h"
#include "robot-libs/authentication/authentication.h"
#include "robot-libs/utils/digest.h"

namespace robotlibs::authentication {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, which puts the leap day at the very end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  // Subtracting 399 rounds the division down for negative years, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 0, 31, 61, 92
  // and so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year. Day 0 gives era 4, yoe 369 and doy
// 306, hence month index 10, which is January, and day 1.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gathered so far, so that dividing by 365 does not run into the next
  // year near a year's end.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the previous year, so the civil year is one higher.
  y += m <= 2;
}

// Reads exactly n decimal digits and refuses signs and blanks, which std::stoi would accept. The
// length test comes first, so any position may be passed; on failure out must not be used.
bool Digits(const std::string& s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string TokenJsonText(TokenType type, const std::string& token) {
  // The ordered type keeps TokenType ahead of Token; the plain one sorts its members and would
  // write Token first.
  nlohmann::ordered_json j;
  j["TokenType"] = static_cast<int>(type);
  j["Token"] = token;
  return j.dump();
}

// A null pointer stands for a member that is absent and is reported as nil, just like a JSON null.
// Callers come here only for values that are not text.
[[noreturn]] void InterfaceConversion(const nlohmann::json* v) {
  std::string kind = !v || v->is_null() ? "nil"
                     : v->is_boolean()  ? "bool"
                     : v->is_number()   ? "float64"
                     : v->is_array()    ? "[]interface {}"
                                        : "map[string]interface {}";
  throw base::Error("interface conversion: interface {} is " + kind + ", not string");
}

}  // namespace

std::string TokenTypeName(TokenType t) {
  switch (t) {
    case TokenType::Session: return "Session";
    case TokenType::Cookie: return "Cookie";
    case TokenType::Oauth2: return "Oauth2";
  }
  // Reached for numbers outside the enumeration, so 7 gives "TokenType(7)".
  return "TokenType(" + std::to_string(static_cast<int>(t)) + ")";
}

Time Time::FromSystem(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  Time t;
  t.unix = ns / 1000000000;
  t.nanos = static_cast<int32_t>(ns % 1000000000);
  // Division truncates towards zero, so times before 1970 leave a negative remainder. Borrowing a
  // second keeps nanos within 0 to 999999999: -1.5 s becomes unix -2 and nanos 500000000.
  if (t.nanos < 0) {
    t.nanos += 1000000000;
    t.unix -= 1;
  }
  return t;
}

Time Time::Now() { return FromSystem(std::chrono::system_clock::now()); }

std::string FormatRfc3339Nano(const Time& t) {
  // Rounds down for times before 1970 too, so secs stays within 0 to 86399. For -1 the day is -1
  // and secs is 86399, which prints as 1969-12-31T23:59:59Z.
  int64_t days = t.unix >= 0 ? t.unix / 86400 : -((-t.unix + 86399) / 86400);
  int64_t secs = t.unix - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y),
                m, d, static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  std::string out = buf;
  // The nine-digit form keeps leading zeros and then loses the trailing ones: 5000000 ns prints as
  // ".005". Whole seconds get no fraction at all.
  if (t.nanos) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09d", t.nanos);
    std::string f = frac;
    f.erase(f.find_last_not_of('0') + 1);
    out += "." + f;
  }
  return out + "Z";
}

std::optional<Time> ParseRfc3339(const std::string& s) {
  int y, mo, d, h, mi, se;
  // The order of the tests matters: the size is checked before any single character is indexed.
  // Twenty is the shortest valid length, 19 characters of date and time plus a zone letter.
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, h) ||
      s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, se)) {
    return std::nullopt;
  }
  static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The table allows 29 days in February, so the leap test is made separately; 2000 passes and
  // 1900 does not. A leap second written as 60 is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > kMonthDays[mo - 1] || (mo == 2 && d == 29 && !leap) ||
      h > 23 || mi > 59 || se > 59) {
    return std::nullopt;
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    size_t n = pos - start;
    if (n == 0 || n > 9) return std::nullopt;
    // Padding on the right turns the digits into nanoseconds: ".25" becomes 250000000. More than
    // nine digits are refused, not rounded.
    std::string frac = s.substr(start, n) + std::string(9 - n, '0');
    nanos = std::stoi(frac);
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // Digits has proved that the two hour digits exist, but not the colon behind them, hence the
    // extra bounds test before it is read.
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  Time t;
  // The offset is subtracted to reach UTC: 1970-01-01T01:00:00+02:00 gives 3600 - 7200 = -3600.
  t.unix = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
           h * 3600 + mi * 60 + se - offset;
  t.nanos = nanos;
  return t;
}

std::string RawStdBase64Encode(const std::string& bytes) {
  return util::Base64(bytes, util::Base64Form::kRawStd);
}

std::optional<std::string> RawStdBase64Decode(const std::string& text) {
  return util::RawBase64Decode(text);
}

// Empty token_type and refresh_token are left out, and ParseOauth2RecordJson reads a missing
// member as empty, so the record survives the round trip. The expiry is written even when it was
// not set.
std::string Oauth2RecordJson(const Oauth2Record& r) {
  nlohmann::ordered_json j;
  j["access_token"] = r.access_token;
  if (!r.token_type.empty()) j["token_type"] = r.token_type;
  if (!r.refresh_token.empty()) j["refresh_token"] = r.refresh_token;
  j["expiry"] = FormatRfc3339Nano(r.expiry);
  return j.dump();
}

// Reports bad text through a discarded value instead of throwing, so callers must test the result;
// is_object is false for it. The optional refusal receives the first check's error only, and stays
// untouched on a plain syntax error.
nlohmann::json ParseJson(const std::string& text, std::optional<base::Error>* refusal) {
  if (auto e = base::gojson::Refusal(text)) {
    if (refusal) *refusal = e;
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return nlohmann::json::parse(text, nullptr, false);
}

std::optional<Oauth2Record> ParseOauth2RecordJson(const std::string& text) {
  auto j = ParseJson(text);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Oauth2Record r;
  // Returns false only for a member of the wrong type. A missing or null one counts as read and
  // leaves the field as it was.
  auto str = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!str("access_token", r.access_token) || !str("token_type", r.token_type) ||
      !str("refresh_token", r.refresh_token)) {
    return std::nullopt;
  }
  std::string expiry;
  if (!str("expiry", expiry)) return std::nullopt;
  // A missing expiry is allowed, but a malformed one rejects the entire record.
  if (!expiry.empty()) {
    auto t = ParseRfc3339(expiry);
    if (!t) return std::nullopt;
    r.expiry = *t;
  }
  return r;
}

std::string KratosSessionToken::ToJson() const { return TokenJsonText(GetTokenType(), token_); }
std::string KratosCookieToken::ToJson() const { return TokenJsonText(GetTokenType(), token_); }
std::string HydraOauth2Token::ToJson() const {
  // The record is wrapped twice: its JSON is base64-encoded and becomes the Token text of the
  // outer JSON. FromJson undoes the inner layer and DecodeTokenJson the outer.
  return TokenJsonText(GetTokenType(), RawStdBase64Encode(Oauth2RecordJson(token_)));
}

// Tokens are written verbatim into request header lines, where a carriage return or line feed
// would end the line early.
bool HeaderSafe(const std::string& token) { return token.find_first_of("\r\n") == std::string::npos; }

// Rebuilds a token from the pair that DecodeTokenJson returns. Null means an unknown type,
// undecodable text or a line break in a part that goes into a header, so callers must test for it.
std::unique_ptr<Token> FromJson(int token_type, const std::string& token) {
  switch (token_type) {
    case 0:
    case 1:
      if (!HeaderSafe(token)) return nullptr;
      if (token_type == 0) return std::make_unique<KratosSessionToken>(token);
      return std::make_unique<KratosCookieToken>(token);
    case 2: {
      auto raw = RawStdBase64Decode(token);
      if (!raw) return nullptr;
      auto rec = ParseOauth2RecordJson(*raw);
      if (!rec || !HeaderSafe(rec->access_token) || !HeaderSafe(rec->token_type)) return nullptr;
      return std::make_unique<HydraOauth2Token>(std::move(*rec));
    }
    default: return nullptr;
  }
}

// Opens only the outer layer and throws on bad input. The type number is not matched against the
// known kinds here; FromJson does that. Missing or null members leave type 0 and an empty token.
std::pair<int, std::string> DecodeTokenJson(const std::string& text) {
  if (auto e = base::gojson::Refusal(text)) throw *e;
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's byte position counts from 1 and passes the end of the text when input runs out.
    // Handling that case first also keeps the index below within the text.
    if (e.byte >= text.size() + 1 || text.find_first_not_of(" \t\r\n") == std::string::npos) {
      throw base::Error("unexpected end of JSON input");
    }
    throw base::Error("invalid character " + base::QuoteRune(static_cast<unsigned char>(text[e.byte - 1])) +
                    " in credentials at offset " + std::to_string(e.byte));
  }
  if (!j.is_object()) {
    throw base::Error("json: cannot unmarshal " + std::string(j.type_name()) +
                    " into Go value of type authentication.TokenJson");
  }
  int type = 0;
  std::string token;
  // Member names match regardless of case, as the stored form's decoder does.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string key = base::LowerAscii(it.key());
    if (key == "tokentype" && !it->is_null()) {
      // A number written with a fraction or exponent, even 1.0, is not an integer to the parser
      // and is refused.
      if (!it->is_number_integer()) {
        throw base::Error("json: cannot unmarshal " + std::string(it->type_name()) +
                        " into Go struct field TokenJson.TokenType of type authentication.TokenType");
      }
      auto v = it->get<int64_t>();
      if (v < INT32_MIN || v > INT32_MAX) {
        throw base::Error("json: cannot unmarshal number " + it->dump() +
                        " into Go struct field TokenJson.TokenType of type authentication.TokenType");
      }
      type = static_cast<int>(v);
    } else if (key == "token" && !it->is_null()) {
      if (!it->is_string()) {
        throw base::Error("json: cannot unmarshal " + std::string(it->type_name()) +
                        " into Go struct field TokenJson.Token of type string");
      }
      token = it->get<std::string>();
    }
  }
  return {type, token};
}

// Throws unless the trait exists and is text, so an empty result means that the trait itself is
// empty.
std::string KratosIdentity::Trait(const std::string& name) const {
  if (!traits_.is_object()) InterfaceConversion(nullptr);
  auto it = traits_.find(name);
  if (it == traits_.end()) InterfaceConversion(nullptr);
  if (!it->is_string()) InterfaceConversion(&*it);
  return it->get<std::string>();
}

std::string KratosIdentity::GetFullname() const {
  // The username stands in only when fullname is absent. A fullname that is present but null or
  // not text makes Trait throw.
  if (traits_.is_object() && traits_.contains("fullname")) return Trait("fullname");
  return Trait("username");
}

Uuid KratosIdentity::GetUuid() const { return MustParseUuid(id_); }

// Requires an identity with a textual id; active and expires_at may be missing or null and then
// stay unset. A value of the wrong type throws instead of being taken as unset.
KratosSession KratosSession::FromJson(const nlohmann::json& j) {
  auto bad = [](const std::string& why) {
    return base::Error("decoding the identity service's session: " + why);
  };
  if (!j.is_object()) throw bad("not a JSON object");
  KratosSession s;
  if (auto it = j.find("active"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) throw bad("\"active\" is not a boolean");
    s.active_ = it->get<bool>();
  }
  if (auto it = j.find("expires_at"); it != j.end() && !it->is_null()) {
    std::optional<Time> t;
    if (it->is_string()) t = ParseRfc3339(it->get<std::string>());
    if (!t) throw bad("\"expires_at\" is not an RFC 3339 time");
    s.expires_at_ = t;
  }
  auto ident = j.find("identity");
  if (ident == j.end() || !ident->is_object()) throw bad("no identity");
  auto id = ident->find("id");
  if (id == ident->end() || !id->is_string()) throw bad("the identity has no id");
  // Missing traits become null, which shows only when Trait is called and throws.
  s.identity_ = KratosIdentity(id->get<std::string>(), ident->value("traits", nlohmann::json()));
  return s;
}

bool KratosSession::IsExpiredAt(const Time& now) const {
  // A session without an expiry time counts as expired.
  return !expires_at_ || expires_at_->Before(now);
}

bool KratosSession::IsValidAt(const Time& now) const {
  // An unset active flag counts as false, so an incomplete answer from the identity service does
  // not yield a valid session.
  return active_.value_or(false) && !IsExpiredAt(now);
}

// Parses the claims anew on each call and returns an empty name when they are unusable or lack the
// claim, where KratosIdentity::Trait would throw.
std::string HydraSession::GetUsername() const {
  auto j = ParseJson(claims_);
  if (j.is_discarded() || !j.is_object()) return "";
  auto it = j.find("preferred_username");
  if (it == j.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

Uuid HydraSession::GetUuid() const { return MustParseUuid(subject_); }

std::string base64URLEncode(const std::string& bytes) {
  return util::Base64(bytes, util::Base64Form::kRawUrl);
}

std::string CodeChallengeS256(const std::string& verifier) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // Hashes the verifier's text as sent, not the random bytes behind it. SHA-256 gives 32 bytes,
  // which make 43 characters in the unpadded form PKCE requires.
  EVP_Digest(verifier.data(), verifier.size(), md, &n, EVP_sha256(), nullptr);
  return base64URLEncode(std::string(reinterpret_cast<char*>(md), n));
}

// The length counts random bytes before encoding, so the returned text is about a third longer.
std::string randString(size_t length) {
  std::string bytes;
  while (bytes.size() < length) {
    unsigned char buf[64];
    // Any result but 1 means that the buffer may not be random, so nothing is returned from it.
    if (RAND_bytes(buf, sizeof buf) != 1) throw base::Error("crypto/rand: no random bytes");
    for (unsigned char b : buf) {
      // Bytes of 255 are dropped, which leaves the values 0 to 254 equally likely; the outer loop
      // draws another block if too few remain.
      if (b != 255 && bytes.size() < length) bytes += static_cast<char>(b);
    }
  }
  return util::Base64(bytes, util::Base64Form::kUrl);
}

}  // namespace robotlibs::authentication
