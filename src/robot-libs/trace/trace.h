// The request trace an operator turns on with QUILLMERE_DEBUG=api: every
// request the tool makes (gRPC, HTTP, the map store's SQL) is told on
// standard error, a line when it starts and one when it ends, each stamped
// with the time since the first line. Secrets never appear in it: values
// under secret-looking names are shown as [redacted].
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace robotlibs::trace {

inline constexpr const char* kDebugVar = "QUILLMERE_DEBUG";
inline constexpr const char* kRedacted = "[redacted]";
// What of a message or statement a line shows at most.
inline constexpr size_t kMaxShown = 4096;

// Whether the trace is on: a Scope gave it a stream.
bool Api();

// Turns the trace on (out not null) or off for its life, restoring what was
// before. The process that reads QUILLMERE_DEBUG (the tool's main, the
// service library's entry points) opens one around its work, so that the
// switch and the stream come from its IO like every other input, and a test
// can trace into a stream of its own.
class Scope {
 public:
  explicit Scope(std::ostream* out);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::ostream* before_;
};

// Whether a value of QUILLMERE_DEBUG names "api".
inline bool NamesApi(const char* value) {
  if (!value) return false;
  std::string_view s(value);
  while (true) {
    auto comma = s.find(',');
    if (s.substr(0, comma) == "api") return true;
    if (comma == std::string_view::npos) return false;
    s.remove_prefix(comma + 1);
  }
}

// Writes "[api +S.ssssss] text" as one line on the trace's stream, on a
// terminal or not: a control byte left in text (a server's line feed) is
// escaped, so that no text can start a line of its own.
void Line(std::string_view text);

// Text from a peer (a status message, an error, a header value) as one
// quoted token, cut to max bytes first: Go's %q, so that neither a control
// byte nor a quote can end the token early.
std::string Quoted(std::string_view text, size_t max = kMaxShown);

// Names that hold secrets: passwords, tokens, cookies, keys, signatures.
bool SecretName(std::string_view name);

// Whether text holds a secret-looking word anywhere ("DB_PASSWORD=...").
bool MentionsSecret(std::string_view text);

// Where text longer than max is cut: at max, or before the UTF-8 sequence
// that crosses it.
size_t CutPoint(std::string_view text, size_t max);

// text cut to kMaxShown bytes (never inside a UTF-8 sequence), saying the
// whole size when cut.
std::string Cut(const std::string& text, size_t max = kMaxShown);

// A URL with the values of secret-looking query parameters (signatures,
// credentials, codes, tokens) redacted, and a password in its user part.
std::string RedactUrl(const std::string& url);

// A duration in Go's form ("1.234567ms").
std::string Took(double seconds);

}  // namespace robotlibs::trace
