#pragma once
// The system's date-time value: days since 30 December 1899 00:00 as a double, with the time of
// day as the fraction. It holds a wall-clock reading (local time unless a name says UTC); the
// conversions to and from time_t say which reading they produce or expect.
#include <chrono>
#include <compare>
#include <ctime>
#include <optional>

namespace platform {

// A date and a time of day split into their parts.
struct DateTimeParts {
  int year = 1899;
  int month = 12;       // 1..12
  int day = 30;         // 1..31
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
  int day_of_week = 6;  // 0 Sunday .. 6 Saturday (set by Decode, ignored by Encode)
};

// Days since 1899-12-30 as a double (the fraction is the time of day); a plain value type.
class DateTime {
 public:
  static constexpr double kMillisecondsPerDay = 86400000.0;

  constexpr DateTime() = default;
  constexpr explicit DateTime(double days) : days_(days) {}
  constexpr double Value() const { return days_; }

  // From parts; nullopt when a part is out of range (month 13, 30 February, hour 24, ...).
  static std::optional<DateTime> TryEncode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                                           int millisecond = 0);
  // As TryEncode, for parts known to be valid; out-of-range parts give 0 (1899-12-30 00:00).
  static DateTime Encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int millisecond = 0);

  // Parts, rounded to the millisecond. Values before 1899-12-30 follow the system's rule:
  // the whole part counts the days, the fraction's absolute value is the time of that day.
  DateTimeParts Decode() const;
  int Year() const { return Decode().year; }
  int Month() const { return Decode().month; }
  int Day() const { return Decode().day; }
  int Hour() const { return Decode().hour; }
  int Minute() const { return Decode().minute; }
  int Second() const { return Decode().second; }
  int Millisecond() const { return Decode().millisecond; }
  int DayOfWeek() const { return Decode().day_of_week; }  // 0 Sunday .. 6 Saturday
  // Seconds since midnight of the time of day, milliseconds dropped (0..86399).
  int SecondsOfDay() const;
  // The value as a count of whole seconds since 1899-12-30 00:00, when FromWholeSeconds gives it
  // back exactly (as it does a value encoded without milliseconds); else nullopt.
  std::optional<long long> WholeSeconds() const;
  static DateTime FromWholeSeconds(long long seconds);

  // The date alone (time 00:00) and the time of day alone (on day 0).
  DateTime DatePart() const;
  DateTime TimePart() const;
  // The same time of day `days` calendar days later (negative: earlier).
  DateTime AddDays(int days) const;
  DateTime AddMilliseconds(long long ms) const;

  // time_t <-> local wall time (the time zone of the process, TZ).
  static DateTime FromTimeT(time_t t);
  time_t ToTimeT() const;
  // time_t <-> UTC wall time (for protocol times such as MDTM and MLSD "modify").
  static DateTime FromTimeTUtc(time_t t);
  time_t ToTimeTUtc() const;
  // std::chrono wall clock <-> local wall time, to the millisecond.
  static DateTime FromSystemTime(std::chrono::system_clock::time_point t);
  std::chrono::system_clock::time_point ToSystemTime() const;
  // A local reading to the UTC reading of the same moment, and back.
  DateTime LocalToUtc() const;
  DateTime UtcToLocal() const;

  friend constexpr auto operator<=>(const DateTime& a, const DateTime& b) { return a.days_ <=> b.days_; }
  friend constexpr bool operator==(const DateTime& a, const DateTime& b) { return a.days_ == b.days_; }

 private:
  // The value as a signed day number and milliseconds of that day (0..86399999).
  void Split(long long& day, long long& ms) const;
  static DateTime FromDayAndMs(long long day, long long ms);

  double days_ = 0.0;
};

}  // namespace platform
