// Time-window schedule moments.
#include "engine/runner/Schedule.h"

#include <algorithm>

#include "platform/DateTime.h"

namespace schedule {

namespace {

constexpr int64_t kHour = 3600;

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The moment at which the local wall clock of `day` shows `seconds` after midnight; a time in an
// hour that spring skips gives the moment after the gap.
int64_t MomentOf(const platform::DateTimeParts& day, int64_t seconds) {
  const auto moment = platform::DateTime::TryEncode(day.year, day.month, day.day, static_cast<int>(seconds / 3600),
                                                    static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
  return moment ? static_cast<int64_t>(moment->ToTimeT()) : -1;
}

struct Segment {
  int from, to;  // [from, to), seconds of the local day
};

// The first moment of the grid anchor + k * interval that is after `after`, lies in [lower, upper)
// and shows a wall time of `day` inside the segment; -1 when there is none.
int64_t FirstInSegment(int64_t anchor, int64_t interval, int64_t lower, int64_t upper, platform::DateTime day,
                       Segment segment, int64_t after) {
  lower = std::max(lower, after + 1);
  for (int64_t t = anchor + (FloorDiv(lower - anchor - 1, interval) + 1) * interval; t < upper; t += interval) {
    const platform::DateTime local = platform::DateTime::FromTimeT(static_cast<time_t>(t));
    const int seconds = local.SecondsOfDay();
    if (local.DatePart() == day && seconds >= segment.from && seconds < segment.to) return t;
  }
  return -1;
}

}  // namespace

int64_t NextWindowRun(const profiles::CustomFtpServer& p, int64_t after, GridShift shift) {
  const int start = p.server_start_time.SecondsOfDay();
  const int stop = p.server_stop_time.SecondsOfDay();
  int interval = p.scheduler_interval.SecondsOfDay();
  if (interval == 0) interval = 900;
  // The daily segments in which runs may start.
  Segment segments[2];
  int count = 0;
  if (start < stop) {
    segments[count++] = {start, stop};
  } else if (start / 3600 > stop / 3600) {
    segments[count++] = {0, stop};
    segments[count++] = {start, 86399};
  }
  if (count == 0) return -1;

  const platform::DateTime first_day = platform::DateTime::FromTimeT(static_cast<time_t>(after)).DatePart();
  // From the day of `after` on: every moment of an earlier day lies before it.
  for (int d = 0; d <= 8; ++d) {
    const platform::DateTime day = first_day.AddDays(d);
    const platform::DateTimeParts parts = day.Decode();
    if (p.server_work_days[parts.day_of_week] != 1) continue;
    // The grid runs through the day from the window's start (after midnight, back from it).
    int64_t anchor = MomentOf(parts, start);
    if (anchor < 0) continue;
    if (anchor == shift.window_start) anchor += shift.seconds;
    int64_t best = -1;
    for (int s = 0; s < count; ++s) {
      // The segment's wall times lie within an hour of where an ordinary day has them.
      const int64_t lower = MomentOf(parts, segments[s].from) - kHour;
      const int64_t upper = MomentOf(parts, segments[s].to) + kHour;
      const int64_t t = FirstInSegment(anchor, interval, lower, upper, day, segments[s], after);
      if (t >= 0 && (best < 0 || t < best)) best = t;
    }
    if (best >= 0) return best;
  }
  return -1;
}

int64_t LastWindowStart(const profiles::CustomFtpServer& p, int64_t moment) {
  const int start = p.server_start_time.SecondsOfDay();
  const platform::DateTime day = platform::DateTime::FromTimeT(static_cast<time_t>(moment)).DatePart();
  for (int d = 0; d <= 1; ++d) {
    const int64_t begun = MomentOf(day.AddDays(-d).Decode(), start);
    if (begun >= 0 && begun <= moment) return begun;
  }
  return -1;
}

}  // namespace schedule
