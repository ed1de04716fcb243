#pragma once
// The injectable clock: wall time, steady time and sleeps that a stop request ends at once.
// Schedule and wait code takes a Clock& so that tests drive time instead of sleeping.
#include <chrono>
#include <ctime>
#include <stop_token>

#include "platform/DateTime.h"

namespace platform {

// Source of wall and steady time with interruptible sleeps; SystemClock() is the real one.
class Clock {
 public:
  using SteadyPoint = std::chrono::steady_clock::time_point;
  using WallPoint = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;

  virtual WallPoint WallNow() const = 0;
  virtual SteadyPoint SteadyNow() const = 0;
  // Blocks until `deadline` of the steady clock or until `stop` is requested, whichever comes
  // first. True when the deadline was reached, false when the stop request ended the sleep.
  virtual bool SleepUntil(SteadyPoint deadline, std::stop_token stop = {}) = 0;

  // The local wall time as the system's date-time value, to the millisecond.
  DateTime Now() const { return DateTime::FromSystemTime(WallNow()); }
  time_t NowTimeT() const { return std::chrono::system_clock::to_time_t(WallNow()); }
  bool SleepFor(std::chrono::steady_clock::duration d, std::stop_token stop = {}) {
    return SleepUntil(SteadyNow() + d, std::move(stop));
  }
};

// The machine's clock (std::chrono system and steady clocks); one shared instance.
Clock& SystemClock();

}  // namespace platform
