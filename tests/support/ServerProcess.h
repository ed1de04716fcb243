#pragma once
// Process helpers for the real-server fixtures and their smoke tests.
//
//   RunCommand({"curl", "-sS", url})  -> {exitCode, output}   (no shell; stdout+stderr together)
//   FreePort() / FreePortRange(n)                         -> ports on 127.0.0.1 free a moment ago
//   ServerProcess                                         -> one server child, stopped with all its
//                                                            descendants when the object goes
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Waiting.h"

namespace testsupport {

struct RunOptions {
  std::string input;                         // fed to stdin (else stdin is /dev/null)
  std::vector<std::string> env;              // extra "NAME=value" entries on top of ours
  std::chrono::milliseconds timeout{kEventWait};  // killed after this; exitCode is then -1
};

struct CommandResult {
  int exitCode = -1;   // exit status, or -1 when killed by a signal or the time-out
  std::string output;  // stdout and stderr, interleaved
};

// Runs argv[0] (looked up in PATH) with argv as is; never through a shell.
CommandResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// A TCP port on 127.0.0.1 that was free a moment ago (bound with port 0, read, closed).
int FreePort();
// The first of `count` consecutive ports on 127.0.0.1 that were all free a moment ago, chosen at
// random below the kernel's ephemeral range so outgoing connections do not land on them.
int FreePortRange(int count);

// One server process: its own process group, stdout/stderr appended to a log file. A small watchdog
// process kills it (and its process group) if the test process dies without running destructors
// (crash, abort, ctest's time-out), so no server outlives its test.
class ServerProcess {
 public:
  struct Spec {
    std::vector<std::string> argv;  // argv[0] must be an absolute path
    std::filesystem::path log;
    bool stdinIsLog = false;       // vsftpd writes its start-up errors to fd 0
    std::vector<std::string> env;  // extra "NAME=value" entries
  };
  // Throws std::runtime_error when the program cannot be started at all.
  static std::unique_ptr<ServerProcess> Launch(const Spec& spec);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // True once this process holds a listening socket on each of `ports` (127.0.0.1); false when it
  // exits first or the time runs out.
  bool WaitListening(const std::vector<int>& ports, std::chrono::milliseconds timeout);
  bool Running();
  // Stops the process and every descendant (session children included): freezes the tree, then kills it.
  void Stop();
  pid_t pid() const { return pid_; }
  std::string LogText() const;

 private:
  ServerProcess() = default;
  void StartWatchdog();
  pid_t pid_ = -1;
  pid_t watchdog_ = -1;
  int watchdogPipe_ = -1;  // write end; the watchdog sees EOF when this process dies
  bool reaped_ = false;
  std::filesystem::path log_;
};

// Starts a server, retrying with fresh ports when it lost a race for one ("address in use").
// `plan` picks the ports, writes the configuration and returns what to run and which ports to wait for;
// it is called again for each attempt. Throws std::runtime_error with the log when the server does not come up.
struct LaunchPlan {
  ServerProcess::Spec spec;
  std::vector<int> ports;
  std::vector<std::filesystem::path> extraLogs;  // shown in the error message too
};
std::unique_ptr<ServerProcess> StartServer(const std::string& name, const std::function<LaunchPlan()>& plan);

// Text of the file, or "" (for log excerpts).
std::string ReadLog(const std::filesystem::path& file);

}  // namespace testsupport
