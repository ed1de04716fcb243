#pragma once
// NotifyChannel: the engine's writer side of the notification channel ("QUILLBECK_GLOBAL_MUTEX",
// the POST and DONE events and the 40-byte block "QUILLBECK_SHARE_CLIENT_TO_SERVER"). One per
// process, shared by all workers; the first worker opens it and the last one closes it.
//
// Record: 32-bit little-endian signed integers; offset 0 the kind, offsets 4, 8, 12, 16 the values
// of the kind. A sender writes only its own fields. Every wait of a send has a time-out: a reader
// that hangs or died costs one record, never the worker.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

class NotifyChannel {
 public:
  static NotifyChannel& Instance();

  // Creates or opens the channel's objects; an object that fails stays missing.
  void Open();
  // Closes the objects and ends a quiet period: the next Open starts afresh.
  void Close();
  bool IsOpen() const;

  // Sends one record when `attached` (the desktop program is attached): takes the mutex, writes
  // the record, clears a stale DONE, sets POST, waits for DONE, resets DONE, releases the mutex.
  // Never throws.
  void Send(int32_t kind, std::initializer_list<int32_t> values, bool attached);

  // How long a send waits for the mutex and for the reader's DONE.
  std::chrono::milliseconds lock_timeout{2000};
  std::chrono::milliseconds done_timeout{2000};
  // After a time-out, records are dropped without waiting for this long.
  std::chrono::milliseconds quiet_period{10000};

  // Receives a copy of every record sent while attached (tests and diagnostics).
  std::function<void(int32_t kind, const std::vector<int32_t>& values)> tap;

  struct Objects;

 private:
  NotifyChannel();
  ~NotifyChannel();
  std::mutex mutex_;
  std::unique_ptr<Objects> objects_;
  std::chrono::steady_clock::time_point quiet_until_{};
};
