// The schedule waits of a running worker, on a driven fake clock: which moments start runs for
// each schedule kind, and how run-now, new settings and pause act on a waiting worker.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <tuple>

#include "engine/runner/tests/WorkerTestSupport.h"

using namespace runnertest;
using platform::DateTime;

namespace {

std::string Hm(DateTime t) {
  const auto p = t.Decode();
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d", p.hour, p.minute);
  return text;
}

class WorkerSchedule : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  // Starts a worker on `start` (local time) and notes the clock time of every connect.
  // `after_start`: real time that passes between `start` and the worker's start.
  void StartWorker(DateTime start, bool wait_asleep = true,
                   std::chrono::steady_clock::duration after_start = std::chrono::seconds(0)) {
    clock = std::make_unique<DrivenClock>(start);
    clock->inner.Advance(after_start);
    f.remote->on_operation = [this](const std::string& op, const std::string& path) {
      if (also_on_operation) also_on_operation(op, path);
      if (op != "Connect") return;
      std::lock_guard<std::mutex> lock(mutex);
      runs.push_back(Hm(clock->inner.Now()));
      if (!run_lengths.empty()) {
        clock->inner.Advance(run_lengths.front());
        run_lengths.erase(run_lengths.begin());
      }
    };
    worker = std::make_unique<TzeFTPClientThread>(0, f.profile, f.data_folder, f.channel, *clock, f.transports);
    worker->Start();
    if (wait_asleep) {
      ASSERT_TRUE(clock->WaitAsleep(0));
    }
  }
  // Waits (real time, bounded) until the task log holds `text`.
  bool WaitForLog(const std::string& text) {
    return testsupport::WaitUntil([&] { return f.Log().find(text) != std::string::npos; });
  }
  std::vector<std::string> Runs() {
    std::lock_guard<std::mutex> lock(mutex);
    return runs;
  }
  void TearDown() override {
    if (worker) worker->StopThread();
  }

  WorkerFixture f;
  RecordLog records{f.channel};
  std::unique_ptr<DrivenClock> clock;
  std::unique_ptr<TzeFTPClientThread> worker;
  std::mutex mutex;
  std::vector<std::string> runs;
  std::vector<std::chrono::minutes> run_lengths;  // how long the next runs last
  // A test's own look at each operation of the fake server; set before StartWorker.
  std::function<void(const std::string& op, const std::string& path)> also_on_operation;
};

// An interval window fires on its grid; a moment that passed during a long run still gives one
// run right after it.
TEST_F(WorkerSchedule, IntervalRunsOnItsGridAndCatchesUpAfterALongRun) {
  f.profile.scheduler_type_new = profiles::skRepetitive;
  f.profile.server_start_time = profiles::TimeOfDay(8, 0, 0);
  f.profile.server_stop_time = profiles::TimeOfDay(18, 0, 0);
  f.profile.scheduler_interval = profiles::TimeOfDay(0, 30, 0);
  StartWorker(DateTime::Encode(2026, 6, 1, 7, 59, 0));
  run_lengths = {std::chrono::minutes(40)};
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 9, 45, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"08:00", "08:40", "09:00", "09:30"}));
}

// New window settings count from the moment they arrive: a moment of the new grid that passed
// before them is not run.
TEST_F(WorkerSchedule, NewWindowSettingsOweNoPastRun) {
  f.profile.scheduler_type_new = profiles::skRepetitive;
  f.profile.server_start_time = profiles::TimeOfDay(8, 0, 0);
  f.profile.server_stop_time = profiles::TimeOfDay(18, 0, 0);
  f.profile.scheduler_interval = profiles::TimeOfDay(1, 0, 0);
  StartWorker(DateTime::Encode(2026, 6, 1, 8, 30, 0));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 8, 40, 0)));
  f.profile.scheduler_interval = profiles::TimeOfDay(0, 15, 0);
  ASSERT_TRUE(clock->After([&] { worker->ApplySettings(f.profile); }));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 9, 10, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"08:45", "09:00"}));
}

// Across midnight, on the working days only.
TEST_F(WorkerSchedule, WindowAcrossMidnightOnWorkingDays) {
  f.profile.scheduler_type_new = profiles::skDaily;
  f.profile.server_start_time = profiles::TimeOfDay(23, 0, 0);
  f.profile.server_stop_time = profiles::TimeOfDay(1, 30, 0);
  f.profile.scheduler_interval = profiles::TimeOfDay(1, 0, 0);
  f.profile.server_work_days = {0, 1, 1, 0, 0, 0, 0};    // Monday, Tuesday
  StartWorker(DateTime::Encode(2026, 5, 31, 22, 0, 0));  // a Sunday
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 3, 2, 0, 0)));
  // Sunday 23:00 is a day off; Monday 00:00, 01:00, 23:00; Tuesday 00:00, 01:00, 23:00; not Wed.
  EXPECT_EQ(Runs(), (std::vector<std::string>{"00:00", "01:00", "23:00", "00:00", "01:00", "23:00"}));
}

// An hourly interval over both clock changes: the hour that spring skips starts no run and costs
// none; the hour that autumn repeats has its run.
TEST_F(WorkerSchedule, IntervalOverTheClockChanges) {
  f.profile.scheduler_type_new = profiles::skRepetitive;
  f.profile.server_start_time = profiles::TimeOfDay(0, 0, 0);
  f.profile.server_stop_time = profiles::TimeOfDay(23, 59, 0);
  f.profile.scheduler_interval = profiles::TimeOfDay(1, 0, 0);
  StartWorker(DateTime::Encode(2026, 3, 29, 0, 30, 0));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 3, 29, 4, 30, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"01:00", "03:00", "04:00"}));

  worker->StopThread();
  worker.reset();
  runs.clear();
  StartWorker(DateTime::Encode(2026, 10, 25, 0, 30, 0));
  ASSERT_TRUE(clock->RunFor(std::chrono::hours(4)));  // to 03:30 winter time
  EXPECT_EQ(Runs(), (std::vector<std::string>{"01:00", "02:00", "02:00", "03:00"}));
}

// An hourly cron job runs every hour (the minute is remembered with its date), and a job minute
// that passes during a run still gives its run.
TEST_F(WorkerSchedule, CrontabRunsEveryHourAndCatchesUp) {
  f.profile.scheduler_type_new = profiles::skCrontab;
  f.profile.crontab_entries = "# hourly\r\n0 * * * *\r\n\r\n30 11 * * *";
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 59, 30));
  run_lengths = {std::chrono::minutes(0), std::chrono::minutes(35)};  // 11:30 lasts past 12:00
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 13, 30, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"11:00", "11:30", "12:05", "13:00"}));
}

// Cron on wall time: a Monday-midnight job fires once across the weekend's midnight; a job in
// the hour that spring skips fires when the clock skips it, and one in the hour that autumn
// repeats fires once.
TEST_F(WorkerSchedule, CrontabAcrossMidnightAndDaylightSaving) {
  f.profile.scheduler_type_new = profiles::skCrontab;
  f.profile.crontab_entries = "0 0 * * 1";
  StartWorker(DateTime::Encode(2026, 5, 31, 23, 58, 0));  // a Sunday
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 2, 0, 5, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"00:00"}));

  for (const auto& [start, end, expected] :
       {std::tuple{DateTime::Encode(2026, 3, 29, 1, 50, 0), DateTime::Encode(2026, 3, 29, 4, 0, 0), "03:00"},
        std::tuple{DateTime::Encode(2026, 10, 25, 1, 50, 0), DateTime::Encode(2026, 10, 25, 4, 0, 0), "02:30"}}) {
    worker->StopThread();
    worker.reset();
    runs.clear();
    f.profile.crontab_entries = "30 2 * * *";
    StartWorker(start);
    // Four wall hours pass on both days (the autumn day's 02:00-03:00 twice).
    ASSERT_TRUE(clock->RunUntil(end));
    EXPECT_EQ(Runs(), (std::vector<std::string>{expected}));
  }
}

// Cron lines across both daylight-saving changes. A line whose hour field is a wildcard or a
// range keeps to real time: it runs in the hour that autumn repeats as in any other, and has
// nothing in the hour that spring skips. A line at a fixed hour keeps to the wall clock: once in
// the repeated hour, and right after the skipped one.
TEST_F(WorkerSchedule, CrontabHourFieldsAcrossDaylightSaving) {
  using std::chrono::minutes;
  const DateTime autumn = DateTime::Encode(2026, 10, 25, 1, 30, 0);  // summer time, 90 min before the change
  const DateTime spring = DateTime::Encode(2026, 3, 29, 1, 30, 0);   // 30 min before the change
  struct Case {
    const char* line;
    DateTime start;
    minutes after_start;  // the worker starts this much later (real time)
    minutes length;       // and runs for this long and half a minute (real time)
    std::vector<std::string> expected;
  } cases[] = {
      {"* * * * *", autumn, minutes(88), minutes(3), {"02:58", "02:59", "02:00", "02:01"}},
      {"*/20 * * * *",
       autumn,
       minutes(0),
       minutes(160),
       {"01:40", "02:00", "02:20", "02:40", "02:00", "02:20", "02:40", "03:00"}},
      {"0 1-3 * * *", autumn, minutes(0), minutes(180), {"02:00", "02:00", "03:00"}},
      {"0 2 * * *", autumn, minutes(0), minutes(180), {"02:00"}},
      {"30 2 * * *", autumn, minutes(0), minutes(180), {"02:30"}},
      {"*/20 * * * *", spring, minutes(0), minutes(60), {"01:40", "03:00", "03:20"}},
      {"0 2 * * *", spring, minutes(0), minutes(60), {"03:00"}},
      {"15 2 * * *", spring, minutes(0), minutes(60), {"03:00"}},
  };
  f.profile.scheduler_type_new = profiles::skCrontab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (worker) worker->StopThread();
    worker.reset();
    runs.clear();
    f.profile.crontab_entries = c.line;
    StartWorker(c.start, true, c.after_start);
    ASSERT_TRUE(clock->RunFor(c.length + std::chrono::seconds(30)));
    EXPECT_EQ(Runs(), c.expected);
  }
}

// The system clock stepped while timed tasks wait. An interval keeps to real time from the
// window's start, within the window as the clock shows it; crontab lines that are not at fixed
// hours run on through a step back; a fixed-time line is not run again for the repeated wall
// time; a step forward runs what it skipped once. Every step of more than a minute is logged.
TEST_F(WorkerSchedule, ClockStepsBackAndForward) {
  using std::chrono::minutes;
  const auto window = [](int from, int to, int interval) {
    return [=](profiles::CustomFtpServer& p) {
      p.scheduler_type_new = profiles::skRepetitive;
      p.server_start_time = profiles::TimeOfDay(from, 0, 0);
      p.server_stop_time = profiles::TimeOfDay(to, 59, 0);
      p.scheduler_interval = profiles::TimeOfDay(0, interval, 0);
      p.server_work_days = {1, 1, 1, 1, 1, 1, 1};
    };
  };
  const auto crontab = [](const char* line) {
    return [=](profiles::CustomFtpServer& p) {
      p.scheduler_type_new = profiles::skCrontab;
      p.crontab_entries = line;
    };
  };
  struct Case {
    const char* what;
    std::function<void(profiles::CustomFtpServer&)> schedule;
    DateTime start;
    minutes before, step, after;  // real time before the step, the step, real time after it
    std::vector<std::string> expected;
    const char* line;
  } cases[] = {
      {"every minute, back an hour",
       window(0, 23, 1),
       DateTime::Encode(2026, 6, 1, 10, 0, 30),
       minutes(2),
       minutes(-60),
       minutes(2),
       {"10:01", "10:02", "09:03", "09:04"},
       "set back by 01:00:00"},
      {"half-hourly, back ten minutes",
       window(0, 23, 30),
       DateTime::Encode(2026, 6, 1, 9, 59, 30),
       minutes(11),
       minutes(-10),
       minutes(30),
       {"10:00", "10:20"},
       "set back by 00:10:00"},
      {"half-hourly, forward an hour",
       window(0, 23, 30),
       DateTime::Encode(2026, 6, 1, 9, 59, 30),
       minutes(11),
       minutes(60),
       minutes(50),
       {"10:00", "11:30", "12:00"},
       "set forward by 01:00:00"},
      {"back before the window's start",
       window(8, 17, 10),
       DateTime::Encode(2026, 6, 1, 8, 29, 30),
       minutes(1),
       minutes(-60),
       minutes(45),
       {"08:30", "08:00", "08:10"},
       "set back by 01:00:00"},
      {"back over midnight into a day off",
       [&](profiles::CustomFtpServer& p) {
         window(0, 23, 1)(p);
         p.server_work_days = {0, 1, 0, 0, 0, 0, 0};  // Monday only
       },
       DateTime::Encode(2026, 6, 1, 0, 0, 30),
       minutes(2),
       minutes(-60),
       minutes(2),
       {"00:01", "00:02"},
       "set back by 01:00:00"},
      {"cron every minute, back an hour",
       crontab("* * * * *"),
       DateTime::Encode(2026, 6, 1, 10, 0, 30),
       minutes(2),
       minutes(-60),
       minutes(2),
       {"10:00", "10:01", "10:02", "09:03", "09:04"},
       "set back by 01:00:00"},
      {"cron every minute, forward an hour",
       crontab("* * * * *"),
       DateTime::Encode(2026, 6, 1, 10, 0, 30),
       minutes(2),
       minutes(60),
       minutes(2),
       {"10:00", "10:01", "10:02", "11:03", "11:04"},
       "set forward by 01:00:00"},
      {"cron at a fixed time, back an hour",
       crontab("45 10 * * *"),
       DateTime::Encode(2026, 6, 1, 10, 44, 30),
       minutes(2),
       minutes(-60),
       minutes(70),
       {"10:45"},
       "set back by 01:00:00"},
      {"cron at a fixed time, forward over it",
       crontab("15 11 * * *"),
       DateTime::Encode(2026, 6, 1, 10, 44, 30),
       minutes(2),
       minutes(60),
       minutes(5),
       {"11:47"},
       "set forward by 01:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (worker) worker->StopThread();
    worker.reset();
    runs.clear();
    std::filesystem::remove(f.data_folder + "LOG/task.log");
    c.schedule(f.profile);
    StartWorker(c.start);
    ASSERT_TRUE(clock->RunFor(c.before));
    clock->inner.SetWallTime(clock->inner.Now().AddMilliseconds(std::chrono::milliseconds(c.step).count()));
    ASSERT_TRUE(clock->RunFor(c.after));
    EXPECT_EQ(Runs(), c.expected) << f.Log();
    EXPECT_NE(f.Log().find(std::string(" [Info] The system clock was ") + c.line + ", from "), std::string::npos)
        << f.Log();
  }
}

// A step back and, within the next minute, the step forward that undoes it (here while a run is
// on): a line that runs every minute still runs once per real minute, not once more when the run
// ends and the worker finds the minutes the step forward skipped.
TEST_F(WorkerSchedule, CrontabStepBackThenForwardRunsOncePerRealMinute) {
  f.profile.scheduler_type_new = profiles::skCrontab;
  f.profile.crontab_entries = "* * * * *";
  const auto step = [&](std::chrono::minutes by) {
    clock->inner.SetWallTime(clock->inner.Now().AddMilliseconds(std::chrono::milliseconds(by).count()));
  };
  int connects = 0;
  also_on_operation = [&](const std::string& op, const std::string&) {
    if (op == "Connect" && ++connects == 3) step(std::chrono::minutes(2));  // the run of 10:00, the second time
  };
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 30));
  ASSERT_TRUE(clock->RunFor(std::chrono::minutes(1)));   // 10:01:30
  step(std::chrono::minutes(-2));                        // 09:59:30
  ASSERT_TRUE(clock->RunFor(std::chrono::seconds(40)));  // 10:00:00 runs, and is set to 10:02:00
  ASSERT_TRUE(clock->RunFor(std::chrono::seconds(60)));  // 10:03:10
  EXPECT_EQ(Runs(), (std::vector<std::string>{"10:00", "10:01", "10:02", "10:03"})) << f.Log();
}

// A crontab with nothing usable logs the error and runs at minutes 0, 15, 30 and 45.
TEST_F(WorkerSchedule, CrontabWithoutEntriesUsesTheDefaultJob) {
  f.profile.scheduler_type_new = profiles::skCrontab;
  f.profile.crontab_entries = "# nothing\n\n";
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 1, 0));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 50, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"10:15", "10:30", "10:45"}));
  EXPECT_NE(f.Log().find(" [Error] No crontab entries specified! Use default entrie /15 * * * *\n"), std::string::npos);
}

// A manual task runs only on run-now; new settings do not start it.
TEST_F(WorkerSchedule, ManualRunsOnlyOnRunNow) {
  f.profile.scheduler_type_new = profiles::skManual;
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 0));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 12, 0, 0)));
  ASSERT_TRUE(clock->After([&] { worker->ApplySettings(f.profile); }));
  EXPECT_TRUE(Runs().empty());
  ASSERT_TRUE(clock->After([&] { worker->SetRunNow(true); }));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 13, 0, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"12:00"}));
}

// While paused no scheduled run starts, the state refresh leaves Paused alone, and run-now still
// runs (reporting only its return to Paused); after the pause the grid goes on.
TEST_F(WorkerSchedule, PauseStopsScheduledRunsButNotRunNow) {
  f.profile.scheduler_type_new = profiles::skRepetitive;
  f.profile.scheduler_interval = profiles::TimeOfDay(0, 10, 0);
  StartWorker(DateTime::Encode(2026, 6, 1, 9, 55, 0));
  ASSERT_TRUE(clock->After([&] { worker->SetStateCommand(profiles::tsPaused); }));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 25, 0)));
  EXPECT_TRUE(Runs().empty());
  records.Clear();
  ASSERT_TRUE(clock->After([&] { worker->SetRunNow(true); }));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 26, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"10:25"}));
  // Only the return to Paused at the end of the run is reported.
  EXPECT_EQ(records.States(), (std::vector<int32_t>{profiles::tsPaused}));
  EXPECT_EQ(worker->GetTaskState(), profiles::tsPaused);
  ASSERT_TRUE(clock->After([&] { worker->SetStateCommand(profiles::tsWaiting); }));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 41, 0)));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"10:25", "10:30", "10:40"}));
}

// The waiting refresh turns a final state back to Waiting at the next three-minute boundary.
TEST_F(WorkerSchedule, WaitingRefreshEveryThreeMinutes) {
  f.profile.scheduler_type_new = profiles::skManual;
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 1, 0));
  ASSERT_TRUE(clock->After([&] { worker->SetRunNow(true); }));
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess));
  records.Clear();
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 2, 59)));
  EXPECT_TRUE(records.States().empty());
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 3, 1)));
  EXPECT_EQ(records.States(), (std::vector<int32_t>{profiles::tsWaiting}));
}

// A run that crosses a boundary ends showing its result, which stays until the next boundary
// after the run.
TEST_F(WorkerSchedule, FinalStateOfARunAcrossABoundaryStaysUntilTheNextOne) {
  f.profile.scheduler_type_new = profiles::skManual;
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 1, 0));
  run_lengths = {std::chrono::minutes(4)};  // 10:01 to 10:05, across 10:03
  ASSERT_TRUE(clock->After([&] { worker->SetRunNow(true); }));
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess));
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 5, 59)));
  EXPECT_EQ(records.States().back(), profiles::tsSuccess);
  EXPECT_EQ(worker->GetTaskState(), profiles::tsSuccess);
  ASSERT_TRUE(clock->RunUntil(DateTime::Encode(2026, 6, 1, 10, 6, 1)));
  EXPECT_EQ(records.States().back(), profiles::tsWaiting);
  EXPECT_EQ(worker->GetTaskState(), profiles::tsWaiting);
}

}  // namespace

namespace {

// A watched folder: the extension filter compares whole extensions, and a change made while a run
// goes on leads to one more run afterwards.
TEST_F(WorkerSchedule, WatchedFolderFiltersWholeExtensionsAndKeepsChangesMadeDuringARun) {
  const std::string watched = f.local + "watched/";
  std::filesystem::create_directories(watched);
  f.profile.scheduler_type_new = profiles::skWatchFolder;
  f.profile.watch_path = watched;
  f.profile.watch_filter_type = 1;
  f.profile.watch_filter_string = "bak tmp temp old";
  f.profile.wait_seconds = 0;
  bool first = true;
  also_on_operation = [&](const std::string& op, const std::string&) {
    if (op == "Connect" && first) {
      first = false;
      testsupport::WriteFile(watched + "during.old", "x");
    }
  };
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 0), false);
  ASSERT_TRUE(WaitForLog(" Watch changes in "));
  testsupport::WriteFile(watched + "x.te", "te is no extension of the list");
  testsupport::WriteFile(watched + "x.tmp", "tmp is");
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, 2));
  const std::string log = f.Log();
  EXPECT_NE(log.find(" Watch changes in " + watched + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" File created/modified: x.tmp\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" File created/modified: during.old\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("x.te\n"), std::string::npos) << log;
}

// " Watch changes in" is written once the whole tree is watched: a file made right after the line,
// in the subfolder whose watch is set up last, runs the task.
TEST_F(WorkerSchedule, WatchLineComesOnceTheWholeTreeIsWatched) {
  namespace fs = std::filesystem;
  const std::string watched = f.local + "tree/";
  // Enough subfolders that setting up their watches takes a while.
  for (int i = 0; i < 2000; ++i) fs::create_directories(watched + "d" + std::to_string(i));
  std::string last;  // the subfolder listed last, so watched last
  for (const auto& entry : fs::directory_iterator(watched)) last = entry.path().filename().string();
  f.profile.scheduler_type_new = profiles::skWatchFolder;
  f.profile.watch_path = watched;
  f.profile.watch_subfolders = true;
  f.profile.wait_seconds = 0;
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 0), false);
  // Looked for without a pause, so that the file follows the line at once.
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventWait;
  while (f.Log().find(" Watch changes in ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
  }
  testsupport::WriteFile(watched + last + "/right-after.txt", "x");
  EXPECT_TRUE(records.WaitForState(profiles::tsSuccess)) << f.Log();
  EXPECT_NE(f.Log().find(" File created/modified: " + last + "/right-after.txt\n"), std::string::npos) << f.Log();
}

// New settings that come while a run goes on keep the change made during that run.
TEST_F(WorkerSchedule, WatchedFolderKeepsAChangeMadeDuringARunWhenSettingsCome) {
  const std::string watched = f.local + "watched/";
  std::filesystem::create_directories(watched);
  f.profile.scheduler_type_new = profiles::skWatchFolder;
  f.profile.watch_path = watched;
  f.profile.wait_seconds = 0;
  bool first = true;
  also_on_operation = [&](const std::string& op, const std::string&) {
    if (op != "Connect" || !first) return;
    first = false;
    testsupport::WriteFile(watched + "during.txt", "x");
    std::thread host([&] { worker->ApplySettings(f.profile); });
    host.join();
  };
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 0), false);
  ASSERT_TRUE(WaitForLog(" Watch changes in "));
  testsupport::WriteFile(watched + "first.txt", "x");
  EXPECT_TRUE(records.WaitForState(profiles::tsSuccess, 2)) << f.Log();
  EXPECT_NE(f.Log().find(" File created/modified: during.txt\n"), std::string::npos) << f.Log();
  // A request still wakes a worker that waits for a change.
  worker->SetRunNow(true);
  EXPECT_TRUE(records.WaitForState(profiles::tsSuccess, 3)) << f.Log();
}

// A change that passes waits wait_seconds (on the clock) before the run; a missing folder falls
// back to the time-based schedule with two error lines and runs at once.
TEST_F(WorkerSchedule, WatchedFolderDelayAndMissingFolder) {
  const std::string watched = f.local + "w/";
  std::filesystem::create_directories(watched);
  f.profile.scheduler_type_new = profiles::skWatchFolder;
  f.profile.watch_path = watched;
  f.profile.wait_seconds = 30;
  f.profile.detailed_log = true;
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 0), false);
  ASSERT_TRUE(WaitForLog(" Watch changes in "));
  const uint64_t generation = clock->Generation();
  testsupport::WriteFile(watched + "a.txt", "a");
  ASSERT_TRUE(clock->WaitAsleep(generation));  // the 30-second delay
  EXPECT_TRUE(Runs().empty());
  clock->inner.Advance(std::chrono::seconds(29));
  ASSERT_TRUE(clock->WaitAsleep(0));
  EXPECT_TRUE(Runs().empty());
  clock->inner.Advance(std::chrono::seconds(1));  // the watched wait itself sleeps on no clock
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"10:00"}));
  EXPECT_NE(f.Log().find(" Waiting 30 seconds before start tasks execution...\n"), std::string::npos);

  worker->StopThread();
  worker.reset();
  runs.clear();
  f.profile.watch_path = f.local + "missing/";
  f.profile.detailed_log = false;
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 5, 0));
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, 2)) << testing::PrintToString(records.States()) << f.Log();
  const std::string log = f.Log();
  EXPECT_NE(log.find(" [Error] Unable to locate watch directory!\n [Error] Switching to time-based scheduler.\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Runs(), (std::vector<std::string>{"10:05"}));
  // The desktop program's task list is told what runs now.
  const auto all = records.Records();
  EXPECT_NE(std::find(all.begin(), all.end(), Record{ipc::nkTaskSchedule, {0, profiles::skRepetitive}}), all.end());
}

// A watched folder that goes away while it is watched is waited for, with a line when it goes and
// when it is back, and watched again; the task never turns to the time window. A file made in the
// folder before its watch began again (made with the folder, or while it was renamed away) runs the
// task at once, and so does a file made later. The folder may be typed with or without its "/".
TEST_F(WorkerSchedule, WatchedFolderThatGoesAwayAndComesBackIsWatchedAgain) {
  const std::string watched = f.local + "w";
  const auto remove = [&] { std::filesystem::remove_all(watched); };
  const auto make_again = [&] {
    std::filesystem::create_directories(watched);
    testsupport::WriteFile(watched + "/made.txt", "x");
  };
  struct Case {
    const char* what;
    std::string typed;  // the watched folder as the profile has it
    std::function<void()> go, come_back;
    const char* file;  // made before the watch began again
  } cases[] = {
      {"removed and made again", watched + "/", remove, make_again, "made.txt"},
      {"renamed away and back", watched + "/", [&] { std::filesystem::rename(watched, watched + ".away"); },
       [&] {
         testsupport::WriteFile(watched + ".away/while-away.txt", "x");
         std::filesystem::rename(watched + ".away", watched);
       },
       "while-away.txt"},
      {"typed without its \"/\", removed and made again", watched, remove, make_again, "made.txt"},
  };
  f.profile.scheduler_type_new = profiles::skWatchFolder;
  f.profile.wait_seconds = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.profile.watch_path = c.typed;
    if (worker) worker->StopThread();
    worker.reset();
    runs.clear();
    records.Clear();
    std::filesystem::remove(f.data_folder + "LOG/task.log");
    std::filesystem::remove_all(watched);
    std::filesystem::create_directories(watched);
    StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 0), false);
    ASSERT_TRUE(WaitForLog(" Watch changes in "));
    c.go();
    ASSERT_TRUE(WaitForLog(" [Error] Watch directory " + c.typed + " is gone. Waiting for it to come back...\n"));
    ASSERT_TRUE(clock->WaitAsleep(0));  // it looks at the folder again in a second
    c.come_back();
    clock->inner.Advance(std::chrono::seconds(1));
    ASSERT_TRUE(WaitForLog(" Watch directory " + c.typed + " is back.\n")) << f.Log();
    ASSERT_TRUE(records.WaitForState(profiles::tsSuccess)) << f.Log();
    EXPECT_TRUE(WaitForLog(std::string(" File created/modified: ") + c.file + "\n")) << f.Log();
    // A whole file moved in: one change (a file written in place may give one per write).
    testsupport::WriteFile(f.dir.path() / "later.txt", "x");
    std::filesystem::rename(f.dir.path() / "later.txt", watched + "/later.txt");
    ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, 2)) << f.Log();
    EXPECT_EQ(Runs(), (std::vector<std::string>{"10:00", "10:00"}));
    const std::string log = f.Log();
    EXPECT_NE(log.find(" File created/modified: later.txt\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Switching to time-based scheduler"), std::string::npos) << log;
    for (const Record& r : records.Records()) EXPECT_NE(r.kind, ipc::nkTaskSchedule);
  }
}

// A download rule whose local folder is the watched folder: the files the run writes there (its
// partial file, the rename over the destination, the time stamp) start no run of their own, also
// when new settings come during the run. One change from outside gives one run.
TEST_F(WorkerSchedule, WatchedFolderIgnoresTheRunsOwnWrites) {
  const std::string watched = f.local;
  f.profile.scheduler_type_new = profiles::skWatchFolder;
  f.profile.watch_path = watched;
  f.profile.wait_seconds = 0;
  f.profile.watch_delete = true;
  f.profile.watch_rename = true;
  f.remote->AddFile("/in/f.dat", "from the server");
  f.AddRule("/in/*.dat", watched);
  std::vector<bool> second_change_there;  // at each connect: was the second outside change made?
  also_on_operation = [&](const std::string& op, const std::string&) {
    if (op != "Connect") return;
    bool first_run = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      first_run = second_change_there.empty();
      second_change_there.push_back(std::filesystem::exists(watched + "second.txt"));
    }
    // Settings that come during a run (they wake the folder watch) change nothing of this.
    if (first_run) std::thread([&] { worker->ApplySettings(f.profile); }).join();
  };
  // One change from outside: a whole file moved in (a file written in place may give a change
  // per write, and one during a run is rightly a new change).
  const auto change_from_outside = [&](const std::string& name) {
    testsupport::WriteFile(f.dir.path() / name, "outside");
    std::filesystem::rename(f.dir.path() / name, watched + name);
  };
  StartWorker(DateTime::Encode(2026, 6, 1, 10, 0, 0), false);
  ASSERT_TRUE(WaitForLog(" Watch changes in "));
  change_from_outside("first.txt");
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, 1)) << f.Log();
  ASSERT_EQ(testsupport::ReadFile(watched + "f.dat"), "from the server");
  change_from_outside("second.txt");
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, 2)) << f.Log();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The second run began only after the second outside change.
    EXPECT_EQ(second_change_there, (std::vector<bool>{false, true})) << f.Log();
  }
  const std::string log = f.Log();
  EXPECT_EQ(log.find("modified: f.dat\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("New name: f.dat\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(".part"), std::string::npos) << log;
}

namespace {

// A factory that gives the host's command to the worker at the moment it makes the run's
// transport: after the schedule wait ended, before the run connects.
runner::TransportFactory CommandInTheGap(runner::TransportFactory inner, std::function<void()> command) {
  return [inner, command](int32_t protocol) {
    command();
    return inner(protocol);
  };
}

}  // namespace

// A stop or a pause that comes after the wait ended but before the run began is not lost: the
// run makes no connection; a pause leaves the task paused.
TEST_F(WorkerSchedule, StopOrPauseBetweenTheWaitAndTheRunIsKept) {
  struct Case {
    int32_t command;
    const char* line;  // what the run writes when it honours the command
  } cases[] = {{profiles::tsStopRequest, " User abort connect...\n"}, {profiles::tsPaused, " Pausing transfer...\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    WorkerFixture g;
    g.remote->AddFile("/in/f.txt", "x");
    g.AddRule("/in/*.txt", g.local);
    testsupport::FakeClock fake(DateTime::Encode(2026, 6, 1, 10, 0, 0));
    TzeFTPClientThread gap_worker(0, g.profile, g.data_folder, g.channel, fake);
    gap_worker.SetTransportFactory(CommandInTheGap(g.transports, [&] { gap_worker.SetStateCommand(c.command); }));
    gap_worker.SetRunNow(true);
    gap_worker.Start();
    const bool honoured = testsupport::WaitUntil([&] { return g.Log().find(c.line) != std::string::npos; });
    gap_worker.StopThread();
    EXPECT_TRUE(honoured) << g.Log();
    for (const std::string& call : g.remote->Calls()) EXPECT_NE(call.rfind("Connect", 0), 0u) << g.Log();
    EXPECT_FALSE(std::filesystem::exists(g.local + "f.txt")) << g.Log();
    if (c.command == profiles::tsPaused) {
      EXPECT_EQ(gap_worker.GetTaskState(), profiles::tsPaused);
    }
  }
}

}  // namespace
