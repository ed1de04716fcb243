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
      const SchedStat now = Now();
      const double stall =
          static_cast<double>(sinceTick_.nsecsElapsed() - (othersExcluded_ ? now.queued - atTick_.queued : 0)) / 1e9;
      if (stall > longest_) {
        longest_ = stall;
        longestRunning_ = static_cast<double>(now.running - atTick_.running) / 1e9;
      }
      atTick_ = now;
      sinceTick_.restart();
    });
  }
  void Start() {
    atTick_ = Now();
    sinceTick_.start();
    ticker_.start();
  }
  void Stop() { ticker_.stop(); }
  double LongestSeconds() const { return longest_; }
  // Of the longest stall, the time the thread ran (its own work); the rest it waited, for a lock
  // or the disk, say.
  double LongestRunningSeconds() const { return longestRunning_; }

 private:
  // Nanoseconds this thread has run, and waited, ready to run, for a processor (the kernel's
  // schedstat).
  struct SchedStat {
    int64_t running = 0, queued = 0;
  };
  static SchedStat Now() {
    SchedStat s;
    std::ifstream("/proc/thread-self/schedstat") >> s.running >> s.queued;
    return s;
  }

  QTimer ticker_;
  QElapsedTimer sinceTick_;
  bool othersExcluded_;
  SchedStat atTick_;
  double longest_ = 0;
  double longestRunning_ = 0;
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
