#include "platform/Process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/LastError.h"

extern char** environ;

namespace platform {

namespace {

// Reaps the children whose Process objects are gone while they still ran. One thread serves
// them all; it belongs to a static object so that it is joined when this code is unloaded
// (a detached waiter would return into unloaded code once its child ended).
class OrphanReaper {
 public:
  static OrphanReaper& Instance() {
    static OrphanReaper reaper;
    return reaper;
  }

  void Adopt(pid_t pid) {
    std::lock_guard lock(mutex_);
    orphans_.push_back(pid);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    wake_.notify_one();
  }

 private:
  void Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      std::erase_if(orphans_, [](pid_t pid) {
        int status = 0;
        const pid_t rc = ::waitpid(pid, &status, WNOHANG);
        return rc == pid || (rc < 0 && errno != EINTR);
      });
      // Children rarely outlive their owners, so a short poll costs nothing worth a pidfd set.
      if (orphans_.empty())
        wake_.wait(lock, stop, [this] { return !orphans_.empty(); });
      else
        wake_.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<pid_t> orphans_;
  std::jthread thread_;  // declared last: joined before the members it uses go
};

}  // namespace

std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // also true for a word that is only "" or ''
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) {
        if (error) *error = "Unterminated single quote in command line";
        return std::nullopt;
      }
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
      inWord = true;
    } else if (c == '"') {
      std::size_t j = i + 1;
      for (; j < line.size() && line[j] != '"'; ++j) {
        if (line[j] == '\\' && j + 1 < line.size()) {
          const char next = line[j + 1];
          if (next == '\n') {
            ++j;
            continue;
          }  // line continuation
          if (next == '$' || next == '`' || next == '"' || next == '\\') {
            word += next;
            ++j;
            continue;
          }
        }
        word += line[j];
      }
      if (j >= line.size()) {
        if (error) *error = "Unterminated double quote in command line";
        return std::nullopt;
      }
      i = j;
      inWord = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      ++i;
      if (line[i] != '\n') {
        word += line[i];
        inWord = true;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

namespace {

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

std::unique_ptr<Process> Process::Start(const std::vector<std::string>& argv, const std::string& workingFolder,
                                        std::string* error) {
  if (argv.empty() || argv[0].empty()) {
    if (error) *error = "Empty command line";
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // No inherited descriptors beyond the standard three: a child must not keep our locks
  // (presence markers, object files) or sockets alive.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  // Signals we ignore or block (SIGPIPE for sockets, say) must not be ignored in the child.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // glibc reports a failed exec (or chdir) of the child as the result of posix_spawnp.
  const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    if (error) *error = ErrorText(rc);
    return nullptr;
  }
  return std::unique_ptr<Process>(new Process(pid, PidfdOpen(pid)));
}

std::unique_ptr<Process> Process::StartCommandLine(std::string_view commandLine, const std::string& workingFolder,
                                                   std::string* error) {
  const auto argv = SplitCommandLine(commandLine, error);
  if (!argv) return nullptr;
  return Start(*argv, workingFolder, error);
}

bool Process::Reap(bool block) {
  if (status_) return true;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (rc < 0 && errno == EINTR);
  if (rc == pid_) {
    status_ = status;
    return true;
  }
  if (rc < 0) {
    status_ = -1;  // not our child any more (reaped elsewhere): treat as ended
    return true;
  }
  return false;
}

bool Process::Wait(std::chrono::milliseconds timeout, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  // Slices keep a stop request seen promptly without another descriptor to poll.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  for (;;) {
    if (Reap(false)) return true;
    if (stop.stop_requested()) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = forever ? kSlice : std::min<Clock::duration>(kSlice, deadline - now);
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, ms);
    } else {
      std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(5)));
    }
  }
}

bool Process::Terminate(std::chrono::milliseconds grace) {
  // The child is not reaped before it ends, so its pid names no other process.
  if (Reap(false)) return true;
  ::kill(pid_, SIGTERM);
  if (Wait(grace)) return true;
  ::kill(pid_, SIGKILL);
  Wait();
  return false;
}

std::optional<int> Process::ExitCode() const {
  if (!status_ || *status_ == -1 || !WIFEXITED(*status_)) return std::nullopt;
  return WEXITSTATUS(*status_);
}

Process::~Process() {
  if (!Reap(false)) OrphanReaper::Instance().Adopt(pid_);
  if (pidfd_ >= 0) ::close(pidfd_);
}

}  // namespace platform
