// Text from servers (names, values, error messages) ends up on the user's
// terminal, where a control character in it could clear the screen, set the
// window title or rewrite an earlier line, and a Unicode format character
// (a bidirectional override, a zero-width space) could reorder or hide what
// follows. EscapingStreambuf sits in front of a terminal's stream buffer and
// shows such characters in escaped form; output to pipes and files is never
// filtered.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace fw {

// Unicode's format characters (general category Cf, by utf8proc's tables):
// invisible, and some of them (U+202A..U+202E, U+2066..U+2069) reorder the
// text after them.
bool IsFormatCharacter(char32_t r);

// The terminal's view of a byte stream that arrives in pieces: C0 controls
// other than tab and line feed, DEL, C1 controls (U+0080..U+009F, "\u0085"),
// stray bytes 0x80..0x9F that are not part of a UTF-8 sequence ("\x9b") and
// format characters ("\u202e") are escaped Go-style ("\r", "\x1b");
// everything else, other invalid UTF-8 included, passes unchanged. A
// character split between pieces is held until it is complete.
class TerminalEscaper {
 public:
  void Add(std::string_view in, std::string& out);
  // Writes out a held part of a character as it is (a flush must not keep
  // bytes back). Should the rest complete a character that is escaped, the
  // rest is escaped byte by byte, so that it cannot reach the terminal whole.
  void Flush(std::string& out);

 private:
  void Complete(std::string& out);
  void Release(std::string& out);
  std::array<char, 4> held_{};
  size_t held_len_ = 0, need_ = 0;
  size_t sent_ = 0;  // held bytes already written out by a flush
};

// A table cell as a terminal should show it, for padding by what is shown:
// what TerminalEscaper escapes, and also tab and line feed ("\t", "\n", so
// the cell stays on its line and its width does not depend on tab stops) and
// every byte that is not valid UTF-8 ("\xff"), as Go's %q writes them.
std::string TerminalCell(std::string_view s);

// Whether TerminalCell gives s back unchanged.
bool ShownAsIs(std::string_view s);

// Escapes what TerminalEscaper escapes, in front of another stream buffer.
class EscapingStreambuf : public std::streambuf {
 public:
  explicit EscapingStreambuf(std::streambuf* target);
  ~EscapingStreambuf() override;
  EscapingStreambuf(const EscapingStreambuf&) = delete;
  EscapingStreambuf& operator=(const EscapingStreambuf&) = delete;

  // Writes out everything held, a half-seen character included (as a flush does).
  void Finish();

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void Drain();
  std::streambuf* target_;
  std::array<char, 4096> buf_;
  std::string out_;
  TerminalEscaper escaper_;
};

// Which standard streams are terminals (and so escaped).
struct TerminalStreams {
  bool out = false, err = false;
};

// Puts an EscapingStreambuf in front of std::cout and std::cerr, each only
// when its file descriptor is a terminal. Call once, at the start of main.
TerminalStreams EscapeControlsOnTerminals();

// Writes bytes that are meant to control the terminal (a progress line's
// "\r" and "\x1b[K") past any escaping: straight to the file descriptor for
// std::cout and std::cerr, after flushing what they hold.
void WriteTerminalControl(std::ostream& os, std::string_view bytes);

}  // namespace fw
