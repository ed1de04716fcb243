#pragma once
// A clock for tests: time stands still until the test advances it, so waits are driven, not slept.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "platform/Clock.h"
#include "tests/support/Waiting.h"

namespace testsupport {

// Fake platform::Clock: Advance() moves wall and steady time together and wakes the sleepers
// whose deadline has come; with auto-advance on, a sleep moves time to its deadline at once.
class FakeClock final : public platform::Clock {
 public:
  // Starts at the given local wall time (default 2024-01-01 00:00:00).
  explicit FakeClock(platform::DateTime localStart = platform::DateTime::Encode(2024, 1, 1));

  WallPoint WallNow() const override;
  SteadyPoint SteadyNow() const override;
  bool SleepUntil(SteadyPoint deadline, std::stop_token stop = {}) override;

  // Moves both clocks forward and wakes every sleeper whose deadline is now reached.
  void Advance(std::chrono::steady_clock::duration d);
  // Sets the wall clock alone (as a clock change would); steady time is untouched.
  void SetWallTime(platform::DateTime local);
  // With auto-advance a sleep returns at once, the clocks moved to its deadline.
  void SetAutoAdvance(bool on);

  // Threads blocked in SleepUntil right now.
  std::size_t Sleepers() const;
  // Waits (in real time, at most `timeout`) until at least `n` threads sleep on this clock.
  bool WaitForSleepers(std::size_t n, std::chrono::milliseconds timeout = kEventWait);

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  WallPoint wall_;
  SteadyPoint steady_;
  bool autoAdvance_ = false;
  std::size_t sleepers_ = 0;
};

}  // namespace testsupport
