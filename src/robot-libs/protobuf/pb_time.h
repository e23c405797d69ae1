// Text forms of google.protobuf.Timestamp points in time, in UTC or in the
// local time zone, as the commands print them. An unset Timestamp field reads
// as seconds 0, nanos 0, so a missing time prints as the Unix epoch.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <google/protobuf/timestamp.pb.h>

namespace robotlibs {

enum class TimeZoneChoice { kUtc, kLocal };

// What stands between the date and the time in the short form.
enum class DateTimeSeparator { kSpace, kHyphen };

// "2006-01-02 15:04:05", or "2006-01-02-15:04:05" with kHyphen.
std::string ShortTimeText(const google::protobuf::Timestamp& ts, TimeZoneChoice zone,
                          DateTimeSeparator sep = DateTimeSeparator::kSpace);

// "2006-01-02 15:04:05.5 -0700 MST": the short form, the fraction only when
// the nanoseconds are not zero (trailing zeros dropped), the UTC offset and
// the zone abbreviation; in UTC it ends "+0000 UTC".
std::string FullTimeText(const google::protobuf::Timestamp& ts, TimeZoneChoice zone);

// The same forms from seconds and nanoseconds since the Unix epoch (for
// fields that carry a bare count of seconds). nanos outside [0, 1e9) carry
// into the seconds. A time too far out to break down prints as
// "<invalid time>".
std::string ShortTimeText(int64_t seconds, int64_t nanos, TimeZoneChoice zone,
                          DateTimeSeparator sep = DateTimeSeparator::kSpace);
std::string FullTimeText(int64_t seconds, int64_t nanos, TimeZoneChoice zone);

// The full form of many points in time, for a listing: the local zone's
// rules are read once, when the writer is made, where FullTimeText reads
// them at every call.
class FullTimeWriter {
 public:
  explicit FullTimeWriter(TimeZoneChoice zone);
  // FullTimeText(ts, zone) appended to out.
  void Append(std::string& out, const google::protobuf::Timestamp& ts) const;

 private:
  TimeZoneChoice zone_;
};

// A Timestamp holding a point in time with its nanoseconds.
google::protobuf::Timestamp ToTimestamp(std::chrono::system_clock::time_point t);

}  // namespace robotlibs
