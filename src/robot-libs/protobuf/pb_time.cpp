#include "robot-libs/protobuf/pb_time.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>

namespace robotlibs {

namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

struct Broken {
  struct tm tm {};
  int32_t nanos = 0;
  long offset = 0;               // seconds east of UTC
  const char* zoneName = "";     // abbreviation, may be empty
  bool ok = false;
};

// read_zone: read the local zone's rules (TZ) again first.
Broken Convert(int64_t seconds, int64_t nanos, TimeZoneChoice zone, bool read_zone = true) {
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
    if (read_zone) tzset();
    b.ok = localtime_r(&t, &b.tm) != nullptr;
    b.offset = b.tm.tm_gmtoff;
    if (b.tm.tm_zone != nullptr) b.zoneName = b.tm.tm_zone;  // the C library's, until tzset
  }
  return b;
}

// v in decimal, zero-padded to width digits, at p; returns the end. Written
// by hand: a fleet listing prints tens of thousands of times, and snprintf
// was most of its cost.
char* Padded(char* p, unsigned long v, int width) {
  if (width == 2 && v < 100) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
  }
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  for (long n = end - digits; n < width; ++n) *p++ = '0';
  return std::copy(digits, end, p);
}

// Room for the short form, a fraction and an offset of any values.
constexpr size_t kTextRoom = 96;

// "2006-01-02 15:04:05" (or with '-' between date and time) at p.
char* WriteShort(char* p, const Broken& b, DateTimeSeparator sep) {
  long year = b.tm.tm_year + 1900L;
  if (year < 0) *p++ = '-';
  p = Padded(p, static_cast<unsigned long>(std::labs(year)), 4);
  *p++ = '-';
  p = Padded(p, static_cast<unsigned long>(b.tm.tm_mon + 1), 2);
  *p++ = '-';
  p = Padded(p, static_cast<unsigned long>(b.tm.tm_mday), 2);
  *p++ = sep == DateTimeSeparator::kHyphen ? '-' : ' ';
  p = Padded(p, static_cast<unsigned long>(b.tm.tm_hour), 2);
  *p++ = ':';
  p = Padded(p, static_cast<unsigned long>(b.tm.tm_min), 2);
  *p++ = ':';
  return Padded(p, static_cast<unsigned long>(b.tm.tm_sec), 2);
}

// "+hhmm" from an offset in seconds at p; seconds of the offset are dropped.
char* WriteOffset(char* p, long offsetSeconds) {
  long minutes = offsetSeconds / 60;
  *p++ = minutes < 0 ? '-' : '+';
  minutes = std::labs(minutes);
  p = Padded(p, static_cast<unsigned long>(minutes / 60), 2);
  return Padded(p, static_cast<unsigned long>(minutes % 60), 2);
}

// Beyond what the C library can break down (years past 2^31).
constexpr const char* kInvalid = "<invalid time>";

void AppendFull(std::string& out, int64_t seconds, int64_t nanos, TimeZoneChoice zone,
                bool read_zone) {
  Broken b = Convert(seconds, nanos, zone, read_zone);
  if (!b.ok) {
    out += kInvalid;
    return;
  }
  char text[kTextRoom];
  char* p = WriteShort(text, b, DateTimeSeparator::kSpace);
  if (b.nanos != 0) {
    // The fraction without its trailing zeros.
    int32_t frac = b.nanos;
    int digits = 9;
    for (; frac % 10 == 0; frac /= 10) --digits;
    *p++ = '.';
    p = Padded(p, static_cast<unsigned long>(frac), digits);
  }
  *p++ = ' ';
  char* offset = p;
  p = WriteOffset(p, b.offset);
  size_t offset_len = static_cast<size_t>(p - offset);
  *p++ = ' ';
  out.append(text, p);
  if (*b.zoneName == '\0') {
    out.append(offset, offset_len);
  } else {
    out += b.zoneName;
  }
}

}  // namespace

std::string ShortTimeText(int64_t seconds, int64_t nanos, TimeZoneChoice zone,
                          DateTimeSeparator sep) {
  Broken b = Convert(seconds, nanos, zone);
  if (!b.ok) return kInvalid;
  char text[kTextRoom];
  return std::string(text, WriteShort(text, b, sep));
}

std::string FullTimeText(int64_t seconds, int64_t nanos, TimeZoneChoice zone) {
  std::string out;
  AppendFull(out, seconds, nanos, zone, true);
  return out;
}

std::string ShortTimeText(const google::protobuf::Timestamp& ts, TimeZoneChoice zone,
                          DateTimeSeparator sep) {
  return ShortTimeText(ts.seconds(), ts.nanos(), zone, sep);
}

std::string FullTimeText(const google::protobuf::Timestamp& ts, TimeZoneChoice zone) {
  return FullTimeText(ts.seconds(), ts.nanos(), zone);
}

FullTimeWriter::FullTimeWriter(TimeZoneChoice zone) : zone_(zone) {
  if (zone_ == TimeZoneChoice::kLocal) tzset();
}

void FullTimeWriter::Append(std::string& out, const google::protobuf::Timestamp& ts) const {
  AppendFull(out, ts.seconds(), ts.nanos(), zone_, false);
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
