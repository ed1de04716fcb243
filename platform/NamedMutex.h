#pragma once
// A mutex shared between processes by name (the Windows named mutex). Robust: when its holder
// dies, the next waiter takes it over (told by LockResult::Abandoned) instead of deadlocking.
// Recursive for its owning thread, as a Windows mutex is; unlock on the thread that locked.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace platform {

namespace detail {
class SharedObjectFile;
}

enum class LockResult {
  Acquired,   // we own it
  Abandoned,  // we own it; its former holder died while holding it
  TimedOut,   // not ours: the time-out passed
  Failed,     // not ours: a system error
};

// Process-shared robust mutex in a mapped file of the namespace roots (KernelNames.h).
class NamedMutex {
 public:
  // Creates the mutex or opens the existing one. nullptr (and the reason in `error`) on failure.
  static std::unique_ptr<NamedMutex> Open(std::string_view kernelName, std::string* error = nullptr);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Waits at most `timeout` for ownership.
  LockResult Lock(std::chrono::milliseconds timeout);
  // Gives up one level of ownership taken through this handle; false when this thread does
  // not own it through this handle.
  bool Unlock();
  // Whether the object's file was shrunk by another process: the mutex is then gone (Lock fails)
  // and its owner opens it anew.
  bool IsLost() const;
  // Closing the handle releases what the closing thread holds through it.

 private:
  explicit NamedMutex(std::unique_ptr<detail::SharedObjectFile> file);
  std::unique_ptr<detail::SharedObjectFile> file_;
  // Which thread of this process holds the mutex through this handle, and how often. The
  // destructor needs it: a held mutex's memory must stay mapped (see there).
  std::atomic<std::thread::id> owner_{};
  int levels_ = 0;  // written only by the owner
};

// Holds a NamedMutex for a scope once Lock() succeeded.
class NamedMutexGuard {
 public:
  NamedMutexGuard(NamedMutex& mutex, std::chrono::milliseconds timeout) : mutex_(mutex), result_(mutex.Lock(timeout)) {}
  ~NamedMutexGuard() {
    if (Owns()) mutex_.Unlock();
  }
  NamedMutexGuard(const NamedMutexGuard&) = delete;
  NamedMutexGuard& operator=(const NamedMutexGuard&) = delete;

  bool Owns() const { return result_ == LockResult::Acquired || result_ == LockResult::Abandoned; }
  LockResult Result() const { return result_; }

 private:
  NamedMutex& mutex_;
  LockResult result_;
};

}  // namespace platform
