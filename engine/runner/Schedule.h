#pragma once
// The moments at which a time-window schedule (kinds 0, 1 and 2) starts runs: every interval
// from the window's start, inside the daily window [start, stop) on the working days. A window
// whose start hour is above its stop hour passes midnight: [start, 23:59:59) and [00:00, stop).
// The window is local wall time; the interval is real elapsed time from the window's start on
// each day, so a daylight-saving change neither skips nor doubles it: the hour that autumn
// repeats has its runs (the wall clock shows them twice), and the first run after the hour that
// spring skips comes one interval after the last one before it.
// A step of the system clock is followed the same way: the grid of the window in progress keeps
// to real time (GridShift).
#include <cstdint>

#include "engine/profiles/CustomFtpServer.h"

namespace schedule {

// A step of the system clock moves the grid of the window that had begun when it came: its runs
// keep to real time from the window's start. Windows that begin later have the clock's grid.
struct GridShift {
  int64_t window_start = -1;  // the moment (time_t) at which the moved window began
  int64_t seconds = 0;        // how far the steps since then moved the clock
};

// The first moment (time_t) strictly after `after` at which the profile's window schedule fires;
// -1 when none falls within the next eight days (no working day, or an empty window).
int64_t NextWindowRun(const profiles::CustomFtpServer& profile, int64_t after, GridShift shift = {});

// The last moment at or before `moment` at which the clock showed the window's start time.
int64_t LastWindowStart(const profiles::CustomFtpServer& profile, int64_t moment);

}  // namespace schedule
