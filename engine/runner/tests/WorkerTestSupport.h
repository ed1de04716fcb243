#pragma once
// Helpers for the worker's tests: a profile with a data folder, a recorder of the notification
// records, and a fake server.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/runner/NotifyChannel.h"
#include "engine/runner/ThreadCBCB.h"
#include "engine/runner/tests/WorkerTestAccess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace runnertest {

// One record of the notification channel: kind and values.
struct Record {
  int32_t kind;
  std::vector<int32_t> values;
  bool operator==(const Record& o) const { return kind == o.kind && values == o.values; }
};

// Collects every record the workers send on `channel` (its tap) while the desktop is "attached".
class RecordLog {
 public:
  explicit RecordLog(NotifyChannel& channel) : channel_(channel) {
    channel_.SetAttached(true);
    // No desktop program answers in these tests: do not wait for one.
    channel_.done_timeout = std::chrono::milliseconds(0);
    channel_.tap = [this](int32_t kind, const std::vector<int32_t>& values) {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back({kind, values});
      changed_.notify_all();
    };
  }
  ~RecordLog() {
    channel_.tap = nullptr;
    channel_.SetAttached(false);
  }
  std::vector<Record> Records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  // Task states (kind 0) in order.
  std::vector<int32_t> States() {
    std::vector<int32_t> out;
    for (const Record& r : Records())
      if (r.kind == nkTaskState) out.push_back(r.values.at(1));
    return out;
  }
  // Waits (real time, bounded) until `count` records of kind 0 with `state` were sent.
  bool WaitForState(int32_t state, int count = 1, std::chrono::seconds timeout = testsupport::kEventWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      int n = 0;
      for (const Record& r : records_)
        if (r.kind == nkTaskState && r.values.at(1) == state) ++n;
      return n >= count;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
  }

 private:
  NotifyChannel& channel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Record> records_;
};

// A fake clock that lets a test move time from one wake-up of the worker to the next, so that
// every timed step of a schedule is taken exactly as it would be, without real sleeping.
class DrivenClock : public platform::Clock {
 public:
  explicit DrivenClock(platform::DateTime start) : inner(start) {}

  WallPoint WallNow() const override { return inner.WallNow(); }
  SteadyPoint SteadyNow() const override { return inner.SteadyNow(); }
  bool SleepUntil(SteadyPoint deadline, std::stop_token stop) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++generation_;
      deadline_ = deadline;
      sleeping_ = true;
      changed_.notify_all();
    }
    const bool reached = inner.SleepUntil(deadline, stop);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sleeping_ = false;
      changed_.notify_all();
    }
    return reached;
  }

  // Waits (real time, bounded) until the worker sleeps in a sleep begun after `generation`.
  bool WaitAsleep(uint64_t generation, std::chrono::seconds timeout = testsupport::kEventWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return sleeping_ && generation_ > generation; });
  }
  uint64_t Generation() {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
  }
  // Moves time to `target` (local wall time), stopping at every deadline of the worker on the
  // way and letting it act there. False when the worker did not come back to sleep.
  bool RunUntil(platform::DateTime target) { return RunUntilWall(target.ToSystemTime()); }
  // The same for `length` of real time from now (a local time that a clock change repeats is
  // reached this way).
  bool RunFor(std::chrono::steady_clock::duration length) {
    return RunUntilWall(inner.WallNow() + std::chrono::duration_cast<WallPoint::duration>(length));
  }
  bool RunUntilWall(WallPoint wall_target) {
    for (;;) {
      if (!WaitAsleep(0)) return false;
      uint64_t generation;
      SteadyPoint deadline;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = generation_;
        deadline = deadline_;
      }
      const auto remaining = wall_target - inner.WallNow();
      const auto to_deadline = deadline - inner.SteadyNow();
      if (to_deadline > remaining) {
        if (remaining > remaining.zero())
          inner.Advance(std::chrono::duration_cast<std::chrono::steady_clock::duration>(remaining));
        return WaitAsleep(0);
      }
      if (to_deadline > to_deadline.zero())
        inner.Advance(to_deadline);
      else
        inner.Advance(std::chrono::milliseconds(0));
      if (!WaitAsleep(generation)) return false;
    }
  }
  // Gives a command and waits until the worker sleeps again after acting on it.
  template <typename Command>
  bool After(Command command) {
    const uint64_t generation = Generation();
    command();
    return WaitAsleep(generation);
  }

  testsupport::FakeClock inner;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
  SteadyPoint deadline_{};
  bool sleeping_ = false;
};

// A data folder with LOG/ and a local folder, a profile whose log lives there, the notification
// channel the workers report on and transports on the fake server.
struct WorkerFixture {
  testsupport::TempDir dir{"quilrunner"};
  std::string data_folder = (dir.path() / "data").string() + "/";
  std::string local = (dir.path() / "local").string() + "/";
  std::shared_ptr<testsupport::FakeRemote> remote = std::make_shared<testsupport::FakeRemote>();
  profiles::CustomFtpServer profile;
  NotifyChannel channel{false};
  runner::TransportFactory transports = testsupport::FakeTransportFactory(remote);

  WorkerFixture() {
    // The channel's objects go to a folder of this test, never to the user's runtime folder.
    std::filesystem::create_directories(dir.path() / "run");
    setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    std::filesystem::create_directories(data_folder + "LOG");
    std::filesystem::create_directories(local);
    profile.server_ip = "fake.example";
    profile.server_log_file_name = "task.log";
    profile.scheduler_type_new = profiles::skManual;
    profile.relogin_count = 0;
    profile.detailed_log = false;
  }

  profiles::CustomFtpRule& AddRule(const std::string& remote_path, const std::string& local_path,
                                   int32_t mode = profiles::rmDownload) {
    profiles::CustomFtpRule rule;
    rule.rule_number = static_cast<int32_t>(profile.rules.size()) + 1;
    rule.rule_state = true;
    rule.ftp_server_files = remote_path;
    rule.local_host_files = local_path;
    rule.rule_mode = mode;
    profile.rules.push_back(rule);
    profile.server_rule_cout = static_cast<int32_t>(profile.rules.size());
    return profile.rules.back();
  }
  std::string Log() const { return testsupport::ReadFile(data_folder + "LOG/task.log"); }
  // Where the worker keeps the records of the files it makes under names of its own.
  std::string OwnFilesFolder() const { return data_folder + "Unfinished/"; }
  // Leaves a record of `path` at `place` as a run that was killed leaves it (no run holds it); a
  // local file must be there already, and is recorded as the file made (unless `with_identity` is
  // false: a run killed before it wrote that). Returns the record's own path.
  std::string LeaveRecord(const std::string& path, const std::string& place = runner::kLocalPlace,
                          bool with_identity = true) const {
    std::set<std::filesystem::path> before;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(OwnFilesFolder(), ec)) before.insert(e.path());
    runner::OwnFileRecord record;
    if (!record.Write(OwnFilesFolder(), place, path)) return {};
    if (place == runner::kLocalPlace && with_identity) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const bool written = fd >= 0 && record.WriteMadeFile(fd);
      if (fd >= 0) ::close(fd);
      if (!written) return {};
    }
    for (const auto& e : std::filesystem::directory_iterator(OwnFilesFolder(), ec))
      if (!before.count(e.path())) return e.path().string();
    return {};
  }
};

}  // namespace runnertest
