/*
 * Drives the command-line tool through an interactive login and supplies the code a user would
 * paste. OauthLogin starts the tool, takes the address from its output and hands it to a callback;
 * SandboxAuthorize can serve as that callback's work, requesting the address with curl and taking
 * the code from the redirect through QueryParam. The base64 functions stand apart and share one
 * alphabet.
 */
#include "auth_flow.h"

#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {
const char* kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}
}  // namespace

// If the prompt does not come in time, nothing is typed and the child is still waited for, so the
// result shows what it did. If the address line is absent, url stays empty and code is called with
// an empty string.
OauthRun OauthLogin(const Options& opts, const std::function<std::string(const std::string&)>& code) {
  OauthRun run;
  Child child(CliPath(), {"auth", "oauth"}, opts);
  if (child.WaitForOutput("Enter code: ", 60000)) {
    const std::string& out = child.Output();
    const std::string prefix = "Please login via: ";
    auto b = out.find(prefix);
    if (b != std::string::npos) {
      b += prefix.size();
      run.url = out.substr(b, out.find('\n', b) - b);
    }
    child.Write(code(run.url) + "\n");
  }
  run.result = child.Wait();
  return run;
}

// The first parameter with this name and an equals sign wins, and an absent one gives an empty
// string. For "?x=1&code=a%2Bb", code yields "a+b".
std::string QueryParam(const std::string& url, const std::string& name) {
  auto q = url.find('?');
  if (q == std::string::npos) return "";
  std::string rest = url.substr(q + 1);
  size_t pos = 0;
  while (pos <= rest.size()) {
    auto amp = rest.find('&', pos);
    std::string kv = rest.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    auto eq = kv.find('=');
    if (kv.substr(0, eq) == name && eq != std::string::npos) {
      std::string v, raw = kv.substr(eq + 1);
      for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size()) {
          v += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          v += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return v;
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return "";
}

// The url must already have a query, since the login is appended with "&". Without -L curl does
// not follow the redirect but prints its target.
std::string SandboxAuthorize(const std::string& url, const std::string& ca_file,
                             const std::string& login, const std::string& password) {
  Options o;
  o.env = {{"PATH", "/usr/bin:/bin"}};
  auto r = Run("/usr/bin/curl",
               {"-sS", "--cacert", ca_file, "-o", "/dev/null", "-w", "%{redirect_url}",
                url + "&login=" + Escape(login) + "&password=" + Escape(password)},
               o);
  if (r.status != 0) throw std::runtime_error("curl: " + r.err);
  return QueryParam(r.out, "code");
}

std::string StdBase64(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kB64[(v >> k) & 63];
  }
  // One byte left gives two characters: "M" is 0x4D0000, whose top sextets 19 and 16 make "TQ==".
  if (bytes.size() - i == 1) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += std::string{kB64[v >> 18 & 63], kB64[v >> 12 & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += std::string{kB64[v >> 18 & 63], kB64[v >> 12 & 63], kB64[v >> 6 & 63], '='};
  }
  return out;
}

std::string RawBase64(const std::string& bytes) {
  std::string s = StdBase64(bytes);
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

std::string RawBase64Decode(const std::string& text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    const char* p = std::strchr(kB64, c);
    // strchr also finds the terminator, so a NUL needs its own test. "=" is refused too.
    if (!p || !c) throw std::runtime_error("not base64: " + text);
    v = v << 6 | static_cast<unsigned>(p - kB64);
    bits += 6;
    // Leftover bits are dropped: "TQ" holds 12, giving "M" and four unused.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 255);
    }
  }
  return out;
}

}  // namespace e2e
