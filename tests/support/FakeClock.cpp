/*
 * Keeps a wall time and a steady time that stand still until a call moves them. One mutex guards
 * both times, the auto-advance flag and the sleeper count, and one condition variable serves the
 * sleepers and WaitForSleepers alike. A test starts its thread, calls WaitForSleepers until it is
 * blocked, and then calls Advance.
 */
#include "tests/support/FakeClock.h"

namespace testsupport {

FakeClock::FakeClock(platform::DateTime localStart)
    : wall_(localStart.ToSystemTime()), steady_(SteadyPoint(std::chrono::hours(1000))) {}

FakeClock::WallPoint FakeClock::WallNow() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

FakeClock::SteadyPoint FakeClock::SteadyNow() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

bool FakeClock::SleepUntil(SteadyPoint deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (stop.stop_requested()) return false;
  if (autoAdvance_) {
    if (deadline > steady_) {
      wall_ += std::chrono::duration_cast<WallPoint::duration>(deadline - steady_);
      steady_ = deadline;
    }
    changed_.notify_all();
    return true;
  }
  ++sleepers_;
  changed_.notify_all();
  // Waiting releases the mutex, so Advance can get in. The result is the predicate's value at the
  // end: a stop request gives false unless the deadline has been reached too.
  const bool reached = changed_.wait(lock, stop, [&] { return steady_ >= deadline; });
  --sleepers_;
  changed_.notify_all();
  return reached;
}

void FakeClock::Advance(std::chrono::steady_clock::duration d) {
  std::lock_guard lock(mutex_);
  steady_ += d;
  wall_ += std::chrono::duration_cast<WallPoint::duration>(d);
  changed_.notify_all();
}

void FakeClock::SetWallTime(platform::DateTime local) {
  std::lock_guard lock(mutex_);
  wall_ = local.ToSystemTime();
  changed_.notify_all();
}

void FakeClock::SetAutoAdvance(bool on) {
  std::lock_guard lock(mutex_);
  autoAdvance_ = on;
  // A thread already asleep is not moved; it waits for Advance() as before.
}

std::size_t FakeClock::Sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

bool FakeClock::WaitForSleepers(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return sleepers_ >= n; });
}

}  // namespace testsupport
