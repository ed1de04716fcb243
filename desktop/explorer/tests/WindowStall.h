#pragma once
// How long a window's thread stood still, and waiting on a real event loop: shared by the window
// tests and bench/ExplorerBench.cpp.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace explorertest {

// A 5 ms timer on the thread that makes it: how late it fires is how long the thread could not
// answer (its input, its painting, its Cancel button).
class StallMeter {
 public:
  StallMeter() {
    ticker_.setInterval(5);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, sinceTick_.nsecsElapsed() / 1e9);
      sinceTick_.restart();
    });
  }
  void Start() {
    sinceTick_.start();
    ticker_.start();
  }
  void Stop() { ticker_.stop(); }
  double LongestSeconds() const { return longest_; }

 private:
  QTimer ticker_;
  QElapsedTimer sinceTick_;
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
