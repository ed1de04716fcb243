// When schedules fire: the time-window moments (across midnight, on chosen weekdays, over the
// daylight-saving changes) and the cron masks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "engine/runner/Schedule.h"
#include "engine/runner/kvTimer.h"

namespace {

class ScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  static int64_t T(int y, int mo, int d, int h, int mi, int s = 0) {
    return platform::DateTime::Encode(y, mo, d, h, mi, s).ToTimeT();
  }
  static std::string Local(int64_t t) {
    const auto p = platform::DateTime::FromTimeT(static_cast<time_t>(t)).Decode();
    char text[32];
    snprintf(text, sizeof text, "%02d.%02d %02d:%02d", p.day, p.month, p.hour, p.minute);
    return text;
  }
  // The first `count` moments after `from`, as local "dd.mm hh:mm".
  static std::vector<std::string> Moments(const profiles::CustomFtpServer& p, int64_t from, int count) {
    std::vector<std::string> out;
    for (int64_t t = from; count-- > 0;) {
      t = schedule::NextWindowRun(p, t);
      if (t < 0) break;
      out.push_back(Local(t));
    }
    return out;
  }
  static profiles::CustomFtpServer Window(int sh, int sm, int eh, int em, int ih, int im) {
    profiles::CustomFtpServer p;
    p.server_start_time = profiles::TimeOfDay(sh, sm, 0);
    p.server_stop_time = profiles::TimeOfDay(eh, em, 0);
    p.scheduler_interval = profiles::TimeOfDay(ih, im, 0);
    return p;
  }
};

// 08:00-18:00 every 30 minutes: 08:00 ... 17:30, never 18:00; then the next day.
TEST_F(ScheduleTest, WindowRunsFromItsStartEveryIntervalAndNotAtItsEnd) {
  const auto p = Window(8, 0, 18, 0, 0, 30);
  const auto m = Moments(p, T(2026, 6, 1, 7, 0), 21);
  ASSERT_EQ(m.size(), 21u);
  EXPECT_EQ(m.front(), "01.06 08:00");
  EXPECT_EQ(m[1], "01.06 08:30");
  EXPECT_EQ(m[19], "01.06 17:30");
  EXPECT_EQ(m[20], "02.06 08:00");
}

// An interval of 00:00:00 behaves as 15 minutes.
TEST_F(ScheduleTest, ZeroIntervalIsFifteenMinutes) {
  const auto p = Window(0, 0, 23, 59, 0, 0);
  EXPECT_EQ(Moments(p, T(2026, 6, 1, 10, 1), 2), (std::vector<std::string>{"01.06 10:15", "01.06 10:30"}));
}

// 22:00-06:00 passes midnight; the grid starts again from 22:00's residue after midnight.
TEST_F(ScheduleTest, WindowAcrossMidnight) {
  EXPECT_EQ(Moments(Window(22, 0, 6, 0, 1, 0), T(2026, 6, 1, 21, 0), 9),
            (std::vector<std::string>{"01.06 22:00", "01.06 23:00", "02.06 00:00", "02.06 01:00", "02.06 02:00",
                                      "02.06 03:00", "02.06 04:00", "02.06 05:00", "02.06 22:00"}));
  const auto seven = Moments(Window(22, 0, 6, 0, 0, 7), T(2026, 6, 1, 23, 50), 3);
  EXPECT_EQ(seven, (std::vector<std::string>{"01.06 23:52", "01.06 23:59", "02.06 00:04"}));
}

// A window whose stop is before its start within the same hour, or equals it, never runs.
TEST_F(ScheduleTest, EmptyWindowsNeverRun) {
  EXPECT_EQ(schedule::NextWindowRun(Window(10, 30, 10, 15, 0, 5), T(2026, 6, 1, 0, 0)), -1);
  EXPECT_EQ(schedule::NextWindowRun(Window(9, 0, 9, 0, 0, 5), T(2026, 6, 1, 0, 0)), -1);
}

// Only working days run, also in the after-midnight part of a window that falls on a day off.
TEST_F(ScheduleTest, WeekdayLimits) {
  auto p = Window(22, 0, 2, 0, 1, 0);
  p.server_work_days = {0, 1, 0, 0, 0, 0, 0};  // Monday only (2026-06-01 is a Monday)
  EXPECT_EQ(Moments(p, T(2026, 5, 31, 12, 0), 4),
            (std::vector<std::string>{"01.06 00:00", "01.06 01:00", "01.06 22:00", "01.06 23:00"}));
  p.server_work_days = {0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(schedule::NextWindowRun(p, T(2026, 6, 1, 0, 0)), -1);
}

// The interval is real elapsed time across the daylight-saving changes: spring's skipped hour
// starts nothing and costs nothing, autumn's repeated hour has its runs (its wall times twice),
// and an interval longer than an hour keeps its length over either change.
TEST_F(ScheduleTest, DaylightSavingChanges) {
  struct Case {
    const char* what;
    int64_t from;
    int interval_hours, interval_minutes, count;
    std::vector<std::string> expected;
  } cases[] = {
      {"spring, 30 min", T(2026, 3, 29, 1, 0), 0, 30, 3, {"29.03 01:30", "29.03 03:00", "29.03 03:30"}},
      {"autumn, 30 min",
       T(2026, 10, 25, 1, 0),
       0,
       30,
       6,
       {"25.10 01:30", "25.10 02:00", "25.10 02:30", "25.10 02:00", "25.10 02:30", "25.10 03:00"}},
      {"spring, 2 h", T(2026, 3, 28, 23, 0), 2, 0, 3, {"29.03 00:00", "29.03 03:00", "29.03 05:00"}},
      {"autumn, 2 h", T(2026, 10, 24, 23, 0), 2, 0, 4, {"25.10 00:00", "25.10 02:00", "25.10 03:00", "25.10 05:00"}},
      {"the next day, 2 h", T(2026, 10, 25, 23, 0), 2, 0, 2, {"26.10 00:00", "26.10 02:00"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Moments(Window(0, 0, 23, 59, c.interval_hours, c.interval_minutes), c.from, c.count), c.expected)
        << c.what;
  }
}

// ---- Cron masks ("* " + a crontab line, as the crontab wait builds them)

struct CronCase {
  const char* line;
  int minute, hour, day, month, weekday;
  bool fires;
};

TEST(CronMask, FieldsAsTheMaskTextSays) {
  const CronCase cases[] = {
      {"/15 * * * *", 0, 3, 1, 1, 1, true},
      {"/15 * * * *", 15, 3, 1, 1, 1, true},
      {"/15 * * * *", 16, 3, 1, 1, 1, false},
      {"*/15 * * * *", 30, 3, 1, 1, 1, true},  // a step after "*" fires on its steps only
      {"*/15 * * * *", 31, 3, 1, 1, 1, false},
      {"* * * * *", 31, 3, 1, 1, 1, true},
      {"59 * * * *", 59, 23, 31, 12, 4, true},  // the last minute of the hour, day and year
      {"59 * * * *", 58, 23, 31, 12, 4, false},
      {"50-59 23 * * *", 59, 23, 1, 1, 0, true},
      {"0 8-17/3 * * 1-5", 0, 11, 3, 6, 3, true},
      {"0 8-17/3 * * 1-5", 0, 12, 3, 6, 3, false},
      {"0 8-17/3 * * 1-5", 0, 17, 6, 6, 6, false},  // Saturday
      {"0 0 1 * 1", 0, 0, 1, 6, 1, true},           // the 1st and a Monday
      {"0 0 1 * 1", 0, 0, 1, 7, 3, false},
      {"5-3 * * * *", 5, 0, 1, 1, 0, true},
      {"5-3 * * * *", 4, 0, 1, 1, 0, false},
      {"10- * * * *", 10, 0, 1, 1, 0, true},
      {"10- * * * *", 11, 0, 1, 1, 0, false},
      {"-5 * * * *", 5, 0, 1, 1, 0, true},
      {"1,15,30-32 * * * *", 31, 0, 1, 1, 0, true},
      {"1,15,30-32 * * * *", 33, 0, 1, 1, 0, false},
      {"0 * * * 7", 0, 0, 1, 1, 0, false},    // weekdays run 0 to 6
      {"0 * * JAN *", 0, 0, 1, 1, 0, false},  // names are not known
      {"60 * * * *", 0, 0, 1, 1, 0, false},
      {"5", 5, 13, 9, 9, 2, true},           // missing fields match everything
      {"0  * * * *", 0, 0, 1, 1, 0, false},  // two blanks make an empty field
      {"0 * /2 * *", 0, 7, 4, 1, 0, true},
      {"0 * /2 * *", 0, 7, 5, 1, 0, false},
      {"*/0 * * * *", 0, 0, 1, 1, 0, false},      // a zero step is an error, never a hang
      {"1-10/-2 * * * *", 1, 0, 1, 1, 0, false},  // so is a negative one
  };
  for (const CronCase& c : cases) {
    TkvCronJob job;
    job.SetCronMask(std::string("* ") + c.line);
    platform::DateTimeParts t;
    t.year = 2026;
    t.minute = c.minute;
    t.hour = c.hour;
    t.day = c.day;
    t.month = c.month;
    t.day_of_week = c.weekday;
    int alerts = 0;
    job.OnAlert = [&](TkvCronJob*) { ++alerts; };
    job.Update(t);
    EXPECT_EQ(alerts == 1, c.fires) << c.line << " at " << c.hour << ":" << c.minute;
  }
}

TEST(CronMask, InvalidStepsMakeTheJobInvalidAndEmptyMasksBehaveAsStated) {
  TkvCronJob bad;
  bad.SetCronMask("* */0 * * * *");
  EXPECT_FALSE(bad.Valid());
  TkvCronJob fresh;
  fresh.SetCronMask("");
  platform::DateTimeParts t;
  int alerts = 0;
  fresh.OnAlert = [&](TkvCronJob*) { ++alerts; };
  fresh.Update(t);
  EXPECT_EQ(alerts, 0);  // a new job with an empty mask never fires
  fresh.SetCronMask("* 5");
  fresh.SetCronMask("");
  fresh.Update(t);
  EXPECT_EQ(alerts, 1);  // a job whose mask was emptied matches every time
  EXPECT_EQ(fresh.AlertsCount(), 1);
  fresh.SetCronMask("");
  EXPECT_EQ(fresh.AlertsCount(), 1);  // the same text again changes nothing
  fresh.SetCronMask("* 7");
  EXPECT_EQ(fresh.AlertsCount(), 0);
}

}  // namespace

namespace {

// Which lines keep to the wall clock over a daylight-saving change: those whose hour field names
// single hours only.
TEST(CronMask, FixedHourLines) {
  const std::pair<const char*, bool> cases[] = {
      {"30 2 * * *", true}, {"0 2,14 * * *", true}, {"* 2 * * *", true},   {"0 1-3 * * *", false},
      {"0 */2 * * *", false}, {"0 2/3 * * *", false}, {"* * * * *", false}, {"5", false},
  };
  for (const auto& [line, fixed] : cases) {
    TkvCronJob job;
    job.SetCronMask(std::string("* ") + line);
    EXPECT_EQ(job.FixedHour(), fixed) << line;
  }
}

}  // namespace
