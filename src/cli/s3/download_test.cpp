#include "cli/s3/download.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace cli::s3 {
namespace {

// Parts of 10 bytes of a 35-byte object (the last part 5): the prefix grows
// only through parts complete in order, plus the start of the next one.
TEST(ReceivedPrefix, CountsOnlyBytesWithNoHoleBeforeThem) {
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> writes;  // offset, bytes
    std::vector<int64_t> prefixes;                    // after each write
  } cases[] = {
      {"in order", {{0, 4}, {4, 6}, {10, 10}, {20, 10}, {30, 5}}, {4, 10, 20, 30, 35}},
      {"later parts first", {{30, 5}, {10, 10}, {20, 3}, {0, 10}, {23, 7}}, {0, 0, 0, 23, 35}},
      {"the first part never comes", {{10, 10}, {20, 10}, {30, 5}}, {0, 0, 0}},
      {"a part stops half-way", {{0, 10}, {10, 6}, {20, 10}, {30, 5}}, {10, 16, 16, 16}},
      {"bytes after a gap in a part are not counted", {{0, 3}, {5, 5}, {3, 2}}, {3, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedPrefix p(35, 10);
    for (size_t i = 0; i < c.writes.size(); ++i) {
      EXPECT_EQ(p.Written(c.writes[i].first, c.writes[i].second), c.prefixes[i]) << i;
    }
    EXPECT_EQ(p.bytes(), c.prefixes.back());
  }
}

}  // namespace
}  // namespace cli::s3
