#pragma once
// Both ends of the notification channel (engine -> desktop program).
//
// Handshake. A writer takes the mutex, writes the kind and its values, clears a stale DONE, sets
// POST and waits for DONE; when none comes in time it withdraws the record (resets POST). The
// listener never takes the mutex: it waits for POST, resets it, copies the record and sets DONE at
// once. Every wait of both ends has a time-out.
#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "engine/ipc/Channels.h"

namespace platform {
class NamedEvent;
class NamedMutex;
class SharedBlock;
}  // namespace platform

namespace ipc {

// One record as the listener copied it.
struct Notification {
  int32_t kind = 0;
  std::array<int32_t, 4> values{};  // offsets 4, 8, 12, 16
};

// The engine's end: one record at a time (callers serialise their own threads).
class NotifyWriter {
 public:
  // Creates or opens the objects; the record's namespace follows `serviceMode`. A missing object
  // makes every send fail at once; `error` tells which.
  explicit NotifyWriter(bool serviceMode, std::string* error = nullptr);
  ~NotifyWriter();
  NotifyWriter(const NotifyWriter&) = delete;
  NotifyWriter& operator=(const NotifyWriter&) = delete;

  enum class Result { Delivered, Busy, NoListener, NoChannel };
  // Sends one record; only the values given are written (the rest stays as it was).
  Result Send(int32_t kind, std::initializer_list<int32_t> values, std::chrono::milliseconds lockTimeout,
              std::chrono::milliseconds doneTimeout);

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;
  std::unique_ptr<platform::NamedEvent> post_, done_;
  std::unique_ptr<platform::SharedBlock> record_;
};

// The desktop program's end. Used by one thread.
class NotifyListener {
 public:
  // The record's namespace follows the service's presence at this moment (ServiceEngineRuns).
  explicit NotifyListener(std::string* error = nullptr);
  ~NotifyListener();
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  // Whether every object is there; a listener that is not usable is made anew by its owner
  // (after a pause).
  bool IsUsable() const;

  // Waits at most `timeout` for POST. A record is copied and answered (DONE) at once.
  std::optional<Notification> Next(std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<platform::NamedMutex> mutex_;  // held open only, so the object lives while we do
  std::unique_ptr<platform::NamedEvent> post_, done_;
  std::unique_ptr<platform::SharedBlock> record_;
};

}  // namespace ipc
