#include "platform/Clock.h"

#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

class RealClock final : public Clock {
 public:
  WallPoint WallNow() const override { return std::chrono::system_clock::now(); }
  SteadyPoint SteadyNow() const override { return std::chrono::steady_clock::now(); }

  bool SleepUntil(SteadyPoint deadline, std::stop_token stop) override {
    if (stop.stop_requested()) return false;
    // A private condition variable: only the stop request (through its stop callback) wakes it.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

}  // namespace platform
