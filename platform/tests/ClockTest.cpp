#include <gtest/gtest.h>

#include <thread>

#include "platform/Clock.h"
#include "tests/support/FakeClock.h"

using namespace std::chrono_literals;

// A stop request must end a long sleep at once, or a worker could not be stopped promptly.
TEST(SystemClock, StopRequestEndsSleepAtOnce) {
  platform::Clock& clock = platform::SystemClock();
  std::stop_source stop;
  const auto begin = std::chrono::steady_clock::now();
  std::thread requester([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  EXPECT_FALSE(clock.SleepFor(60s, stop.get_token()));
  requester.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  // An already requested stop does not sleep at all; a short sleep without stop runs out.
  EXPECT_FALSE(clock.SleepFor(60s, stop.get_token()));
  EXPECT_TRUE(clock.SleepFor(5ms));
}

TEST(SystemClock, NowAgreesWithTheSystem) {
  platform::Clock& clock = platform::SystemClock();
  const time_t before = time(nullptr);
  const time_t now = clock.NowTimeT();
  EXPECT_LE(before, now);
  EXPECT_LE(now - before, 2);
  EXPECT_LE(std::abs(clock.Now().ToTimeT() - now), 2);
}

// The fake sleeper wakes exactly when the test has advanced time far enough.
TEST(FakeClock, SleeperWakesWhenTimeIsAdvancedPastItsDeadline) {
  testsupport::FakeClock clock(platform::DateTime::Encode(2024, 3, 5, 7, 59, 59));
  std::atomic<int> woke{0};
  std::thread sleeper([&] {
    EXPECT_TRUE(clock.SleepFor(10s));
    woke = 1;
  });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.Advance(9s);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(woke.load(), 0);
  EXPECT_EQ(clock.Sleepers(), 1u);
  clock.Advance(1s);
  sleeper.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_EQ(clock.Now(), platform::DateTime::Encode(2024, 3, 5, 8, 0, 9));
}

TEST(FakeClock, StopRequestEndsFakeSleep) {
  testsupport::FakeClock clock;
  std::stop_source stop;
  std::thread sleeper([&] { EXPECT_FALSE(clock.SleepFor(1h, stop.get_token())); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  stop.request_stop();
  sleeper.join();
  EXPECT_EQ(clock.Sleepers(), 0u);
}

// Auto-advance lets single-threaded schedule code run through hours of polling instantly.
TEST(FakeClock, AutoAdvanceMovesTimeToEachDeadline) {
  testsupport::FakeClock clock(platform::DateTime::Encode(2024, 3, 5, 23, 59, 0));
  clock.SetAutoAdvance(true);
  const auto start = clock.SteadyNow();
  for (int i = 0; i < 6000; ++i) clock.SleepFor(10ms);
  EXPECT_EQ(clock.SteadyNow() - start, 60s);
  EXPECT_EQ(clock.Now(), platform::DateTime::Encode(2024, 3, 6, 0, 0, 0));
  clock.SetWallTime(platform::DateTime::Encode(2024, 1, 1, 12));
  EXPECT_EQ(clock.Now().Hour(), 12);
  EXPECT_EQ(clock.SteadyNow() - start, 60s);
}
