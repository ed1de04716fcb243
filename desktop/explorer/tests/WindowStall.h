#pragma once
// How long a window's thread stood still, and waiting on a real event loop: shared by the window
// tests and bench/ExplorerBench.cpp.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>

namespace explorertest {

// A 5 ms timer on the thread that makes it: how late it fires is how long the thread could not
// answer (its input, its painting, its Cancel button). With `others_excluded`, the time the thread
// was ready to run but other programs had the processors is left out: on a busy machine that time
// is the machine's, not the window's (whose work and waits still count).
class StallMeter {
 public:
  explicit StallMeter(bool others_excluded = false) : othersExcluded_(others_excluded) {
    ticker_.setInterval(5);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const int64_t queued = othersExcluded_ ? QueuedNs() : 0;
      longest_ = std::max(longest_, static_cast<double>(sinceTick_.nsecsElapsed() - (queued - queuedAtTick_)) / 1e9);
      queuedAtTick_ = queued;
      sinceTick_.restart();
    });
  }
  void Start() {
    queuedAtTick_ = othersExcluded_ ? QueuedNs() : 0;
    sinceTick_.start();
    ticker_.start();
  }
  void Stop() { ticker_.stop(); }
  double LongestSeconds() const { return longest_; }

 private:
  // Nanoseconds this thread has waited, ready to run, for a processor (the kernel's schedstat).
  static int64_t QueuedNs() {
    int64_t running = 0, queued = 0;
    std::ifstream("/proc/thread-self/schedstat") >> running >> queued;
    return queued;
  }

  QTimer ticker_;
  QElapsedTimer sinceTick_;
  bool othersExcluded_;
  int64_t queuedAtTick_ = 0;
  double longest_ = 0;
};

// Runs the event loop, as the program does (QTest::qWaitFor sleeps between its rounds), until
// `done` holds or `ms` milliseconds passed; whether `done` held.
inline bool RunUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

}  // namespace explorertest
