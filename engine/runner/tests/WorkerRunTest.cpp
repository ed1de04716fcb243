// The worker's run: a run-now command runs the rules through the fake server, writes the task
// log and reports its states, and the host's commands change the run as they should.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/runner/tests/WorkerTestSupport.h"

using namespace runnertest;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A manual task runs once on run-now: the matching files arrive, the log holds the run's lines.
TEST(WorkerRun, RunNowDownloadsMatchingFilesAndLogsTheRun) {
  WorkerFixture f;
  RecordLog records(f.channel);
  f.remote->AddFile("/in/a.txt", "alpha");
  f.remote->AddFile("/in/b.log", "beta");
  f.AddRule("/in/*.txt", f.local);
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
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

// An upload whose source folder is not there (a watched folder gone, a drive not mounted) did
// not do what its rule asks: the run ends Failed, not Success. A two-way sync's missing local
// folder is no source that is missing: that run succeeds.
TEST(WorkerRun, MissingSourceFolderEndsTheRunFailed) {
  for (const int32_t mode : {profiles::rmUpload, profiles::rmSynchronize}) {
    SCOPED_TRACE(mode);
    WorkerFixture f;
    RecordLog records(f.channel);
    f.remote->AddFolder("/out");
    f.AddRule("/out/", f.local + "gone/*.txt", mode);
    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    worker.Start();
    worker.SetRunNow(true);
    const int32_t expected = mode == profiles::rmUpload ? profiles::tsFailed : profiles::tsSuccess;
    EXPECT_TRUE(records.WaitForState(expected)) << f.Log();
    worker.StopThread();
    EXPECT_EQ(records.States().back(), expected) << f.Log();
    if (mode == profiles::rmUpload) {
      EXPECT_TRUE(Contains(f.Log(), " [Error] Unable build list of files in folder " + f.local + "gone/")) << f.Log();
    }
  }
}

// Every rule's relative remote path starts in the folder the session logged in to, not in the
// folder that an earlier rule's listing left the session in.
TEST(WorkerRun, RelativeRemotePathsStartAtTheLoginFolder) {
  WorkerFixture f;
  RecordLog records(f.channel);
  f.remote->home = "/home/u";
  f.remote->AddFile("/home/u/in/a.txt", "a");
  f.remote->AddFile("/home/u/out/b.txt", "b");
  f.remote->AddFile("/home/u/in/out/b.txt", "wrong folder");
  f.AddRule("in/*.txt", f.local + "one/");
  f.AddRule("out/*.txt", f.local + "two/");
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.Start();
  worker.SetRunNow(true);
  ASSERT_TRUE(records.WaitForState(profiles::tsSuccess));
  worker.StopThread();
  EXPECT_EQ(testsupport::ReadFile(f.local + "one/a.txt"), "a");
  EXPECT_EQ(testsupport::ReadFile(f.local + "two/b.txt"), "b");
}

// A rule without a remote folder works in the session's folder; when the server did not name it
// (PWD refused, or answered without a quoted path), the rule is not processed: the root folder is
// not taken in its place, and the run fails.
TEST(WorkerRun, RuleWithoutAFolderNeedsTheFolderNamed) {
  WorkerFixture f;
  RecordLog records(f.channel);
  f.remote->home = "";  // the folder the session is in, as the server did not name it
  f.remote->AddFile("/a.txt", "a");
  f.AddRule("*.txt", f.local + "one/");
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.Start();
  worker.SetRunNow(true);
  EXPECT_TRUE(records.WaitForState(profiles::tsFailed)) << f.Log();
  worker.StopThread();
  EXPECT_FALSE(std::filesystem::exists(f.local + "one/a.txt"));
  EXPECT_TRUE(Contains(f.Log(), "did not say which folder the session is in")) << f.Log();
}

namespace {

// A worker on a driven clock with a manual schedule, for the command tests.
class WorkerCommands : public ::testing::Test {
 protected:
  void Start() {
    worker = std::make_unique<TzeFTPClientThread>(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    worker->Start();
    ASSERT_TRUE(clock.WaitAsleep(0));
  }
  // Run-now, then time moves on (through any pause of the run) for `span`.
  void RunNow(std::chrono::seconds span = std::chrono::seconds(60)) {
    ASSERT_TRUE(clock.After([&] { worker->SetRunNow(true); }));
    ASSERT_TRUE(clock.RunUntil(platform::DateTime::FromSystemTime(clock.WallNow() + span)));
  }
  void TearDown() override {
    if (worker) worker->StopThread();
  }
  WorkerFixture f;
  RecordLog records{f.channel};
  DrivenClock clock{platform::DateTime::Encode(2026, 6, 1, 10, 0, 0)};
  std::unique_ptr<TzeFTPClientThread> worker;
};

// Every attempt is announced, paused by retry_delay on the clock, and the failure is logged with
// the host; the task ends Failed.
TEST_F(WorkerCommands, ConnectRetriesThenFailureStep) {
  f.profile.relogin_count = 2;
  f.remote->refuse_all_connects = true;
  Start();
  RunNow();
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, " Attempt 1 of 2 to reconnect within 10 seconds\n")) << log;
  EXPECT_TRUE(Contains(log, " Attempt 2 of 2 to reconnect within 10 seconds\n")) << log;
  EXPECT_FALSE(Contains(log, " Attempt 3 of")) << log;
  EXPECT_TRUE(Contains(log, " Unable connect to fake.example:21\n")) << log;
  EXPECT_EQ(records.States(), (std::vector<int32_t>{10, 13, 10, 13, 10, 13}));
  EXPECT_EQ(worker->GetTaskState(), profiles::tsFailed);
}

// SFTP tuning between attempts (row B: automatic cipher adjustment on by default).
TEST_F(WorkerCommands, SftpTuningBetweenAttempts) {
  f.profile.protocol_type = profiles::ptSftp;
  f.profile.relogin_count = 2;
  f.remote->refuse_all_connects = true;
  Start();
  RunNow();
  std::vector<std::string> tuning;
  for (const std::string& call : f.remote->Calls())
    if (call.rfind("Set", 0) == 0 && call.find("Transfer") == std::string::npos) tuning.push_back(call);
  EXPECT_EQ(tuning, (std::vector<std::string>{"SetUseWellKnownAlgorithms true", "SetAutoAdjustCiphers false",
                                              "SetUseWellKnownAlgorithms false", "SetAutoAdjustCiphers false"}));
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log,
                       " Trying to tune SFTP settings...\n AutoAdjustCiphers=false, UseWellKnownAlgorithms=true\n"
                       " See Profile => SFTP Option\n"))
      << log;
}

// A stop during a transfer breaks it off, ends the rules, skips nothing else of the session end
// but the before-disconnect action, and the run is not reported as a success. The next run
// starts clean.
TEST_F(WorkerCommands, StopDuringATransfer) {
  f.remote->AddFile("/in/a.txt", "a");
  f.remote->AddFile("/in/b.txt", "b");
  f.AddRule("/in/*.txt", f.local);
  f.AddRule("/in/*.txt", f.local + "second/");
  bool stopped = false;
  f.remote->on_operation = [&](const std::string& op, const std::string&) {
    if (op == "DownloadFile" && !stopped) {
      stopped = true;
      worker->SetStateCommand(profiles::tsStopRequest);
    }
  };
  Start();
  RunNow();
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, " Aborting transfer...\n")) << log;
  EXPECT_FALSE(std::filesystem::exists(f.local + "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(f.local + "b.txt"));
  EXPECT_FALSE(std::filesystem::exists(f.local + "second"));
  const auto calls = f.remote->Calls();
  EXPECT_EQ(calls.back(), "Disconnect");
  const auto states = records.States();
  EXPECT_EQ(std::count(states.begin(), states.end(), profiles::tsSuccess), 0);
  EXPECT_EQ(states.back(), profiles::tsWaiting);

  records.Clear();
  RunNow();
  EXPECT_EQ(testsupport::ReadFile(f.local + "b.txt"), "b");
  EXPECT_EQ(records.States().back(), profiles::tsSuccess);
}

// A task told to run while paused (7) shows 7 when connecting and logged in, sends nothing else
// during the run, and is Paused (2) after it.
TEST_F(WorkerCommands, RunWhilePaused) {
  f.remote->AddFile("/in/a.txt", "a");
  f.AddRule("/in/*.txt", f.local);
  Start();
  ASSERT_TRUE(clock.After([&] { worker->SetStateCommand(profiles::tsRunWhilePaused); }));
  RunNow();
  EXPECT_EQ(testsupport::ReadFile(f.local + "a.txt"), "a");
  EXPECT_EQ(records.States(), (std::vector<int32_t>{7, 7, 2, 2}));
  EXPECT_EQ(worker->GetTaskState(), profiles::tsPaused);
}

// Abort between runs only raises the request; the next run clears it and runs normally. New
// settings apply from the next wait, state included.
TEST_F(WorkerCommands, AbortBetweenRunsAndNewSettings) {
  f.remote->AddFile("/in/a.txt", "a");
  f.remote->AddFile("/other/z.txt", "z");
  f.AddRule("/in/*.txt", f.local);
  Start();
  worker->AbortTransfer();
  EXPECT_TRUE(WorkerTestAccess::AbortRequested(*worker));
  RunNow();
  EXPECT_EQ(testsupport::ReadFile(f.local + "a.txt"), "a");
  EXPECT_EQ(worker->GetTaskState(), profiles::tsSuccess);

  f.profile.rules[0].ftp_server_files = "/other/*.txt";
  f.profile.server_status = profiles::tsWaiting;
  ASSERT_TRUE(clock.After([&] { worker->ApplySettings(f.profile); }));
  EXPECT_EQ(worker->GetTaskState(), profiles::tsWaiting);
  RunNow();
  EXPECT_EQ(testsupport::ReadFile(f.local + "z.txt"), "z");
}

// StopThread ends a worker that sits in a retry pause at once, and joins it.
TEST_F(WorkerCommands, StopThreadEndsAPausedRunAndJoins) {
  f.profile.relogin_count = 100;
  f.remote->refuse_all_connects = true;
  Start();
  ASSERT_TRUE(clock.After([&] { worker->SetRunNow(true); }));  // asleep in the first retry pause
  worker->StopThread();
  EXPECT_FALSE(worker->Running());
  EXPECT_EQ(f.remote->Calls().back(), "Connect");
}

// Passwords never reach the task log, whoever writes the line, also one with control or
// bidirectional characters (which the log shows written out).
TEST_F(WorkerCommands, SecretsAreMaskedInTheLog) {
  f.profile.server_user_password = "s3cret-pass";
  f.profile.proxy_user_password = "pr\x1b[2Jxy\u202Epw";
  f.profile.script_before_process = true;
  f.profile.script_before_process_param1 = "SITE LOGIN s3cret-pass pr\x1b[2Jxy\u202Epw";
  Start();
  RunNow();
  const std::string log = f.Log();
  EXPECT_FALSE(Contains(log, "s3cret-pass")) << log;
  EXPECT_FALSE(Contains(log, "xy")) << log;
  EXPECT_TRUE(Contains(log, " => SITE LOGIN ******** ********")) << log;
}

// The file types sent as text are stored with their dot.
TEST(WorkerExtensions, ListIsStoredWithADot) {
  TzeFTPClientThread::SetExtensionList({"txt", ".md"});
  EXPECT_TRUE(TzeFTPClientThread::IsTextExtension(".TXT"));
  EXPECT_TRUE(TzeFTPClientThread::IsTextExtension("..md"));
  EXPECT_FALSE(TzeFTPClientThread::IsTextExtension(".md"));
  TzeFTPClientThread::SetExtensionList({});
}

}  // namespace

namespace {

struct DesktopRecorder : WorkerOutput {
  std::vector<std::string> events;
  void RunStarting() override { events.push_back("start"); }
  void LogLine(const std::string& line) override { events.push_back("log" + line); }
  void Progress(int32_t percent) override { events.push_back("progress " + std::to_string(percent)); }
  void RunFinished() override { events.push_back("finished"); }
};

// The desktop program's build runs once at start (no schedule), writes no task log and sends no
// record, shows its lines and progress through its output, and then ends its thread.
TEST(WorkerDesktopMode, RunsOnceThroughItsHooksAndEnds) {
  WorkerFixture f;
  RecordLog records(f.channel);
  f.remote->AddFile("/pub/x.bin", "xyz");
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 6, 1, 9, 0, 0));
  clock.SetAutoAdvance(true);
  DesktopRecorder hooks;
  TzeFTPClientThread runner(f.profile, hooks, clock, f.transports);
  profiles::CustomFtpRule rule;
  rule.rule_state = true;
  rule.ftp_server_files = "/pub/x.bin";
  rule.local_host_files = f.local + "x.bin";
  WorkerTestAccess::Profile(runner).rules.push_back(rule);
  WorkerTestAccess::Profile(runner).server_rule_cout = 1;
  runner.Start();
  testsupport::WaitUntil([&] { return !runner.Running(); });
  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(testsupport::ReadFile(f.local + "x.bin"), "xyz");
  EXPECT_FALSE(std::filesystem::exists(f.data_folder + "LOG/task.log"));
  EXPECT_TRUE(records.Records().empty());
  ASSERT_FALSE(hooks.events.empty());
  EXPECT_EQ(hooks.events.front(), "start");
  EXPECT_EQ(hooks.events.back(), "finished");
  EXPECT_NE(std::find(hooks.events.begin(), hooks.events.end(), "log 1 file(s) added into processing queue."),
            hooks.events.end());
}

// An explorer transfer tells why its run failed; a refused login is told at once, while a server
// that cannot be reached is tried again as the profile says.
TEST(WorkerDesktopMode, RefusedLoginIsNotTriedAgain) {
  for (const TransportFailureKind kind : {TransportFailureKind::kLoginRefused, TransportFailureKind::kUnreachable}) {
    SCOPED_TRACE(static_cast<int>(kind));
    WorkerFixture f;
    f.remote->refuse_all_connects = true;
    f.remote->connect_failure = kind;
    f.profile.relogin_count = 3;
    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 6, 1, 9, 0, 0));
    clock.SetAutoAdvance(true);
    struct : DesktopRecorder {
      TzeFTPClientThread* runner = nullptr;
      TransportFailure why;
      void RunFinished() override { why = runner->RunFailure(); }
    } hooks;
    TzeFTPClientThread runner(f.profile, hooks, clock, f.transports);
    hooks.runner = &runner;
    runner.Start();
    testsupport::WaitUntil([&] { return !runner.Running(); });
    ASSERT_FALSE(runner.Running());
    const std::vector<std::string> calls = f.remote->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Connect"), kind == TransportFailureKind::kLoginRefused ? 1 : 4);
    EXPECT_EQ(hooks.why.kind, kind);
    EXPECT_EQ(hooks.why.detail, "Connection refused");
  }
}

}  // namespace

namespace {

// Task-log lines: the "<EO" cut, the line feed rule, the time stamp, and rotation at the limit.
TEST(WorkerLog, LinesAndRotation) {
  WorkerFixture f;
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 12, 12, 18, 30, 5));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.WriteLog(0, " one<EOF marker");
  worker.WriteLog(0, "<EO nothing");
  worker.WriteLog(0, " two\n lines");
  worker.WriteLog(1, " stamped");
  worker.CloseLogFile();
  EXPECT_EQ(f.Log(), " one\n two\n lines12.12.2026 18:30:05 stamped\n");

  const std::string path = f.data_folder + "LOG/task.log";
  testsupport::WriteFile(path, std::string(2048, 'x'));
  worker.RotateLogFile(path, 2);
  EXPECT_TRUE(std::filesystem::exists(path));  // exactly the limit: stays
  testsupport::WriteFile(path, std::string(2049, 'x'));
  worker.RotateLogFile(path, 2);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::exists(path + ".2026-12-12_18-30-05.bak"));
}

// The rotated logs of a task log in its folder.
int RotatedLogs(const std::string& folder) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    n += entry.path().filename().string().rfind("task.log.", 0) == 0 && entry.path().extension() == ".bak";
  return n;
}

// A log size of 0 (what a profile without one reads as) is the usual limit, not "rotate after
// every run": ten runs leave no rotated file.
TEST(WorkerLog, LimitZeroOverTenRuns) {
  WorkerFixture f;
  RecordLog records(f.channel);
  f.remote->AddFile("/in/a.txt", "alpha");
  f.AddRule("/in/*.txt", f.local);
  f.profile.server_log_max_size = 0;
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 3, 2, 10, 0, 0));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  worker.Start();
  for (int run = 1; run <= 10; ++run) {
    clock.Advance(std::chrono::seconds(1));
    worker.SetRunNow(true);
    ASSERT_TRUE(records.WaitForState(profiles::tsSuccess, run));
  }
  worker.StopThread();
  EXPECT_EQ(RotatedLogs(f.data_folder + "LOG"), 0);
  EXPECT_FALSE(testsupport::ReadFile(f.data_folder + "LOG/task.log").empty());
}

// A log that passes its limit in the middle of a run is rotated at once, and only the newest ten
// rotated files are kept, even when many fall within the same second.
TEST(WorkerLog, RotatesAsItPassesTheLimitAndKeepsTenRotatedFiles) {
  WorkerFixture f;
  f.profile.server_log_max_size = 1;
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 12, 12, 18, 30, 5));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  const std::string line = " " + std::string(99, 'x');
  for (int i = 0; i < 2000; ++i) worker.WriteLog(0, line);
  worker.CloseLogFile();
  const std::string folder = f.data_folder + "LOG/";
  EXPECT_EQ(RotatedLogs(folder), TzeFTPClientThread::kKeptRotatedLogs);
  EXPECT_LE(std::filesystem::file_size(folder + "task.log"), 1024u);
  // The newest are kept: the counter of the last rotation within that second is there.
  EXPECT_TRUE(std::filesystem::exists(folder + "task.log.2026-12-12_18-30-05_000180.bak"));
  EXPECT_FALSE(std::filesystem::exists(folder + "task.log.2026-12-12_18-30-05.bak"));
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_LE(entry.file_size(), 1024u + line.size() + 1) << entry.path();
}

// A full disk (here the file size limit) cuts the task log in the middle of a line: the first
// failed write is named once on stderr, the lines that find no room are dropped, and once there is
// room again the log says, on a line of its own, that lines were lost.
TEST(WorkerLog, LinesLostToAFullDiskAreToldOnce) {
  WorkerFixture f;
  testsupport::FakeClock clock(platform::DateTime::Encode(2026, 12, 12, 18, 30, 5));
  TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
  const std::string before = " " + std::string(999, 'b');
  worker.WriteLog(0, before);
  const std::string path = f.data_folder + "LOG/task.log";
  ASSERT_EQ(std::filesystem::file_size(path), 1001u);

  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const struct rlimit full { 1011, limit.rlim_max };
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  worker.WriteLog(0, " cut after ten bytes");
  worker.WriteLog(0, " lost whole");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  std::signal(SIGXFSZ, oldHandler);
  worker.WriteLog(0, " room again");
  worker.CloseLogFile();

  const std::string told = "Unable to write the task log " + path + ": File too large";
  EXPECT_NE(said.find(told), std::string::npos) << said;
  EXPECT_EQ(said.find(told), said.rfind(told)) << said;
  EXPECT_EQ(f.Log(), before + "\n cut after\n12.12.2026 18:30:05 [Error] Lines of this log were lost: they could " +
                         "not be written (File too large)\n room again\n");
}

// A task log that cannot be opened (a folder in its place, its folder replaced by a file, a file
// of another user this one may not write) is said once on stderr, naming the log and why, and in
// the log by its first line once it can be opened again.
TEST(WorkerLog, ALogThatCannotBeOpenedIsToldOnceAndLater) {
  const struct {
    const char* what;
    std::function<void(const std::string&log)> block, free;
    const char* why;
  } worlds[] = {
      {"a folder in its place", [](const std::string& log) { std::filesystem::create_directories(log); },
       [](const std::string& log) { std::filesystem::remove(log); }, "it could not be opened: "},
      {"its folder replaced by a file",
       [](const std::string& log) {
         const auto folder = std::filesystem::path(log).parent_path();
         std::filesystem::rename(folder, folder.string() + ".aside");
         testsupport::WriteFile(folder, "");
       },
       [](const std::string& log) {
         const auto folder = std::filesystem::path(log).parent_path();
         std::filesystem::remove(folder);
         std::filesystem::rename(folder.string() + ".aside", folder);
       },
       "the folder "},
  };
  for (const auto& world : worlds) {
    SCOPED_TRACE(world.what);
    WorkerFixture f;
    testsupport::FakeClock clock(platform::DateTime::Encode(2026, 12, 12, 18, 30, 5));
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, clock, f.transports);
    const std::string path = f.data_folder + "LOG/task.log";
    world.block(path);
    ::testing::internal::CaptureStderr();
    worker.WriteLog(0, " lost");
    worker.WriteLog(0, " lost too");
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string told = "Unable to write the task log " + path + ": " + world.why;
    EXPECT_NE(said.find(told), std::string::npos) << said;
    EXPECT_EQ(said.find(told), said.rfind(told)) << said;
    world.free(path);
    worker.WriteLog(0, " written");
    worker.CloseLogFile();
    const std::string log = f.Log();
    EXPECT_EQ(log.find("12.12.2026 18:30:05 [Error] Lines of this log were lost: they could not be written (" +
                       std::string(world.why)),
              0u)
        << log;
    EXPECT_NE(log.find("\n written\n"), std::string::npos) << log;
  }
}

// Actions of the session: a refused variable drops the before-connect program; the
// before-disconnect program is skipped when nothing was transferred.
TEST_F(WorkerCommands, RefusedVariablesAndSkippedActions) {
  f.profile.detailed_log = true;
  f.profile.run_before_connect = true;
  f.profile.run_before_connect_param1 = "/bin/true";
  f.profile.run_before_connect_param2 = "%local_file%";
  f.profile.run_after_all_complete = true;
  f.profile.run_after_all_complete_param1 = "/bin/true";
  Start();
  RunNow();
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(
      log, " Before connect action. Checking parameters...\n [Error] Variable %local_file% not allowed here!\n"))
      << log;
  EXPECT_FALSE(Contains(log, " Running external program: ")) << log;
  EXPECT_TRUE(Contains(log, " No files was transfered. External prog executing skipped.\n")) << log;
}

// A connection lost during the rules and not restored: the failure step, no disconnect, and the
// run is reported Failed, not Success.
TEST_F(WorkerCommands, ConnectionLostDuringTheRules) {
  f.profile.relogin_count = 1;
  f.remote->AddFile("/in/a.txt", "a");
  f.remote->fail_downloads["/in/a.txt"] = 100;
  f.remote->drop_connection_on_failure = true;
  f.AddRule("/in/*.txt", f.local);
  f.remote->on_operation = [&](const std::string& op, const std::string&) {
    if (op == "DownloadFile") f.remote->refuse_all_connects = true;
  };
  Start();
  RunNow();
  const std::string log = f.Log();
  EXPECT_TRUE(Contains(log, " Unable connect to fake.example:21\n")) << log;
  const auto calls = f.remote->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Disconnect"), 0);
  const auto states = records.States();
  EXPECT_EQ(std::count(states.begin(), states.end(), profiles::tsSuccess), 0);
  EXPECT_EQ(worker->GetTaskState(), profiles::tsFailed);
}

}  // namespace
