#pragma once
// Times of day as servers.xml stores them (server_start_time, server_stop_time, scheduler_interval).
#include <string>
#include <string_view>

namespace profiles {

// Reads "H:MM[:SS]" in 24-hour form or with an AM/PM marker before or after it ("3:15:00 PM"),
// with ":" or "." between the parts, whatever the process locale is: files written under another
// locale keep their times. Sets time to the time of day (fraction of a day) and returns true, or
// returns false and leaves time as it was.
bool ParseProfileTime(std::string_view text, double& time);

// The time of day of a date-time value as "HH:MM:SS" (24-hour, rounded to the second); the form
// in which servers.xml should be written so that every reader reads it back.
std::string FormatProfileTime(double time);

}  // namespace profiles
