#pragma once
// "This program runs" markers between processes (the Windows named mutexes
// QUILLBECK_CORE_MUTEX, _SERVICE_MUTEX, _GUI_MUTEX): a lock file held for the holder's life.
// The lock (an OFD write lock) vanishes with its process, however that process ends, so a
// crashed engine never blocks the next start.
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A held presence marker; released when destroyed or when the process ends.
class PresenceLock {
 public:
  // Takes the marker. nullptr when another holder has it (`alreadyHeld` true) or on a system
  // error (reason in `error`).
  static std::unique_ptr<PresenceLock> Acquire(std::string_view kernelName, bool* alreadyHeld = nullptr,
                                               std::string* error = nullptr);
  // Whether some handle (of any process, this one included) holds the marker. Only looks: it
  // never takes the lock, so it cannot make a concurrent Acquire fail, and answers at once (a FIFO
  // or anything else than a regular file at the name is no marker).
  static bool Exists(std::string_view kernelName);

  ~PresenceLock();
  PresenceLock(const PresenceLock&) = delete;
  PresenceLock& operator=(const PresenceLock&) = delete;

 private:
  explicit PresenceLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace platform
