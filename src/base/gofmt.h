// Text forms that users of the tool see in many places and that follow the
// conventions of Go programs: quoted strings (%q), numbers and durations, and
// lower-case system error texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Go's strconv.Quote: double quotes, escapes for quotes, backslashes, control
// characters, invalid UTF-8 and unprintable runes.
std::string Quote(std::string_view s);

// Go's %q for a single byte/rune, e.g. 'x'.
std::string QuoteRune(char32_t r);

// Go's time.Duration.String(): "1.234567ms", "2.5s", "1m30.25s", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

// strerror(errnum) the way Go prints syscall errors: lower-case first letter.
std::string ErrnoText(int errnum);

// "op path: text", Go's *PathError form, e.g. "open /x: no such file or directory".
std::string PathErrorText(std::string_view op, std::string_view path, int errnum);

// A YAML reader's refusal of text that is not UTF-8, in its words ("invalid
// leading UTF-8 octet"), or nothing.
std::optional<std::string> Utf8Problem(std::string_view s);

// Number of Unicode code points in a UTF-8 string (invalid bytes count as one).
size_t RuneCount(std::string_view s);

// Decodes one UTF-8 rune at s[i]; returns the rune (0xFFFD for invalid input)
// and sets len to the bytes consumed (at least 1).
char32_t DecodeRune(std::string_view s, size_t i, size_t& len);

void AppendRune(std::string& out, char32_t r);

// The short escape Go's %q gives a control character ("\\n", "\\a", ...),
// or nullptr when it has none and is written in hex.
const char* ShortEscape(char32_t r);

// Go's url.URL.Redacted(): a password in the user part shown as "xxxxx"
// ("https://ops:xxxxx@host/p"); anything else unchanged.
std::string RedactedUrl(std::string_view url);

// Go's strings.EqualFold for ASCII text: equal but for the case of letters.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// s with its ASCII letters in lower or upper case (other bytes as they are,
// whatever the locale).
std::string LowerAscii(std::string_view s);
std::string UpperAscii(std::string_view s);

}  // namespace base
