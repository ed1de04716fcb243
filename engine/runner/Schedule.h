#pragma once
// The moments at which a time-window schedule (kinds 0, 1 and 2) starts runs: every interval
// from the window's start, inside the daily window [start, stop) on the working days. A window
// whose start hour is above its stop hour passes midnight: [start, 23:59:59) and [00:00, stop).
// The window is local wall time; the interval is real elapsed time from the window's start on
// each day, so a daylight-saving change neither skips nor doubles it: the hour that autumn
// repeats has its runs (the wall clock shows them twice), and the first run after the hour that
// spring skips comes one interval after the last one before it.
#include <cstdint>

#include "engine/profiles/CustomFtpServer.h"

namespace schedule {

// The first moment (time_t) strictly after `after` at which the profile's window schedule fires;
// -1 when none falls within the next eight days (no working day, or an empty window).
int64_t NextWindowRun(const profiles::CustomFtpServer& profile, int64_t after);

}  // namespace schedule
