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
      // Format characters: bidi controls, zero-width ones, BOM, soft hyphen, tags.
      {"name\u202e\u2066gpj.exe\u2069\u202c", "name\\u202e\\u2066gpj.exe\\u2069\\u202c"},
      {"a\u200bb\u200dc\ufeff\u00ad\u061c", "a\\u200bb\\u200dc\\ufeff\\u00ad\\u061c"},
      {"\U000e0001\U000e0041", "\\U000e0001\\U000e0041"},
      // Their neighbours are printable and stay.
      {"\u200a\u2010\u2070\u00ac\u00ae", "\u200a\u2010\u2070\u00ac\u00ae"},
      {"\xe2\x80\x2e\xe2\x80", "\xe2\x80\x2e\xe2\x80"},  // cut short: nothing to escape
  };
  for (const auto& c : cases) EXPECT_EQ(Filtered(c.in), c.want) << c.in;
}

// Bytes arrive in any pieces: one at a time, and in writes larger than the
// buffer, with a character split across them.
TEST(TerminalText, SameResultWhateverTheWriteSizes) {
  std::string in;
  for (int i = 0; i < 3000; ++i) in += "n\xc2\x85\x1b[K机\r\u202e";
  std::string want = Filtered(in);
  ASSERT_EQ(want.find('\x1b'), std::string::npos);
  ASSERT_EQ(want.find("\u202e"), std::string::npos);
  std::ostringstream target;
  {
    EscapingStreambuf buf(target.rdbuf());
    std::ostream os(&buf);
    for (char c : in.substr(0, 5001)) os.put(c);
    os.write(in.data() + 5001, static_cast<std::streamsize>(in.size() - 5001));
  }
  EXPECT_EQ(target.str(), want);
}

// A flush in the middle of a character must let out what it holds, yet
// the rest cannot complete a bidi control on the terminal.
TEST(TerminalText, AFlushInsideACharacterLetsNoFormatCharacterThrough) {
  struct Case {
    std::string before, after, want;
  } cases[] = {
      {"x\xe2\x80", "\xae!", "x\xe2\x80\\xae!"},
      {"x\xe2", "\x80\xae", "x\xe2\\x80\\xae"},
      {"x\xc2", "\x85", "x\xc2\\x85"},
      {"x\xe6\x9c", "\xba", "x\xe6\x9c\xba"},  // 机, written whole in two parts
      {"x\xe6", "y", "x\xe6y"},
  };
  for (const auto& c : cases) {
    std::ostringstream target;
    {
      EscapingStreambuf buf(target.rdbuf());
      std::ostream os(&buf);
      os << c.before << std::flush;
      EXPECT_EQ(target.str(), c.before) << c.before;
      os << c.after;
    }
    EXPECT_EQ(target.str(), c.want) << c.before;
  }
}

TEST(TerminalText, CellsEscapeWhatCouldMoveOrHideText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain text \\ \"q\"", "plain text \\ \"q\""},
      {"a\tb\nc\rd\x1b[2J\x7f", "a\\tb\\nc\\rd\\x1b[2J\\x7f"},
      {"\xc2\x9b" "1m \x9b", "\\u009b1m \\x9b"},
      {"\u202eevil\u202c\u200b\ufeff\U000e0001", "\\u202eevil\\u202c\\u200b\\ufeff\\U000e0001"},
      {"\xff\xfe \xa0 \xe6\x9c", "\\xff\\xfe \\xa0 \\xe6\\x9c"},  // not UTF-8
      {"\xed\xa0\x80\xc0\xaf", "\\xed\\xa0\\x80\\xc0\\xaf"},    // surrogate, overlong
      {"机器人 한국어 e\u0301 \U0001f600 \ufffd", "机器人 한국어 e\u0301 \U0001f600 \ufffd"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalCell(c.in), c.want) << c.in;
}

TEST(TerminalText, ControlWritesPassToOtherStreamsUnchanged) {
  std::ostringstream os;
  WriteTerminalControl(os, "File size:3\r");
  EXPECT_EQ(os.str(), "File size:3\r");
}

}  // namespace
}  // namespace fw
