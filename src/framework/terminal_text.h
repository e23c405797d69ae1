// Text from servers (names, values, error messages) ends up on the user's
// terminal, where a control character in it could clear the screen, set the
// window title or rewrite an earlier line. EscapingStreambuf sits in front of
// a terminal's stream buffer and shows such characters in escaped form;
// output to pipes and files is never filtered.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace fw {

// Escapes C0 controls other than tab and line feed, DEL, C1 controls
// (U+0080..U+009F, "\u0085") and stray bytes 0x80..0x9F that are not part of
// a UTF-8 sequence ("\x9b"), Go-style: "\r", "\x1b". Everything else,
// invalid UTF-8 included, passes unchanged.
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
  void Escape(const char* s, size_t n);
  std::streambuf* target_;
  std::array<char, 4096> buf_;
  std::string out_;
  int continuation_ = 0;  // UTF-8 continuation bytes still expected
  bool held_c2_ = false;  // a 0xC2 lead byte, waiting to see whether a C1 follows
};

// Puts an EscapingStreambuf in front of std::cout and std::cerr, each only
// when its file descriptor is a terminal. Call once, at the start of main.
void EscapeControlsOnTerminals();

// Writes bytes that are meant to control the terminal (a progress line's
// "\r" and "\x1b[K") past any escaping: straight to the file descriptor for
// std::cout and std::cerr, after flushing what they hold.
void WriteTerminalControl(std::ostream& os, std::string_view bytes);

}  // namespace fw
