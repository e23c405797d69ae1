#include "framework/table.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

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

}  // namespace
}  // namespace fw
