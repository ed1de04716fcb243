// Time-window schedule moments.
#include "engine/runner/Schedule.h"

#include <algorithm>

#include "platform/DateTime.h"

namespace schedule {

namespace {

int SecondsOf(platform::DateTime time_of_day) { return time_of_day.SecondsOfDay(); }

// First value >= from that is congruent to start modulo interval.
long long FirstOnGrid(long long from, long long start, long long interval) {
  long long offset = (start - from) % interval;
  if (offset < 0) offset += interval;
  return from + offset;
}

}  // namespace

int64_t NextWindowRun(const profiles::CustomFtpServer& p, int64_t after) {
  const int start = SecondsOf(p.server_start_time);
  const int stop = SecondsOf(p.server_stop_time);
  int interval = SecondsOf(p.scheduler_interval);
  if (interval == 0) interval = 900;
  // The daily segments in which runs may start.
  struct Segment {
    int from, to;  // [from, to)
  };
  Segment segments[2];
  int count = 0;
  if (start < stop) {
    segments[count++] = {start, stop};
  } else if (start / 3600 > stop / 3600) {
    segments[count++] = {0, stop};
    segments[count++] = {start, 86399};
  }
  if (count == 0) return -1;

  const platform::DateTime after_local = platform::DateTime::FromTimeT(static_cast<time_t>(after));
  const platform::DateTime first_day = after_local.DatePart();
  // From the day of `after` on: every moment of an earlier day lies before it.
  for (int d = 0; d <= 8; ++d) {
    const platform::DateTime day = first_day.AddDays(d);
    const platform::DateTimeParts parts = day.Decode();
    if (p.server_work_days[parts.day_of_week] != 1) continue;
    for (int s = 0; s < count; ++s) {
      long long from = segments[s].from;
      // Start near `after` on its own day (an hour of margin covers a clock change).
      if (d == 0) from = std::max<long long>(from, after_local.SecondsOfDay() - 3600);
      for (long long n = FirstOnGrid(from, start, interval); n < segments[s].to; n += interval) {
        const auto moment =
            platform::DateTime::TryEncode(parts.year, parts.month, parts.day, static_cast<int>(n / 3600),
                                          static_cast<int>(n % 3600 / 60), static_cast<int>(n % 60));
        if (!moment) continue;
        const int64_t t = moment->ToTimeT();
        // A moment in a skipped hour normalises past the gap; it is no grid point of its own.
        if (platform::DateTime::FromTimeT(t).SecondsOfDay() != n) continue;
        if (t > after) return t;
      }
    }
  }
  return -1;
}

}  // namespace schedule
