/*
 * Puts the test program's own fsync, fdatasync and syncfs in front of the C library's: each call
 * is recorded, then passed on to the real function unless a test asked for a failure. One mutex
 * guards the recorded calls and the switches that tests set. Waits copy what they need under that
 * mutex and sleep without it, so other threads can go on syncing. Both ways of holding a syncfs
 * share hold_longest and held_saw_it, so arming one resets these for the other.
 */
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
int first_fails_with = 0;
std::function<void()> first_on_end;
int syncfs_started = 0;
bool later_syncfs_ended = false;

// Reads the descriptor's link under /proc. With the error code passed in, a bad descriptor gives
// an empty path and no exception.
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
  // The path must match exactly: an fsync of a file inside the failing folder still succeeds.
  return std::string(function) == "fsync" && !failing_folder.empty() && path == failing_folder ? failing_error : 0;
}

template <class F>
F Next(const char* name) {
  // RTLD_NEXT looks past this program to the C library; an ordinary lookup could find the function
  // defined here and recurse without end.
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
  // The path from /proc has its symlinks resolved and no trailing slash, so the folder is brought
  // to the same form, or the two would never compare equal.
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

void FailFirstSyncfsAfterALaterOne(int error, std::chrono::milliseconds longest, std::function<void()> on_end) {
  std::lock_guard<std::mutex> lock(mutex);
  first_fails_with = error;
  first_on_end = std::move(on_end);
  hold_longest = longest;
  syncfs_started = 0;
  later_syncfs_ended = false;
  held_saw_it = true;
}

// The error the first syncfs is to fail with, once a later one has ended; 0 for any other.
int WaitIfFirst() {
  int error = 0;
  std::chrono::milliseconds longest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The count goes up only while a failure is armed. The first caller sees 0 and goes on to
    // wait; later ones return 0 and do their real sync.
    if (first_fails_with == 0 || syncfs_started++ > 0) return 0;
    error = first_fails_with;
    longest = hold_longest;
  }
  const auto end = std::chrono::steady_clock::now() + longest;
  std::function<void()> on_end;
  while (true) {
    bool waiting;
    {
      std::lock_guard<std::mutex> lock(mutex);
      waiting = !later_syncfs_ended && std::chrono::steady_clock::now() < end;
      // Written on each pass, so the last one decides: true if a later syncfs ended, false if time
      // ran out.
      held_saw_it = later_syncfs_ended;
      on_end = first_on_end;
    }
    if (!waiting) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Runs with the mutex released, so the callback may call Calls() or another function here
  // without a deadlock.
  if (on_end) on_end();
  return error;
}

void LaterSyncfsEnded() {
  std::lock_guard<std::mutex> lock(mutex);
  later_syncfs_ended = true;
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
  // Asked before the deadline is looked at, so a condition that already holds passes even with a
  // longest of 0.
  while (!until()) {
    if (std::chrono::steady_clock::now() >= end) {
      std::lock_guard<std::mutex> lock(mutex);
      // One timeout stays recorded until a hold is armed again; a later success does not clear it.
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

extern "C" int fdatasync(int fd) {
  synccalls::Record("fdatasync", fd);
  static const auto next = synccalls::Next<int (*)(int)>("fdatasync");
  return next(fd);
}

extern "C" int syncfs(int fd) noexcept {
  synccalls::Record("syncfs", fd);
  synccalls::WaitWhileHeld();
  // The one made to fail answers at once, without the real sync: beside a busy disk that would
  // write out everything else on the file system first, and the run would be over by its answer.
  if (const int fail_with = synccalls::WaitIfFirst(); fail_with != 0) {
    errno = fail_with;
    return -1;
  }
  static const auto next = synccalls::Next<int (*)(int)>("syncfs");
  const int result = next(fd);
  // Marked only after the real sync has returned, whatever its result; this releases a first
  // syncfs waiting in WaitIfFirst.
  synccalls::LaterSyncfsEnded();
  return result;
}
