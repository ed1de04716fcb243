#pragma once
// Starting external programs (the Windows CreateProcess of the event actions) without a shell:
// the command line is split into words by our own splitter and handed to posix_spawn as argv,
// so no text in it is ever run as shell syntax.
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into words as a POSIX shell splits them, and nothing more: blanks,
// tabs and newlines separate words; '...' keeps everything literally; "..." keeps everything
// but a backslash before $ ` " \ or a newline; outside quotes a backslash keeps the next
// character (backslash-newline joins lines; a backslash at the very end stays as it is). There
// is no expansion ($, `...`, ~, *), no operator (; | & < >) and no comment: such characters are
// ordinary text. "" or '' gives an empty word. nullopt (reason in `error`) for an unterminated quote.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line, std::string* error = nullptr);

// A started child process. Children are always reaped: by Wait, or, when the object goes
// before the child has ended, by a background waiter, so no zombie is left behind.
class Process {
 public:
  // Starts argv[0] (searched in PATH when it holds no "/"; a relative path is taken from
  // `workingFolder`) with `argv` in `workingFolder` ("" = the current folder). The child gets
  // this process's environment and standard streams, no other descriptors, and default
  // signal handling. nullptr and the system's message text in `error` when it cannot start
  // (also when the program does not exist or the folder cannot be entered).
  static std::unique_ptr<Process> Start(const std::vector<std::string>& argv, const std::string& workingFolder = "",
                                        std::string* error = nullptr);
  // SplitCommandLine, then Start.
  static std::unique_ptr<Process> StartCommandLine(std::string_view commandLine, const std::string& workingFolder = "",
                                                   std::string* error = nullptr);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits at most `timeout` (or until `stop` is requested) for the child to end; true when it
  // has ended. The child is left running on a time-out.
  bool Wait(std::chrono::milliseconds timeout, std::stop_token stop = {});
  // Waits without a time limit (a stop request still ends the wait).
  bool Wait(std::stop_token stop = {}) { return Wait(std::chrono::milliseconds::max(), std::move(stop)); }
  bool Ended() const { return status_.has_value(); }
  // Asks the child to end (SIGTERM) and, when it has not ended within `grace`, kills it
  // (SIGKILL); returns once it has ended. True when it ended within the grace.
  bool Terminate(std::chrono::milliseconds grace);
  // Exit code once ended normally; nullopt while running or when killed by a signal.
  std::optional<int> ExitCode() const;

 private:
  Process(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  bool Reap(bool block);
  pid_t pid_;
  int pidfd_;  // -1 where pidfd_open is unavailable
  std::optional<int> status_;
};

}  // namespace platform
