#include "framework/table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "framework/command.h"
#include "base/gofmt.h"
#include "framework/terminal_text.h"
#include "testing/screen_width.h"

namespace fw {
namespace {

using testing_support::ScreenWidth;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Table, PadCountsCodePointsAndNeverCuts) {
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("机器", 4), "机器  ");
  EXPECT_EQ(PadRight("toolong", 3), "toolong");
  EXPECT_EQ(Rule(3), "---\n");
}

TEST(Table, DisplayWidthOfWideAndCombiningCharacters) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("机器人"), 6u);
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);  // e + combining acute
  EXPECT_EQ(DisplayWidth("\xF0\x9F\x98\x80"), 2u);
  // Format characters take no column.
  EXPECT_EQ(DisplayWidth("a\u202eb\u202c\u2066\u2069"), 2u);
  EXPECT_EQ(DisplayWidth("\u00ad\u200b\ufeff\u2060\U000e0001\U000e0041"), 0u);
}

// Widths come from Unicode's tables (utf8proc), which a hand-made list of
// ranges missed: emoji shown wide, spacing and other combining marks of every
// script, and symbols that are wide only in emoji presentation.
TEST(Table, DisplayWidthFollowsUnicodeTables) {
  const std::pair<std::string, size_t> cases[] = {
      {"\u231a\u26a1\u2705\u2b50", 8},        // watch, high voltage, check mark, star
      {"\U0001f680\U0001f7e0\U0001fae0", 6},  // rocket, orange circle, melting face
      {"\U0001f321\U0001f5a5\U0001f441", 3},  // text-style pictographs: one column
      {"\u0915\u0903", 1},                    // Devanagari KA + visarga (spacing mark)
      {"\u05d0\u05b0", 1},                    // Hebrew ALEF + sheva
      {"\u0628\u064e", 1},                    // Arabic BEH + fatha
      {"\u304b\u3099", 2},                    // KA + combining voiced mark
      {"\u3000\u302a", 2},                    // ideographic space + tone mark
      {"\ua960\ufe10\ufe50", 6},              // Hangul jamo extended-A, vertical and small forms
      {"\U00017000\U0001b000", 4},            // Tangut, kana supplement
      {"\uff01\uff21\uff60", 6},              // fullwidth forms: first, A, last
      {"\uffe0\uffe6", 4},                    // fullwidth signs: cent, won
      {"\uff61\uffe8", 2},                    // halfwidth forms beside them
      {"\u3248", 1},                          // circled number ten: ambiguous, narrow
      {"a\u2028b", 2},                        // line separator
      {"\u00ad", 0},                          // soft hyphen: a format character
      {"\x1b\u00e9\xc2\x85", 3},              // controls and C1 one column each
      {"\xff\xe6\x9c", 3},                    // bytes that are not UTF-8: one each
  };
  for (const auto& [text, width] : cases) EXPECT_EQ(DisplayWidth(text), width) << text;
}

TEST(Table, BoxWithWideCellsAndFooterAsExtraColumn) {
  BoxedTable t({"#", "name"});
  t.Append({"1", "地图"});
  t.Append({"22", "x"});
  t.SetFooter({"", "", "Next Offset @20"});
  EXPECT_EQ(t.Render(),
            "+----+------+-----------------+\n"
            "| #  | NAME |                 |\n"
            "+----+------+-----------------+\n"
            "| 1  | 地图 |                 |\n"
            "| 22 | x    |                 |\n"
            "+----+------+-----------------+\n"
            "|    |      | NEXT OFFSET @20 |\n"
            "+----+------+-----------------+\n");
}

TEST(Table, ShortRowsArePaddedAndMixedScriptsMeasuredByColumns) {
  BoxedTable t({"id", "name", "floor"});
  t.Append({"a"});
  t.Append({"b", "A座 e\xCC\x81", "12"});
  EXPECT_EQ(t.Render(),
            "+----+-------+-------+\n"
            "| ID | NAME  | FLOOR |\n"
            "+----+-------+-------+\n"
            "| a  |       |       |\n"
            "| b  | A座 e\xCC\x81 | 12    |\n"
            "+----+-------+-------+\n");
}

TEST(Table, EmptyTableIsFourLines) {
  BoxedTable t({"#", "created at"});
  EXPECT_EQ(t.Render(),
            "+---+------------+\n"
            "| # | CREATED AT |\n"
            "+---+------------+\n"
            "+---+------------+\n");
}

// Cells of every kind a name from a server can hold.
const std::vector<std::string> kHostileCells = {
    "\x1b]0;owned\a\x1b[2J",
    "fake\rDone\b\x7f",
    "\xc2\x9b" "31m\xc2\x85\x9b",
    "invoice\u202egpj.exe\u202c",
    "\u2066\u2067\u2068\u2069\u200e\u200f",
    "zero\u200bwidth\u200d\ufeff\u00ad\u2060",
    "tab\there\nnext line",
    "\xff\xfe\xe6\x9c",
    "机器人 大厅一层",
    "한국어 지도",
    "e\u0301a\u0308 n\u0303",
    "\U0001f600\U0001f44d ok",
    "\U000e0001\U000e0041tag",
    "",
};

BoxedTable HostileTable() {
  BoxedTable t({"#", "name", "\u202eheader"});
  for (size_t i = 0; i < kHostileCells.size(); ++i) {
    t.Append({std::to_string(i), kHostileCells[i], kHostileCells[kHostileCells.size() - 1 - i]});
  }
  t.SetFooter({"", "", "", "next \u202e @" + kHostileCells[0]});
  return t;
}

// On a terminal every cell is escaped and padded for its escaped form: every
// line of the box is as wide as the others, to DisplayWidth and to the C
// library alike, and nothing that could move, hide or reorder text is left.
TEST(Table, OnATerminalEveryLineOfTheBoxIsAsWideAsTheOthers) {
  std::string out = HostileTable().Render(CellText::kTerminal);
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), kHostileCells.size() + 6);
  const size_t width = DisplayWidth(lines[0]);
  for (const auto& line : lines) {
    EXPECT_EQ(DisplayWidth(line), width) << line;
    EXPECT_EQ(ScreenWidth(line), static_cast<int>(width)) << line;
    for (size_t i = 0; i < line.size();) {
      size_t len = 0;
      char32_t r = base::DecodeRune(line, i, len);
      EXPECT_FALSE(r < 0x20 || (r >= 0x7F && r <= 0x9F) || IsFormatCharacter(r) ||
                   (r == 0xFFFD && len == 1))
          << "U+" << std::hex << static_cast<uint32_t>(r) << " in " << line;
      i += len;
    }
  }
  EXPECT_NE(out.find("| 1  | fake\\rDone\\b\\x7f "), std::string::npos) << out;
  EXPECT_NE(out.find("| invoice\\u202egpj.exe\\u202c "), std::string::npos) << out;
  EXPECT_NE(out.find("| 机器人 大厅一层 "), std::string::npos) << out;
}

// To a pipe every byte of a cell goes out as it is; format characters take
// no column, so a box without line breaks in its cells still lines up by
// DisplayWidth.
TEST(Table, ToAPipeCellsKeepTheirBytes) {
  BoxedTable t({"#", "name"});
  for (const auto& c : kHostileCells) {
    if (c.find('\n') == std::string::npos) t.Append({"1", c});
  }
  std::string out = t.Render();
  EXPECT_EQ(out, t.Render(CellText::kAsIs));
  for (const auto& c : kHostileCells) {
    if (c.find('\n') == std::string::npos) {
      EXPECT_NE(out.find("| 1 | " + c + " "), std::string::npos) << c;
    }
  }
  auto lines = Lines(out);
  for (const auto& line : lines) EXPECT_EQ(DisplayWidth(line), DisplayWidth(lines[0])) << line;

  BoxedTable bidi({"name"});
  bidi.Append({"ab\u202ec"});
  bidi.Append({"abcd"});
  EXPECT_EQ(bidi.Render(),
            "+------+\n"
            "| NAME |\n"
            "+------+\n"
            "| ab\u202ec  |\n"
            "| abcd |\n"
            "+------+\n");
}

// The printf-style tables pad the shown form too, counting code points.
TEST(Table, CellPadCountsWhatTheOutputShows) {
  IO io;
  const std::pair<std::string, std::string> cases[] = {
      {"a\x1b", "a\\x1b   "},
      {"\u202eab", "\\u202eab"},
      {"机器", "机器      "},
      {"a\tb", "a\\tb    "},
  };
  for (const auto& [cell, shown] : cases) {
    io.out_terminal = true;
    EXPECT_EQ(CellPad(io)(cell, 8), shown) << cell;
    io.out_terminal = false;
    EXPECT_EQ(CellPad(io)(cell, 8), PadRight(cell, 8)) << cell;
  }
  EXPECT_EQ(PadRight("a\x1b", 8), "a\x1b      ");
}

}  // namespace
}  // namespace fw
