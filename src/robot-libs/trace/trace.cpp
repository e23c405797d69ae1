#include "robot-libs/trace/trace.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "base/gofmt.h"

namespace robotlibs::trace {

namespace {

constexpr const char* kSecretWords[] = {"password", "passwd",     "secret",     "token",
                                        "cookie",   "signature",  "authorization", "credential",
                                        "access_key", "accesskey", "private_key"};


// Read from the transport's threads too.
std::atomic<std::ostream*> stream{nullptr};
std::mutex mu;

}  // namespace

bool Api() { return stream.load() != nullptr; }

Scope::Scope(std::ostream* out) : before_(stream.exchange(out)) {}

Scope::~Scope() { stream.store(before_); }

void Line(std::string_view text) {
  static const auto start = std::chrono::steady_clock::now();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[api +%.6fs] ", s);
  std::string line = stamp;
  line.reserve(line.size() + text.size() + 1);
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      line += c;
    } else if (const char* e = base::ShortEscape(u)) {
      line += e;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      line += hex;
    }
  }
  line += '\n';
  std::lock_guard<std::mutex> lock(mu);
  if (std::ostream* out = stream.load()) *out << line << std::flush;
}

bool SecretName(std::string_view name) {
  std::string n = base::LowerAscii(name);
  if (n == "ak" || n == "sk" || n == "code" || n == "code_verifier") return true;
  return MentionsSecret(n);
}

bool MentionsSecret(std::string_view text) {
  for (const char* word : kSecretWords) {
    std::string_view w(word);
    if (text.size() < w.size()) continue;
    for (size_t i = 0; i + w.size() <= text.size(); ++i) {
      if (base::EqualFoldAscii(text.substr(i, w.size()), w)) return true;
    }
  }
  return false;
}

size_t CutPoint(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

namespace {

std::string InAll(size_t size) { return "... (" + std::to_string(size) + " bytes in all)"; }

}  // namespace

std::string Quoted(std::string_view text, size_t max) {
  if (text.size() <= max) return base::Quote(text);
  return base::Quote(text.substr(0, CutPoint(text, max))) + InAll(text.size());
}

std::string Cut(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  return text.substr(0, CutPoint(text, max)) + InAll(text.size());
}

std::string RedactUrl(const std::string& whole) {
  std::string url = base::RedactedUrl(whole);
  auto q = url.find('?');
  if (q == std::string::npos) return url;
  std::string out = url.substr(0, q + 1);
  std::string_view query(url);
  query.remove_prefix(q + 1);
  bool first = true;
  while (true) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (!first) out += '&';
    first = false;
    if (eq != std::string_view::npos && SecretName(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      out += kRedacted;
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string Took(double seconds) {
  return base::FormatDuration(std::chrono::nanoseconds(std::llround(seconds * 1e9)));
}

}  // namespace robotlibs::trace
