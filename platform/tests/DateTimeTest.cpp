#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/DateTime.h"

using platform::DateTime;

namespace {

// Sets TZ for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace

// Known values of the system's date-time scale, so files and profiles exchanged with it agree.
TEST(DateTime, EncodesKnownDayNumbers) {
  struct Case {
    int y, mo, d, h, mi, s;
    double value;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},     {1899, 12, 31, 0, 0, 0, 1.0},
      {1900, 3, 1, 0, 0, 0, 61.0},  // 1900 is not a leap year
      {1970, 1, 1, 0, 0, 0, 25569.0},   {2000, 1, 1, 12, 0, 0, 36526.5},
      {2024, 2, 29, 6, 0, 0, 45351.25}, {1899, 12, 29, 6, 0, 0, -1.25},  // before the epoch: whole days down, time up
  };
  for (const auto& c : cases) {
    const DateTime t = DateTime::Encode(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_DOUBLE_EQ(t.Value(), c.value) << c.y << "-" << c.mo << "-" << c.d;
    const auto p = t.Decode();
    EXPECT_EQ(p.year, c.y);
    EXPECT_EQ(p.month, c.mo);
    EXPECT_EQ(p.day, c.d);
    EXPECT_EQ(p.hour, c.h);
    EXPECT_EQ(p.minute, c.mi);
    EXPECT_EQ(p.second, c.s);
  }
}

// Decoding rounds to the millisecond: a value a hair below a full second must not read as :59.999
// or, at the end of a day, as 23:59:59 of the day before.
TEST(DateTime, DecodeRoundsToMilliseconds) {
  const DateTime t = DateTime::Encode(2024, 3, 5, 7, 8, 9);
  EXPECT_EQ(DateTime(t.Value() - 1e-11).Second(), 9);
  const DateTime midnight = DateTime::Encode(2024, 3, 6);
  const auto p = DateTime(midnight.Value() - 1e-10).Decode();
  EXPECT_EQ(p.day, 6);
  EXPECT_EQ(p.hour, 0);
  EXPECT_EQ(DateTime::Encode(2024, 3, 5, 23, 59, 59, 999).Millisecond(), 999);
  EXPECT_EQ(DateTime::Encode(2024, 3, 5, 23, 59, 59, 999).SecondsOfDay(), 86399);
}

TEST(DateTime, RejectsInvalidParts) {
  EXPECT_FALSE(DateTime::TryEncode(2023, 2, 29));
  EXPECT_TRUE(DateTime::TryEncode(2024, 2, 29));
  EXPECT_FALSE(DateTime::TryEncode(2024, 13, 1));
  EXPECT_FALSE(DateTime::TryEncode(2024, 4, 31));
  EXPECT_FALSE(DateTime::TryEncode(2024, 1, 1, 24));
  EXPECT_FALSE(DateTime::TryEncode(2024, 1, 1, 0, 60));
  EXPECT_FALSE(DateTime::TryEncode(0, 1, 1));
}

// Day of week: 0 Sunday .. 6 Saturday, the index of the weekday switches of a schedule.
TEST(DateTime, DayOfWeek) {
  EXPECT_EQ(DateTime(0.0).DayOfWeek(), 6);                         // 1899-12-30, Saturday
  EXPECT_EQ(DateTime::Encode(2024, 3, 3).DayOfWeek(), 0);          // Sunday
  EXPECT_EQ(DateTime::Encode(2024, 3, 8, 23, 59).DayOfWeek(), 5);  // Friday
  EXPECT_EQ(DateTime::Encode(1899, 12, 24).DayOfWeek(), 0);        // before the epoch
}

// The day-before and day-after variables step across month, leap-day and year ends.
TEST(DateTime, AddDaysKeepsTimeAcrossMonthAndYearEnds) {
  const DateTime march1 = DateTime::Encode(2024, 3, 1, 7, 8, 9);
  EXPECT_EQ(march1.AddDays(-1), DateTime::Encode(2024, 2, 29, 7, 8, 9));
  EXPECT_EQ(DateTime::Encode(2023, 12, 31, 23, 0).AddDays(1), DateTime::Encode(2024, 1, 1, 23, 0));
  // Across the epoch the time of day must stay, though negative values store it differently.
  EXPECT_EQ(DateTime::Encode(1899, 12, 30, 6).AddDays(-1), DateTime::Encode(1899, 12, 29, 6));
  EXPECT_EQ(DateTime::Encode(1899, 12, 29, 6).AddDays(2), DateTime::Encode(1899, 12, 31, 6));
  EXPECT_EQ(DateTime::Encode(1899, 12, 29, 23, 0).AddMilliseconds(3600000), DateTime::Encode(1899, 12, 30));
  EXPECT_EQ(DateTime::Encode(2024, 3, 1, 7, 8, 9).DatePart(), DateTime::Encode(2024, 3, 1));
  EXPECT_EQ(DateTime::Encode(2024, 3, 1, 7, 8, 9).TimePart().SecondsOfDay(), 7 * 3600 + 8 * 60 + 9);
}

// UTC protocol times must never be read as local: the conversions differ by the zone offset.
TEST(DateTime, LocalAndUtcConversionsFollowTheZone) {
  ScopedTimeZone tz("Europe/Berlin");
  const time_t t = 1719835200;  // 2024-07-01 12:00:00 UTC, summer time in Berlin (UTC+2)
  EXPECT_EQ(DateTime::FromTimeTUtc(t), DateTime::Encode(2024, 7, 1, 12));
  EXPECT_EQ(DateTime::FromTimeT(t), DateTime::Encode(2024, 7, 1, 14));
  EXPECT_EQ(DateTime::Encode(2024, 7, 1, 14).ToTimeT(), t);
  EXPECT_EQ(DateTime::Encode(2024, 7, 1, 12).ToTimeTUtc(), t);
  EXPECT_EQ(DateTime::Encode(2024, 1, 15, 9, 30, 0, 250).LocalToUtc(),
            DateTime::Encode(2024, 1, 15, 8, 30, 0, 250));  // winter: UTC+1
  EXPECT_EQ(DateTime::Encode(2024, 1, 15, 8, 30, 0, 250).UtcToLocal(), DateTime::Encode(2024, 1, 15, 9, 30, 0, 250));
}

TEST(DateTime, SystemTimeRoundTripKeepsMilliseconds) {
  ScopedTimeZone tz("America/New_York");
  using namespace std::chrono;
  // A fixed instant, not the current one: a time in the hour that autumn's clock change repeats
  // has two readings and would fail the round trip once a year.
  const auto instant = time_point_cast<milliseconds>(system_clock::from_time_t(1'760'000'000)) + milliseconds(789);
  const DateTime local = DateTime::FromSystemTime(instant);
  EXPECT_EQ(local.ToSystemTime(), instant);
  EXPECT_EQ(local.Millisecond(), static_cast<int>(instant.time_since_epoch().count() % 1000));
  // Before 1970 too.
  const auto old = system_clock::from_time_t(-86400 * 365) + milliseconds(123);
  EXPECT_EQ(DateTime::FromSystemTime(old).ToSystemTime(), old);
}
