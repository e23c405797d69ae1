#include "framework/terminal_text.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fw {
namespace {

std::string Filtered(const std::string& in) {
  std::ostringstream target;
  {
    EscapingStreambuf buf(target.rdbuf());
    std::ostream os(&buf);
    os << in;
  }
  return target.str();
}

TEST(TerminalText, EscapesControlCharactersAndKeepsTheRest) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"robot-1\tok\n", "robot-1\tok\n"},
      {"\x1b]0;owned\a", "\\x1b]0;owned\\a"},      // window title
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},        // clear screen
      {"fake\rDone\b\f\v", "fake\\rDone\\b\\f\\v"},  // overwrite a line
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7f", "\\x7f"},
      {"\xc2\x9b" "31m \xc2\x85", "\\u009b31m \\u0085"},  // C1 in UTF-8
      {"\x9b" "31m", "\\x9b31m"},                          // stray 8-bit CSI
      {"机器人 é ü \xc2\xa0 \xf0\x9f\x98\x80", "机器人 é ü \xc2\xa0 \xf0\x9f\x98\x80"},
      {"\xe6\x9c\x9b", "\xe6\x9c\x9b"},  // continuation bytes in 0x80..0x9f
      {"\xc2\xc2\x85", "\xc2\\u0085"},
      {"\xff\xfe \xa0", "\xff\xfe \xa0"},  // invalid UTF-8 that controls nothing
      {"end\xc2", "end\xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Filtered(c.in), c.want) << c.in;
}

// Bytes arrive in any pieces: one at a time, and in writes larger than the
// buffer, with a character split across them.
TEST(TerminalText, SameResultWhateverTheWriteSizes) {
  std::string in;
  for (int i = 0; i < 3000; ++i) in += "n\xc2\x85\x1b[K机\r";
  std::string want = Filtered(in);
  ASSERT_EQ(want.find('\x1b'), std::string::npos);
  std::ostringstream target;
  {
    EscapingStreambuf buf(target.rdbuf());
    std::ostream os(&buf);
    for (char c : in.substr(0, 5001)) os.put(c);
    os.write(in.data() + 5001, static_cast<std::streamsize>(in.size() - 5001));
  }
  EXPECT_EQ(target.str(), want);
}

TEST(TerminalText, ControlWritesPassToOtherStreamsUnchanged) {
  std::ostringstream os;
  WriteTerminalControl(os, "File size:3\r");
  EXPECT_EQ(os.str(), "File size:3\r");
}

}  // namespace
}  // namespace fw
