#pragma once
// Internal to platform/: the mapped file behind NamedMutex, NamedEvent and SharedBlock.
//
// Every handle holds a shared flock on the file for its life. An opener that can take the lock
// exclusively knows that no other handle exists, and initialises the content afresh: so, as a
// Windows kernel object, an object starts new once its last handle (or process) is gone, and a
// crashed process never leaves a stale state behind.
#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::detail {

class SharedObjectFile {
 public:
  // Opens or creates the object file for `kernelName` + `suffix`, `size` bytes, mapped shared.
  // `initialise` runs on zeroed memory when this is the only handle. nullptr and `error` on failure.
  static std::unique_ptr<SharedObjectFile> Open(std::string_view kernelName, std::string_view suffix,
                                                std::size_t size,
                                                const std::function<bool(void*)>& initialise,
                                                std::string* error);
  ~SharedObjectFile();
  SharedObjectFile(const SharedObjectFile&) = delete;
  SharedObjectFile& operator=(const SharedObjectFile&) = delete;

  void* Memory() const { return memory_; }
  std::size_t Size() const { return size_; }
  const std::string& Path() const { return path_; }

 private:
  SharedObjectFile() = default;
  int fd_ = -1;
  void* memory_ = nullptr;
  std::size_t size_ = 0;
  std::string path_;
};

// The CLOCK_MONOTONIC time `timeout` from now (a negative timeout counts as none), the absolute
// deadline of the objects' timed waits.
timespec MonotonicDeadline(std::chrono::milliseconds timeout);

}  // namespace platform::detail
