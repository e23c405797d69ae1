/*
 * Computes the Signature V4 Authorization value for one request, keeping nothing between calls.
 * Sign joins the normalised request parts into one text, hashes it, and signs the hash with a key
 * derived from the secret. UriEncode and CanonicalQuery also build the URL the client sends, so
 * changing either alters the signed text and the request together.
 */
#include "robot-libs/s3/signer.h"

#include <algorithm>
#include <ctime>

#include "base/gofmt.h"
#include "robot-libs/utils/digest.h"

namespace robotlibs::s3 {

namespace {


// Header values are trimmed and runs of spaces inside become one.
std::string TrimValue(const std::string& v) {
  std::string out;
  bool space = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // A gap is only remembered here and written when another character follows, so "  a  b "
      // becomes "a b".
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string ToString(const util::Sha256Sum& s) { return std::string(s.begin(), s.end()); }

}  // namespace

std::string UriEncode(const std::string& s, bool keep_slash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Unsigned, so bytes from 0x80 up stay valid for isalnum and as digit indexes: 0xC3 becomes %C3.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keep_slash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string CanonicalQuery(std::vector<std::pair<std::string, std::string>> query) {
  for (auto& [k, v] : query) {
    k = UriEncode(k, false);
    v = UriEncode(v, false);
  }
  // Sorted after encoding, because the canonical order is that of the encoded names and values.
  std::sort(query.begin(), query.end());
  std::string out;
  for (const auto& [k, v] : query) {
    if (!out.empty()) out += '&';
    out += k + "=" + v;
  }
  return out;
}

std::string AmzDate(long long unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

Signature Sign(const SignInput& in, const Credentials& creds) {
  std::vector<std::pair<std::string, std::string>> headers;
  headers.emplace_back("host", TrimValue(in.host));
  // Names are lower-cased before the sort, which would otherwise put capitals first.
  for (const auto& [k, v] : in.headers) headers.emplace_back(base::LowerAscii(k), TrimValue(v));
  std::sort(headers.begin(), headers.end());

  Signature s;
  std::string canonical_headers;
  for (const auto& [k, v] : headers) {
    canonical_headers += k + ":" + v + "\n";
    if (!s.signed_headers.empty()) s.signed_headers += ';';
    s.signed_headers += k;
  }
  // canonical_headers already ends in a newline, so the one added after it leaves the blank line
  // the format requires.
  s.canonical_request = in.method + "\n" + UriEncode(in.path, true) + "\n" +
                        CanonicalQuery(in.query) + "\n" + canonical_headers + "\n" +
                        s.signed_headers + "\n" + in.payload_hash;
  // "20240506T070809Z" gives the scope "20240506/us-east-1/s3/aws4_request".
  std::string date = in.amz_date.substr(0, 8);
  std::string scope = date + "/" + in.region + "/s3/aws4_request";
  s.string_to_sign = "AWS4-HMAC-SHA256\n" + in.amz_date + "\n" + scope + "\n" +
                     util::Hex(util::Sha256(s.canonical_request));
  // Each raw digest, not its hex form, keys the next step, so the order is fixed.
  auto key = util::HmacSha256("AWS4" + creds.secret_key, date);
  key = util::HmacSha256(ToString(key), in.region);
  key = util::HmacSha256(ToString(key), "s3");
  key = util::HmacSha256(ToString(key), "aws4_request");
  s.signature = util::Hex(util::HmacSha256(ToString(key), s.string_to_sign));
  s.authorization = "AWS4-HMAC-SHA256 Credential=" + creds.access_key + "/" + scope +
                    ", SignedHeaders=" + s.signed_headers + ", Signature=" + s.signature;
  return s;
}

}  // namespace robotlibs::s3
