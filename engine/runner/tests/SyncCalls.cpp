#include "engine/runner/tests/SyncCalls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

namespace synccalls {
namespace {

std::mutex mutex;
std::vector<Call> calls;
std::string failing_folder;
int failing_error = 0;
std::function<bool()> hold_until;
std::chrono::milliseconds hold_longest{0};
bool held_saw_it = true;

std::string PathOf(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Records the call; the error it is to fail with, or 0.
int Record(const char* function, int fd) {
  const std::string path = PathOf(fd);
  std::lock_guard<std::mutex> lock(mutex);
  calls.push_back({function, path});
  return std::string(function) == "fsync" && !failing_folder.empty() && path == failing_folder ? failing_error : 0;
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

std::vector<Call> Calls() {
  std::lock_guard<std::mutex> lock(mutex);
  return calls;
}

void Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  calls.clear();
}

void FailFolderSync(const std::string& folder, int error) {
  std::lock_guard<std::mutex> lock(mutex);
  std::error_code ec;
  failing_folder = folder.empty() ? std::string() : WithoutTrailingSlash(std::filesystem::weakly_canonical(folder, ec));
  failing_error = error;
}

void HoldSyncfs(std::function<bool()> until, std::chrono::milliseconds longest) {
  std::lock_guard<std::mutex> lock(mutex);
  hold_until = std::move(until);
  hold_longest = longest;
  held_saw_it = true;
}

bool HeldSyncfsSawIt() {
  std::lock_guard<std::mutex> lock(mutex);
  return held_saw_it;
}

void WaitWhileHeld() {
  std::function<bool()> until;
  std::chrono::milliseconds longest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    until = hold_until;
    longest = hold_longest;
  }
  if (!until) return;
  const auto end = std::chrono::steady_clock::now() + longest;
  while (!until()) {
    if (std::chrono::steady_clock::now() >= end) {
      std::lock_guard<std::mutex> lock(mutex);
      held_saw_it = false;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace synccalls

extern "C" int fsync(int fd) {
  if (const int error = synccalls::Record("fsync", fd)) {
    errno = error;
    return -1;
  }
  static const auto next = synccalls::Next<int (*)(int)>("fsync");
  return next(fd);
}

extern "C" int syncfs(int fd) noexcept {
  synccalls::Record("syncfs", fd);
  synccalls::WaitWhileHeld();
  static const auto next = synccalls::Next<int (*)(int)>("syncfs");
  return next(fd);
}
