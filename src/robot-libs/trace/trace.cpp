#include "robot-libs/trace/trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace robotlibs::trace {

namespace {

bool ReadSwitch() {
  const char* v = std::getenv(kDebugVar);
  if (!v) return false;
  std::string_view s(v);
  while (!s.empty()) {
    auto comma = s.find(',');
    if (s.substr(0, comma) == "api") return true;
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return false;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool Api() {
  static const bool on = ReadSwitch();
  return on;
}

void Line(std::string_view text) {
  static std::mutex mu;
  static const auto start = std::chrono::steady_clock::now();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "[api +%.6fs] ", s);
  std::string line = stamp;
  line.append(text);
  line += '\n';
  // Through std::cerr: on a terminal its control characters are escaped.
  std::lock_guard<std::mutex> lock(mu);
  std::cerr << line << std::flush;
}

bool SecretName(std::string_view name) {
  std::string n = Lower(name);
  if (n == "ak" || n == "sk" || n == "code" || n == "code_verifier") return true;
  for (const char* word : {"password", "passwd", "secret", "token", "cookie", "signature",
                           "authorization", "credential", "access_key", "accesskey"}) {
    if (n.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string Cut(const std::string& text, size_t max) {
  if (text.size() <= max) return text;
  size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes in all)";
}

std::string RedactUrl(const std::string& url) {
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
  char buf[64];
  if (seconds < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.3fµs", seconds * 1e6);
  } else if (seconds < 1) {
    std::snprintf(buf, sizeof buf, "%.6fms", seconds * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.6fs", seconds);
  }
  return buf;
}

}  // namespace robotlibs::trace
