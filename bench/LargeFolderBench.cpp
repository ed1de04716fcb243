// The memory of one rule over a huge folder: a synchronisation of a remote folder of a million
// files (default) with a local copy of it, listed (MLSD, from the scripted FTP server, which
// makes the listing's lines as they are sent and holds none of them), queued and compared, nothing
// moved. Prints the process's peak resident size (VmHWM) during the run, whole and over what the
// process held just before it (the peak is reset first through /proc/self/clear_refs), and the
// time the run took.
//
//   bench_large_folder [entries=1000000]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/runner/tests/WorkerTestSupport.h"
#include "engine/transports/tests/FakeFtpServer.h"

namespace {

constexpr int kLinesPerChunk = 1000;
// Every file's time, as MLSD gives it (UTC) and as the local copy holds it.
constexpr const char* kListedTime = "20240101120000";
constexpr time_t kFileTime = 1704110400;  // 2024-01-01 12:00:00 UTC

std::string FileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "report-%07d.csv", index);
  return name;
}

// The local copy: `entries` empty files, each with the listed time.
void MakeLocalCopy(const std::string& folder, int entries) {
  std::filesystem::create_directories(folder);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
  for (int i = 0; i < entries; ++i) {
    const std::string name = FileName(i);
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::futimens(fd, times);
      ::close(fd);
    }
  }
  ::close(dir);
}

// Waits for the task's end, keeping nothing of what the worker reports: a record of each of a
// million files' notifications would weigh in the peak beside the engine, and a search of them
// all at each one would take the run's time.
class TaskEnd {
 public:
  explicit TaskEnd(NotifyChannel& channel) : channel_(channel) {
    channel_.SetAttached(true);
    channel_.done_timeout = std::chrono::milliseconds(0);
    channel_.tap = [this](int32_t kind, const std::vector<int32_t>& values) {
      if (kind != nkTaskState || values.size() < 2 || values[1] != profiles::tsSuccess) return;
      std::lock_guard<std::mutex> lock(mutex_);
      succeeded_ = true;
      changed_.notify_all();
    };
  }
  ~TaskEnd() {
    channel_.tap = nullptr;
    channel_.SetAttached(false);
  }
  bool WaitForSuccess(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return succeeded_; });
  }

 private:
  NotifyChannel& channel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool succeeded_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
  runnertest::WorkerFixture f;
  const std::string local = f.local + "big/";
  std::printf("folder of %d files: synchronisation, nothing changed\n", entries);
  std::fflush(stdout);
  const auto made = bench::Clock::now();
  MakeLocalCopy(local, entries);
  std::printf("local copy made in %.1f s\n", bench::SecondsSince(made));

  FakeFtpServer server;
  server.folders.insert("/big");
  FakeFtpServer::Flood listing;
  listing.on_data = true;
  listing.chunk = [entries](uint64_t chunk) {
    std::string lines;
    const int first = static_cast<int>(chunk) * kLinesPerChunk;
    for (int i = first; i < std::min(entries, first + kLinesPerChunk); ++i)
      lines += std::string("type=file;size=0;modify=") + kListedTime + "; " + FileName(i) + "\r\n";
    return lines;
  };
  server.floods["MLSD"] = listing;

  f.transports = runner::RealTransportFactory();
  TaskEnd task_end(f.channel);
  f.profile.server_ip = "127.0.0.1";
  f.profile.server_port = server.port();
  f.profile.server_user_name = "bob";
  f.profile.server_user_password = "secret";
  f.profile.server_passive = true;
  f.profile.list_command_index = 2;  // MLSD
  f.profile.socket_timeout = 60;
  profiles::CustomFtpRule& rule = f.AddRule("/big/", local, profiles::rmSynchronize);
  rule.SynchronizationType = profiles::stMirrorRemote;
  rule.smart_transfer_type = 1;  // by time

  std::ofstream("/proc/self/clear_refs") << "5";  // the peak resident size starts again from here
  const long before = bench::StatusKiB("VmRSS");
  const auto started = bench::Clock::now();
  bool finished = false;
  {
    TzeFTPClientThread worker(0, f.profile, f.data_folder, f.channel, platform::SystemClock(), f.transports);
    worker.Start();
    worker.SetRunNow(true);
    finished = task_end.WaitForSuccess(std::chrono::seconds(1800));
    worker.StopThread();
  }
  const double seconds = bench::SecondsSince(started);
  const long peak = bench::StatusKiB("VmHWM");
  const std::string log = f.Log();
  if (!finished || log.find(" Processed 0 file(s)") == std::string::npos) {
    std::fprintf(stderr, "the run did not end as expected:\n%s\n", log.substr(0, 3000).c_str());
    return 1;
  }
  std::printf("run: %.1f s; peak resident %.1f MiB, %.1f MiB over the %.1f MiB held before (%.0f bytes an entry)\n",
              seconds, peak / 1024.0, (peak - before) / 1024.0, before / 1024.0,
              (peak - before) * 1024.0 / std::max(entries, 1));
  return 0;
}
