/*
 * Checks how date variables in a text are replaced: %c_ forms from the base time, %y_ and %t_
 * forms from the day before and after it, and %s_ forms from a source file's time in a separate
 * step. Most tests are tables that RunCases sends through one of the two expanders. Their times
 * are fixed calendar values; only the last test depends on the time zone, so it sets TZ itself and
 * puts the old state back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "engine/profiles/DateVariables.h"

namespace profiles {
namespace {

platform::DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return platform::DateTime::Encode(y, mo, d, h, mi, s);
}

struct Case {
  const char* text;
  platform::DateTime time;
  const char* expected;
};

// Both expanders have this signature, so one loop serves them. The text doubles as the failure
// message, because the reported line is the same for every case.
void RunCases(const std::vector<Case>& cases, std::string (*expand)(std::string_view, platform::DateTime)) {
  for (const Case& c : cases) EXPECT_EQ(expand(c.text, c.time), c.expected) << c.text;
}

TEST(DateVariables, BaseTimeEverySpelling) {
  // The parts all differ and only the year has more than one digit, so a mix-up or a lost leading
  // zero shows: %c_min% gives 08, %c_mm% gives 03.
  const platform::DateTime t = At(2024, 3, 5, 7, 8, 9);
  RunCases(
      {
          {"%c_yyyy%-%c_mm%-%c_dd% at %c_hh%:%c_min%:%c_sec%", t, "2024-03-05 at 07:08:09"},
          {"%C-YY%%C_MM%", t, "2403"},
          {"%c_hh%|%C_HH%|%c-hh%|%C-HH%", t, "07|07|07|07"},
          {"%c_min%|%C_MIN%|%c-min%|%C-MIN%", t, "08|08|08|08"},
          {"%c_dd%|%C_DD%|%c-dd%|%C-DD%", t, "05|05|05|05"},
          {"%c_mm%|%C_MM%|%c-mm%|%C-MM%", t, "03|03|03|03"},
          {"%c_yyyy%|%C_YYYY%|%c-yyyy%|%C-YYYY%", t, "2024|2024|2024|2024"},
          {"%c_yy%|%C_YY%|%c-yy%|%C-YY%", t, "24|24|24|24"},
          {"%c_sec%", t, "09"},
          // Forms that are no variables stay as written.
          {"%C_SEC%|%c-sec%|%y_hh%|%C_dd%|%t_min%|%Y_DD%|%y-dd%", t,
           "%C_SEC%|%c-sec%|%y_hh%|%C_dd%|%t_min%|%Y_DD%|%y-dd%"},
          {"/pub/plain/name.txt", t, "/pub/plain/name.txt"},
          {"", t, ""},
          {"/in/%c_yyyy%/%c_mm%/%c_dd%/f_%c_hh%%c_min%.csv", t, "/in/2024/03/05/f_0708.csv"},
          // Source-time variables are left for the per-file step.
          {"%s_dd%", t, "%s_dd%"},
      },
      ExpandDateVariables);
}

// Day before and day after across month ends, year ends and leap days.
TEST(DateVariables, DayBeforeAndAfter) {
  // The day moves by the calendar: the one before 1 March is 29 February in 2024 but 28 February
  // in 2023.
  RunCases(
      {
          {"%y_yyyy%%y_mm%%y_dd%", At(2024, 3, 1), "20240229"},
          {"%t_dd%.%t_mm%", At(2024, 3, 1), "02.03"},
          {"%t_yyyy% %t_yy%", At(2023, 12, 31, 23, 59, 59), "2024 24"},
          {"%y_yyyy%-%y_mm%-%y_dd% %y_yy%", At(2024, 1, 1, 0, 0, 0), "2023-12-31 23"},
          {"%t_mm%-%t_dd%", At(2024, 2, 28), "02-29"},
          {"%t_mm%-%t_dd%", At(2023, 2, 28), "03-01"},
          {"%t_mm%-%t_dd%", At(2024, 1, 31, 12, 0, 0), "02-01"},
          {"%y_mm%-%y_dd%", At(2023, 3, 1), "02-28"},
          {"%y_dd%|%c_dd%|%t_dd%", At(2024, 4, 30, 6, 0, 0), "29|30|01"},
      },
      ExpandDateVariables);
}

TEST(DateVariables, SourceTime) {
  const platform::DateTime f = At(1999, 12, 31, 23, 59, 58);
  RunCases(
      {
          {"%s_yyyy%%s_mm%%s_dd%-%s_hh%%s_min%%s_sec%", f, "19991231-235958"},
          {"%S_YY%|%s-yy%|%S-YY%|%s_yy%", f, "99|99|99|99"},
          {"%S_HH%|%s-hh%|%S-HH%|%S_MIN%|%s-min%|%S-MIN%", f, "23|23|23|59|59|59"},
          {"%S_DD%|%s-dd%|%S-DD%|%S_MM%|%s-mm%|%S-MM%|%S_YYYY%|%s-yyyy%|%S-YYYY%", f,
           "31|31|31|12|12|12|1999|1999|1999"},
          {"%S_SEC%|%s_DD%|%c_dd%", f, "%S_SEC%|%s_DD%|%c_dd%"},
      },
      ExpandSourceDateVariables);
}

// Must agree with ExpandSourceDateVariables: %s_DD% and %S_SEC%, which that leaves as written, do
// not count here either.
TEST(DateVariables, HasSourceDateVariables) {
  for (const char* text : {"backup/%S-YYYY%", "x_%s_sec%", "%s_dd%", "%s-min%", "%S_HH%", "a%s_yy%b", "%S-MM%"}) {
    EXPECT_TRUE(HasSourceDateVariables(text)) << text;
  }
  for (const char* text : {"%c_dd%", "%s_DD%", "%S_SEC%", "%s-sec%", "%s_ss%", "", "plain"}) {
    EXPECT_FALSE(HasSourceDateVariables(text)) << text;
  }
}

// A run's base time taken from the wall clock in a fixed zone: the variables show local time.
TEST(DateVariables, LocalTimeOfTheClock) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the text old points to; afterwards old is only tested for
  // null.
  const std::string saved = old ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // 2024-02-29 23:30:00 UTC is 2024-03-01 00:30:00 in Central Europe (winter time).
  const platform::DateTime base = platform::DateTime::FromTimeT(1709249400);
  // The local date is 1 March, so the neighbours are 29 and 02; counted from the UTC date they
  // would be 28 and 01.
  EXPECT_EQ(ExpandDateVariables("%c_yyyy%-%c_mm%-%c_dd% %c_hh%:%c_min% y%y_dd% t%t_dd%", base),
            "2024-03-01 00:30 y29 t02");
  // 2024-07-01 10:00:00 UTC is 12:00 in summer time.
  EXPECT_EQ(ExpandDateVariables("%c_hh%", platform::DateTime::FromTimeT(1719828000)), "12");
  // A TZ that was absent is removed again, since unset and empty are different states.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace profiles
