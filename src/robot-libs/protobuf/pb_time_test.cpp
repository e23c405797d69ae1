/*
 * Checks the text forms of points in time against literal strings, and the conversion of
 * system_clock time points to Timestamps. Fixed inputs are printed in UTC, then in zones set
 * through TZ, where the one-shot functions and the listing writer must agree. TZ has to be set
 * before a local time is formatted or a local writer is made, because the zone rules are read
 * then.
 */
#include "robot-libs/protobuf/pb_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "testing/scoped_tz.h"

namespace robotlibs {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

constexpr int64_t k20240506070809 = 1714979289;  // 2024-05-06 07:08:09 UTC

google::protobuf::Timestamp Ts(int64_t s, int32_t n) {
  google::protobuf::Timestamp ts;
  ts.set_seconds(s);
  ts.set_nanos(n);
  return ts;
}

using testing_support::ScopedTz;

TEST(PbTime, FullFormUtc) {
  struct Case {
    int64_t s;
    int32_t n;
    const char* want;
  };
  // Trailing zeros of the fraction go but leading ones stay: nanos 20 loses one zero, and the
  // remaining 2 is padded to 8 places, giving .00000002. A negative year is written as a minus
  // sign, then its absolute value.
  const Case cases[] = {
      {k20240506070809, 500000000, "2024-05-06 07:08:09.5 +0000 UTC"},
      {k20240506070809, 0, "2024-05-06 07:08:09 +0000 UTC"},
      {k20240506070809, 1, "2024-05-06 07:08:09.000000001 +0000 UTC"},
      {k20240506070809, 120000000, "2024-05-06 07:08:09.12 +0000 UTC"},
      {k20240506070809, 123456789, "2024-05-06 07:08:09.123456789 +0000 UTC"},
      {0, 0, "1970-01-01 00:00:00 +0000 UTC"},
      {-1, 0, "1969-12-31 23:59:59 +0000 UTC"},
      {-62135596800, 0, "0001-01-01 00:00:00 +0000 UTC"},
      {253402300799, 999999999, "9999-12-31 23:59:59.999999999 +0000 UTC"},
      // Years of more than four digits, and before year 1.
      {400000000000, 20, "14645-06-30 15:06:40.00000002 +0000 UTC"},
      {-62135596801, 20, "0000-12-31 23:59:59.00000002 +0000 UTC"},
      {-100000000000, 20, "-1199-02-15 14:13:20.00000002 +0000 UTC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FullTimeText(Ts(c.s, c.n), TimeZoneChoice::kUtc), c.want) << c.s << "," << c.n;
  }
}

TEST(PbTime, UnsetTimestampIsEpoch) {
  google::protobuf::Timestamp unset;
  EXPECT_EQ(ShortTimeText(unset, TimeZoneChoice::kUtc), "1970-01-01 00:00:00");
}

TEST(PbTime, NanosCarryIntoSeconds) {
  // The carry rounds toward minus infinity so that the nanoseconds left are not negative: -1
  // carries -1 second and leaves 999999999. The exact -1000000000 below also carries -1 but leaves
  // 0, so no fraction is printed.
  EXPECT_EQ(FullTimeText(0, -1, TimeZoneChoice::kUtc), "1969-12-31 23:59:59.999999999 +0000 UTC");
  EXPECT_EQ(FullTimeText(0, -1000000000, TimeZoneChoice::kUtc), "1969-12-31 23:59:59 +0000 UTC");
  EXPECT_EQ(FullTimeText(0, 1500000000, TimeZoneChoice::kUtc), "1970-01-01 00:00:01.5 +0000 UTC");
}

TEST(PbTime, OutOfRangeFromTheWire) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The carry is 0 here, and it is the C library that refuses the year. The next two fail earlier:
  // adding the carry, 2 and then -1, overflows int64.
  EXPECT_EQ(FullTimeText(kMax, 999999999, TimeZoneChoice::kUtc), "<invalid time>");
  EXPECT_EQ(ShortTimeText(kMax, 2000000000, TimeZoneChoice::kLocal), "<invalid time>");
  EXPECT_EQ(FullTimeText(std::numeric_limits<int64_t>::min(), -1, TimeZoneChoice::kUtc),
            "<invalid time>");
}

TEST(PbTime, ShortFormDropsFractionAndZone) {
  auto ts = Ts(k20240506070809, 999999999);
  EXPECT_EQ(ShortTimeText(ts, TimeZoneChoice::kUtc), "2024-05-06 07:08:09");
  EXPECT_EQ(ShortTimeText(ts, TimeZoneChoice::kUtc, DateTimeSeparator::kHyphen),
            "2024-05-06-07:08:09");
}

// POSIX TZ offsets count west of Greenwich, the reverse of the printed sign, so CST-8 prints
// +0800. NDT runs one hour ahead of NST3:30, which turns 07:08:09 UTC into 04:38:09 at -0230. With
// -0030 the sign must survive an hour part of zero.
TEST(PbTime, LocalZone) {
  struct Case {
    const char* tz;
    const char* full;
    const char* shortHyphen;
  };
  // POSIX TZ rules, so no time zone database is needed.
  const Case cases[] = {
      {"CST-8", "2024-05-06 15:08:09.5 +0800 CST", "2024-05-06-15:08:09"},
      {"EST5EDT,M3.2.0,M11.1.0", "2024-05-06 03:08:09.5 -0400 EDT", "2024-05-06-03:08:09"},
      {"NST3:30NDT,M3.2.0,M11.1.0", "2024-05-06 04:38:09.5 -0230 NDT", "2024-05-06-04:38:09"},
      {"<+0545>-5:45", "2024-05-06 12:53:09.5 +0545 +0545", "2024-05-06-12:53:09"},
      {"UTC0", "2024-05-06 07:08:09.5 +0000 UTC", "2024-05-06-07:08:09"},
      {"XYZ-14", "2024-05-06 21:08:09.5 +1400 XYZ", "2024-05-06-21:08:09"},
      {"<-0030>0:30", "2024-05-06 06:38:09.5 -0030 -0030", "2024-05-06-06:38:09"},
  };
  auto ts = Ts(k20240506070809, 500000000);
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(FullTimeText(ts, TimeZoneChoice::kLocal), c.full) << c.tz;
    EXPECT_EQ(ShortTimeText(ts, TimeZoneChoice::kLocal, DateTimeSeparator::kHyphen), c.shortHyphen)
        << c.tz;
    // UTC output ignores the local zone.
    EXPECT_EQ(FullTimeText(ts, TimeZoneChoice::kUtc), "2024-05-06 07:08:09.5 +0000 UTC") << c.tz;
    // A listing's writer appends the same text.
    std::string listed = "at ";
    // The writer reads the zone rules in its constructor and not in Append, so it must be made
    // after tz.
    FullTimeWriter(TimeZoneChoice::kLocal).Append(listed, ts);
    EXPECT_EQ(listed, std::string("at ") + c.full) << c.tz;
    listed.clear();
    FullTimeWriter(TimeZoneChoice::kUtc).Append(listed, ts);
    EXPECT_EQ(listed, "2024-05-06 07:08:09.5 +0000 UTC") << c.tz;
  }
}

TEST(PbTime, LocalZoneFollowsDaylightSaving) {
  ScopedTz tz("EST5EDT,M3.2.0,M11.1.0");
  // 2024-01-15 12:00:00 UTC, winter.
  EXPECT_EQ(FullTimeText(Ts(1705320000, 0), TimeZoneChoice::kLocal),
            "2024-01-15 07:00:00 -0500 EST");
}

TEST(PbTime, ToTimestampKeepsNanoseconds) {
  struct Case {
    system_clock::time_point t;
    int64_t s;
    int32_t n;
  };
  // One nanosecond before the epoch divides to 0 seconds, remainder -1; borrowing a second makes
  // that -1 and 999999999.
  const Case cases[] = {
      {system_clock::time_point(seconds(k20240506070809) + nanoseconds(500)), k20240506070809, 500},
      {system_clock::time_point(nanoseconds(-1)), -1, 999999999},
      {system_clock::time_point(), 0, 0},
  };
  for (const Case& c : cases) {
    auto ts = ToTimestamp(c.t);
    EXPECT_EQ(ts.seconds(), c.s);
    EXPECT_EQ(ts.nanos(), c.n);
  }
}

}  // namespace
}  // namespace robotlibs
