#pragma once
// Times of day as servers.xml stores them (server_start_time, server_stop_time, scheduler_interval).
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace profiles {

// Reads "H:MM[:SS]" in 24-hour form or with an AM/PM marker before or after it ("3:15:00 PM"),
// with ":" or "." between the parts, whatever the process locale is: files written under another
// locale keep their times. Sets time to that time of day (on day 0) and returns true, or
// returns false and leaves time as it was.
bool ParseProfileTime(std::string_view text, platform::DateTime& time);

// The time of day of a date-time value as "HH:MM:SS" (24-hour, rounded to the second); the form
// in which servers.xml should be written so that every reader reads it back.
std::string FormatProfileTime(platform::DateTime time);

}  // namespace profiles
