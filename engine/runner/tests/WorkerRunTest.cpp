// The worker's run: a run-now command runs the rules through the fake server, writes the task
// log and reports its states, and the host's commands change the run as they should.
#include <gtest/gtest.h>

#include "engine/runner/tests/WorkerTestSupport.h"

using namespace runnertest;

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// A manual task runs once on run-now: the matching files arrive, the log holds the run's lines.
TEST(WorkerRun, RunNowDownloadsMatchingFilesAndLogsTheRun) {
  WorkerFixture f;
  RecordLog records;
  f.remote->AddFile("/in/a.txt", "alpha");
  f.remote->AddFile("/in/b.log", "beta");
  f.AddRule("/in/*.txt", f.local);
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, true, false, clock);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess));
  worker.StopThread();

  EXPECT_EQ(testsupport::ReadFile(f.local + "a.txt"), "alpha");
  EXPECT_FALSE(std::filesystem::exists(f.local + "b.log"));
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, " 1 file(s) added into processing queue.\n")) << log;
  EXPECT_TRUE(Contains(log, " The Task #1 is done. Processed 1 file(s) Failed: 0 file(s), Success: 1 file(s).\n"))
      << log;
  EXPECT_TRUE(Contains(log, "\n" + std::string(95, '*') + "\n")) << log;
  EXPECT_TRUE(Contains(log, " Beginning task(s) execution...")) << log;

  const std::vector<Record> all = records.Records();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front(), (Record{nkClearLog, {}}));
  const std::vector<Record> summary{{nkTaskSummary, {0, 1, 1, 1}}};
  int summaries = 0;
  for (const Record& r : all)
    if (r.kind == nkTaskSummary) {
      ++summaries;
      EXPECT_EQ(r, summary[0]);
    }
  EXPECT_EQ(summaries, 1);
  EXPECT_EQ(records.States(),
            (std::vector<int32_t>{profiles::tsConnecting, profiles::tsProcessing, profiles::tsPreparingQueue,
                                  profiles::tsPreparingQueue, profiles::tsComparing, profiles::tsDownloading,
                                  profiles::tsSuccess}));
}
