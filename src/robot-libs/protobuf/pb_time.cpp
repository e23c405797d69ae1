#include "robot-libs/protobuf/pb_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace robotlibs {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

struct Broken {
  struct tm tm {};
  int32_t nanos = 0;
  long offset = 0;       // seconds east of UTC
  std::string zoneName;  // abbreviation, may be empty
  bool ok = false;
};

Broken Convert(int64_t seconds, int64_t nanos, TimeZoneChoice zone) {
  Broken b;
  // Values come from the wire; the carry must not overflow.
  int64_t carry = nanos / kNanosPerSecond - (nanos % kNanosPerSecond < 0 ? 1 : 0);
  if (__builtin_add_overflow(seconds, carry, &seconds)) return b;
  nanos -= carry * kNanosPerSecond;
  b.nanos = static_cast<int32_t>(nanos);
  auto t = static_cast<time_t>(seconds);
  if (zone == TimeZoneChoice::kUtc) {
    b.ok = gmtime_r(&t, &b.tm) != nullptr;
    b.zoneName = "UTC";  // glibc would say GMT
  } else {
    // localtime_r need not notice a changed TZ; tzset makes it.
    tzset();
    b.ok = localtime_r(&t, &b.tm) != nullptr;
    b.offset = b.tm.tm_gmtoff;
    if (b.tm.tm_zone != nullptr) b.zoneName = b.tm.tm_zone;
  }
  return b;
}

std::string Short(const Broken& b, DateTimeSeparator sep) {
  long year = b.tm.tm_year + 1900L;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%04ld-%02d-%02d%c%02d:%02d:%02d", year < 0 ? "-" : "",
                std::labs(year), b.tm.tm_mon + 1, b.tm.tm_mday,
                sep == DateTimeSeparator::kHyphen ? '-' : ' ', b.tm.tm_hour, b.tm.tm_min,
                b.tm.tm_sec);
  return buf;
}

// "+hhmm" from an offset in seconds; seconds of the offset are dropped.
std::string Offset(long offsetSeconds) {
  long minutes = offsetSeconds / 60;
  char sign = minutes < 0 ? '-' : '+';
  minutes = std::labs(minutes);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02ld%02ld", sign, minutes / 60, minutes % 60);
  return buf;
}

// Beyond what the C library can break down (years past 2^31).
constexpr const char* kInvalid = "<invalid time>";

}  // namespace

std::string ShortTimeText(int64_t seconds, int64_t nanos, TimeZoneChoice zone,
                          DateTimeSeparator sep) {
  Broken b = Convert(seconds, nanos, zone);
  if (!b.ok) return kInvalid;
  return Short(b, sep);
}

std::string FullTimeText(int64_t seconds, int64_t nanos, TimeZoneChoice zone) {
  Broken b = Convert(seconds, nanos, zone);
  if (!b.ok) return kInvalid;
  std::string out = Short(b, DateTimeSeparator::kSpace);
  if (b.nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09d", static_cast<int>(b.nanos));
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  std::string offset = Offset(b.offset);
  out += " " + offset + " " + (b.zoneName.empty() ? offset : b.zoneName);
  return out;
}

std::string ShortTimeText(const google::protobuf::Timestamp& ts, TimeZoneChoice zone,
                          DateTimeSeparator sep) {
  return ShortTimeText(ts.seconds(), ts.nanos(), zone, sep);
}

std::string FullTimeText(const google::protobuf::Timestamp& ts, TimeZoneChoice zone) {
  return FullTimeText(ts.seconds(), ts.nanos(), zone);
}

google::protobuf::Timestamp ToTimestamp(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t seconds = ns / kNanosPerSecond;
  int64_t nanos = ns % kNanosPerSecond;
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    seconds -= 1;
  }
  google::protobuf::Timestamp ts;
  ts.set_seconds(seconds);
  ts.set_nanos(static_cast<int32_t>(nanos));
  return ts;
}

}  // namespace robotlibs
