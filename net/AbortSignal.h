#pragma once
// AbortSignal: lets another thread interrupt blocking network I/O at once. Every wait of a Socket
// polls the signal's eventfd next to its own descriptor, so Raise() wakes connect, read and write.

#include <atomic>

namespace net {

class AbortSignal {
 public:
  AbortSignal();
  ~AbortSignal();
  AbortSignal(const AbortSignal&) = delete;
  AbortSignal& operator=(const AbortSignal&) = delete;

  // Thread-safe: marks the signal raised and wakes every waiting poll.
  void Raise();
  // Called by the owner before the next operation.
  void Reset();
  bool raised() const { return raised_.load(); }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
};

}  // namespace net
