#pragma once
// Date and time variables in rule paths and file names:
//   %c_..%  the base time (a run's start), %y_..% the day before it, %t_..% the day after it,
//   %s_..%  the modification time of the source file being transferred.
// The %c_ and %s_ families: hh, min, dd, mm, yyyy, yy, each also written %C_HH%, %c-hh%, %C-HH%,
// and sec only as %c_sec% / %s_sec%. The %y_ and %t_ families: dd, mm, yyyy, yy, lower case with
// "_" only. Forms are case-sensitive: '%C_dd%' is no variable and stays. Values have two digits
// ("07"), the year four, the two-digit year the year's third and fourth digits.
// These are not the run variables of event actions and e-mails (%local_file% and the like).
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace profiles {

// The %c_, %y_ and %t_ variables of text replaced from the base time.
std::string ExpandDateVariables(std::string_view text, platform::DateTime base);

// The %s_ variables of text replaced from a file's time.
std::string ExpandSourceDateVariables(std::string_view text, platform::DateTime fileTime);

// True when text holds any %s_ variable.
bool HasSourceDateVariables(std::string_view text);

}  // namespace profiles
