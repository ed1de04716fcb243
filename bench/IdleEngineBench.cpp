// Idle cost of the engine's workers: 50 task profiles with interval schedules, all waiting.
// Prints the CPU share of one core and the resident memory over the measured time.
//
//   bench_idle_engine [seconds=30] [workers=50]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/runner/NotifyChannel.h"
#include "engine/runner/ThreadCBCB.h"

namespace {

// Sums user and system time over all threads of the process, so the workers' threads are included.
// For example, 1 s 250000 us of user and 500000 us of system time give 1.75.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A line such as "VmRSS:   5120 kB" gives 5120: atol skips the blanks after the six-character
// label and stops at the unit. Returns -1 when there is no such line.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int count = argc > 2 ? std::atoi(argv[2]) : 50;
  const std::string folder = std::filesystem::temp_directory_path() / ("quil-idle-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder + "/LOG");
  // Set before any worker starts, because changing the environment while other threads read it is
  // not safe.
  setenv("QUILLBECK_RUNTIME_DIR", (folder + "/run").c_str(), 1);
  std::filesystem::create_directories(folder + "/run");

  const long rss_before = ResidentKb();
  NotifyChannel channel(false);  // as the engine's manager holds it: open while it has tasks
  channel.Open();
  std::vector<std::unique_ptr<TzeFTPClientThread>> workers;
  for (int i = 0; i < count; ++i) {
    profiles::CustomFtpServer profile;
    profile.server_ip = "127.0.0.1";
    profile.server_log_file_name = "task" + std::to_string(i) + ".log";
    profile.scheduler_type_new = profiles::skRepetitive;
    profile.server_start_time = profiles::TimeOfDay(0, 0, 0);
    profile.server_stop_time = profiles::TimeOfDay(0, 0, 1);  // a window that has passed: waiting
    profile.scheduler_interval = profiles::TimeOfDay(0, 15, 0);
    // Held by pointer, so a started worker keeps its address when the vector grows.
    workers.push_back(std::make_unique<TzeFTPClientThread>(i, profile, folder + "/", channel));
    workers.back()->Start();
  }
  // This second lets the workers' start-up pass before the first readings, keeping its CPU time
  // out of the idle figure.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long rss_started = ResidentKb();
  const double cpu_start = CpuSeconds();
  const auto wall_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds() - cpu_start;
  // The real elapsed time is the divisor, since a sleep may last longer than asked.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const long rss_end = ResidentKb();
  // The workers are stopped and destroyed before their folder is removed and while the channel
  // they were given still exists.
  for (auto& worker : workers) worker->StopThread();
  workers.clear();
  std::filesystem::remove_all(folder);

  std::printf("idle workers: %d, measured: %.1f s\n", count, wall);
  // For example, 0.03 s of CPU over 30 s prints as 0.100 %.
  std::printf("cpu: %.4f s = %.3f %% of one core\n", cpu, 100.0 * cpu / wall);
  std::printf("resident memory: %ld KB before, %ld KB with the workers, %ld KB at the end\n", rss_before, rss_started,
              rss_end);
  return 0;
}
