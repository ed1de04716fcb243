/*
 * Runs the stop on the calling thread while a second thread sleeps on a condition variable; the
 * flag or the deadline, whichever comes first, decides between a normal return and the end of the
 * process.
 */
#include "launcher/StopDeadline.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace launcher {

void StopWithin(std::chrono::milliseconds deadline, const std::function<void()>& stop,
                const std::function<void(const std::string&)>& report) {
  std::mutex mutex;
  std::condition_variable stopped_signal;
  bool stopped = false;
  std::thread watch([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (stopped_signal.wait_for(lock, deadline, [&] { return stopped; })) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline).count();
    report("The engine did not stop within " + std::to_string(seconds) +
           " seconds (a task waits on something that does not answer); the service ends without waiting for it.");
    ::_exit(1);
  });
  stop();
  {
    // The flag changes under the mutex, so the watch cannot test it and then miss the wake-up; a
    // stop that returns before the watch waits is caught by the predicate.
    std::lock_guard<std::mutex> lock(mutex);
    stopped = true;
  }
  stopped_signal.notify_one();
  watch.join();
}

}  // namespace launcher
