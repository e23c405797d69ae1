// The request trace an operator turns on with QUILLMERE_DEBUG=api: every
// request the tool makes (gRPC, HTTP, the map store's SQL) is told on
// standard error, a line when it starts and one when it ends, each stamped
// with the time since the first line. Secrets never appear in it: values
// under secret-looking names are shown as [redacted].
#pragma once

#include <string>
#include <string_view>

namespace robotlibs::trace {

inline constexpr const char* kDebugVar = "QUILLMERE_DEBUG";
inline constexpr const char* kRedacted = "[redacted]";
// What of a message or statement a line shows at most.
inline constexpr size_t kMaxShown = 4096;

// True when QUILLMERE_DEBUG names "api" (a comma-separated list; other
// words are ignored). Read once.
bool Api();

// Writes "[api +S.ssssss] text" as one line on standard error.
void Line(std::string_view text);

// Names that hold secrets: passwords, tokens, cookies, keys, signatures.
bool SecretName(std::string_view name);

// text cut to kMaxShown bytes (never inside a UTF-8 sequence), saying the
// whole size when cut.
std::string Cut(const std::string& text, size_t max = kMaxShown);

// A URL with the values of secret-looking query parameters (signatures,
// credentials, codes, tokens) redacted.
std::string RedactUrl(const std::string& url);

// A duration in Go's form ("1.234567ms").
std::string Took(double seconds);

}  // namespace robotlibs::trace
