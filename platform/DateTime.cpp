/*
 * Converts between the stored double and whole days, calendar parts, time_t and std::chrono times.
 * Split turns the double into a signed day number and the milliseconds of that day, the arithmetic
 * is done on those integers, and FromDayAndMs builds the double again. Both apply the same sign
 * rule for negative values, so code that changes a value should go through the pair and not add to
 * days_. The time_t conversions pass through std::tm, which has no milliseconds, so the callers
 * that need them carry them separately.
 */
#include "platform/DateTime.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace platform {
namespace {

constexpr long long kMsPerDay = 86400000;
// Day number of 1899-12-30 counted from 1970-01-01.
constexpr long long kEpochOffset = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March becomes month 0 and February 11; the -3 wraps in unsigned arithmetic and still gives the
  // right sum. For April, month 1, (153 * 1 + 2) / 5 = 31, the days of March.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil. For z = -25569 the shifted day is 693899, which gives era 4, year 299
// of the era, day 304 of that year and month 9 from March: 1899-12-30.
constexpr void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

static_assert(DaysFromCivil(1899, 12, 30) == kEpochOffset);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `m` must be 1..12, as it indexes the table.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Rounds towards minus infinity, where `/` rounds towards zero: FloorDiv(-1, 86400) is -1, so the
// remainder the callers work out is never negative.
long long FloorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void DateTime::Split(long long& day, long long& ms) const {
  if (days_ >= 0) {
    // Rounding the whole value, not just the fraction, lets a time just short of midnight carry
    // into the next day.
    const long long total = std::llround(days_ * static_cast<double>(kMsPerDay));
    day = total / kMsPerDay;
    ms = total % kMsPerDay;
    return;
  }
  // Before the epoch the whole part counts days and the fraction is the time of that day.
  day = static_cast<long long>(std::trunc(days_));
  // -1.25 gives day -1 and 21600000 ms, which is 06:00 on 1899-12-29. A value between -1 and 0
  // gives day 0, so -0.25 reads the same as 0.25.
  ms = std::llround(std::fabs(days_ - static_cast<double>(day)) * static_cast<double>(kMsPerDay));
  // The fraction can round up to a full day; the time is then midnight of the following day, which
  // keeps `ms` below kMsPerDay.
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    day += 1;
  }
}

DateTime DateTime::FromDayAndMs(long long day, long long ms) {
  const double fraction = static_cast<double>(ms) / static_cast<double>(kMsPerDay);
  // The time is subtracted on negative days, as Split expects: day -1 at 06:00 becomes -1.25, not
  // -0.75.
  return DateTime(day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction);
}

std::optional<DateTime> DateTime::TryEncode(int year, int month, int day, int hour, int minute, int second,
                                            int millisecond) {
  // The month is tested before DaysInMonth is called, because the month indexes its table.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999)
    return std::nullopt;
  const long long dayNumber =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochOffset;
  const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return FromDayAndMs(dayNumber, ms);
}

DateTime DateTime::Encode(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  return TryEncode(year, month, day, hour, minute, second, millisecond).value_or(DateTime());
}

DateTimeParts DateTime::Decode() const {
  long long day = 0, ms = 0;
  Split(day, ms);
  DateTimeParts p;
  CivilFromDays(day + kEpochOffset, p.year, p.month, p.day);
  p.millisecond = static_cast<int>(ms % 1000);
  const long long secs = ms / 1000;
  p.second = static_cast<int>(secs % 60);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.hour = static_cast<int>(secs / 3600);
  // 1899-12-30 was a Saturday.
  p.day_of_week = static_cast<int>(((day + 6) % 7 + 7) % 7);
  return p;
}

int DateTime::SecondsOfDay() const {
  long long day = 0, ms = 0;
  Split(day, ms);
  return static_cast<int>(ms / 1000);
}

DateTime DateTime::DatePart() const {
  long long day = 0, ms = 0;
  Split(day, ms);
  return FromDayAndMs(day, 0);
}

std::optional<long long> DateTime::WholeSeconds() const {
  // Split's llround has no defined result for NaN, infinity or a product too large for long long,
  // so those are turned away first.
  if (!std::isfinite(days_) || std::fabs(days_) > 4e6) return std::nullopt;  // far past year 9999
  long long day = 0, ms = 0;
  Split(day, ms);
  if (ms % 1000 != 0) return std::nullopt;
  const long long seconds = day * (kMsPerDay / 1000) + ms / 1000;
  // Bit for bit: -0.0 and values between two milliseconds are not whole seconds.
  if (std::bit_cast<uint64_t>(FromWholeSeconds(seconds).days_) != std::bit_cast<uint64_t>(days_)) return std::nullopt;
  return seconds;
}

DateTime DateTime::FromWholeSeconds(long long seconds) {
  // For -1 second the day is -1 and the rest 86399 seconds: 23:59:59 on 1899-12-29.
  const long long day = FloorDiv(seconds, kMsPerDay / 1000);
  return FromDayAndMs(day, (seconds - day * (kMsPerDay / 1000)) * 1000);
}

DateTime DateTime::TimePart() const {
  long long day = 0, ms = 0;
  Split(day, ms);
  return FromDayAndMs(0, ms);
}

DateTime DateTime::AddDays(int days) const {
  long long day = 0, ms = 0;
  Split(day, ms);
  // Adding to the double would go wrong across day 0: -1.25 (06:00) plus 2 is 0.75 (18:00), while
  // this gives 1.25 (06:00).
  return FromDayAndMs(day + days, ms);
}

DateTime DateTime::AddMilliseconds(long long delta) const {
  long long day = 0, ms = 0;
  Split(day, ms);
  const long long total = day * kMsPerDay + ms + delta;
  const long long newDay = FloorDiv(total, kMsPerDay);
  return FromDayAndMs(newDay, total - newDay * kMsPerDay);
}

namespace {

DateTime FromTm(const std::tm& tm) {
  // A leap second, 60, is lowered to 59; Encode would otherwise reject it and return 1899-12-30.
  return DateTime::Encode(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

std::tm ToTm(const DateTimeParts& p) {
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_isdst = -1;  // let the zone rules decide
  return tm;
}

}  // namespace

DateTime DateTime::FromTimeT(time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return DateTime();
  return FromTm(tm);
}

time_t DateTime::ToTimeT() const {
  std::tm tm = ToTm(Decode());
  // mktime reads the parts as local time and gives -1 when it cannot convert them, which is also
  // the time_t of one second before 1970.
  return mktime(&tm);
}

DateTime DateTime::FromTimeTUtc(time_t t) {
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return DateTime();
  return FromTm(tm);
}

time_t DateTime::ToTimeTUtc() const {
  std::tm tm = ToTm(Decode());
  return timegm(&tm);
}

DateTime DateTime::FromSystemTime(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor keeps `ms` at 0..999 before 1970 too: -0.5 s becomes second -1 plus 500 ms.
  const auto secs = floor<seconds>(t);
  const auto ms = duration_cast<milliseconds>(t - secs).count();
  return FromTimeT(system_clock::to_time_t(time_point_cast<system_clock::duration>(secs))).AddMilliseconds(ms);
}

std::chrono::system_clock::time_point DateTime::ToSystemTime() const {
  using namespace std::chrono;
  // ToTimeT drops the milliseconds, so they are set aside here and added to the result.
  const int ms = Millisecond();
  return system_clock::from_time_t(AddMilliseconds(-ms).ToTimeT()) + milliseconds(ms);
}

DateTime DateTime::LocalToUtc() const {
  const int ms = Millisecond();
  return FromTimeTUtc(AddMilliseconds(-ms).ToTimeT()).AddMilliseconds(ms);
}

// Where clocks are set back, two UTC moments share one local reading, so LocalToUtc cannot always
// restore the value given here.
DateTime DateTime::UtcToLocal() const {
  const int ms = Millisecond();
  return FromTimeT(AddMilliseconds(-ms).ToTimeTUtc()).AddMilliseconds(ms);
}

}  // namespace platform
