#pragma once
// How long a test waits for an event it needs (a run's end, a record, a server listening) before it
// calls the event missing. A bound for a hang, never a measure of speed: a slow machine with other
// work on it (two cores at a load of 15 and more) takes many times longer than a quiet one, and
// must never reach it while the code works. Tests wait for the event itself, not for a time.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

inline constexpr std::chrono::seconds kEventWait{300};
// The same in milliseconds, for waits that take a count (QTest::qWaitFor).
inline constexpr int kEventWaitMs = static_cast<int>(std::chrono::milliseconds(kEventWait).count());

// Polls `done` until it holds (true) or `limit` has passed (false). For conditions nothing
// signals; where a condition variable or a signal tells of the event, wait on that instead.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kEventWait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testsupport
