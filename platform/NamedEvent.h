#pragma once
// A manual-reset event shared between processes by name (the Windows named event): once Set it
// stays set, waking every waiter, until Reset. Created non-signalled.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

namespace detail {
class SharedObjectFile;
}

// Manual-reset event on a futex word in a mapped file of the namespace roots (KernelNames.h).
// A waiter that dies leaves nothing behind that could block the others.
class NamedEvent {
 public:
  // Creates the event (non-signalled) or opens the existing one; nullptr and `error` on failure.
  static std::unique_ptr<NamedEvent> Open(std::string_view kernelName, std::string* error = nullptr);
  ~NamedEvent();

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits at most `timeout` for the event to be set; true when it is set.
  bool Wait(std::chrono::milliseconds timeout);
  // Whether the object's file was shrunk by another process: the event is then gone (never set,
  // waits last their time-out) and its owner opens it anew.
  bool IsLost() const;

 private:
  explicit NamedEvent(std::unique_ptr<detail::SharedObjectFile> file);
  std::unique_ptr<detail::SharedObjectFile> file_;
};

}  // namespace platform
