#pragma once
// Internal to platform/: the mapped file behind NamedMutex, NamedEvent and SharedBlock.
//
// Every handle holds a shared flock on the file for its life. An opener that can take the lock
// exclusively knows that no other handle exists, and initialises the content afresh: so, as a
// Windows kernel object, an object starts new once its last handle (or process) is gone, and a
// crashed process never leaves a stale state behind.
//
// The file is writable by everyone the namespace lets in, so its size is checked before it is
// mapped, and a file shrunk under a mapping (which would end the process with SIGBUS on the next
// access) costs only the object: a SIGBUS handler puts zero-filled memory of this process in the
// place of the lost pages, so the access completes, and the object reports itself Lost(). Its
// owners then treat it as absent, as they treat one that could not be opened.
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
  static std::unique_ptr<SharedObjectFile> Open(std::string_view kernelName, std::string_view suffix, std::size_t size,
                                                const std::function<bool(void*)>& initialise, std::string* error);
  ~SharedObjectFile();
  SharedObjectFile(const SharedObjectFile&) = delete;
  SharedObjectFile& operator=(const SharedObjectFile&) = delete;

  void* Memory() const { return memory_; }
  std::size_t Size() const { return size_; }
  const std::string& Path() const { return path_; }
  // Whether the file was shrunk under the mapping (the memory is then this process's own) or is
  // shorter than the object by now; such an object is gone for its users.
  bool Lost() const;

 private:
  SharedObjectFile() = default;
  bool Map(int fd, std::string* error);
  int fd_ = -1;
  int guard_ = -1;  // the mapping's slot in the SIGBUS handler's table, -1 when unguarded
  void* memory_ = nullptr;
  std::size_t size_ = 0;
  std::string path_;
};

// The CLOCK_MONOTONIC time `timeout` from now (a negative timeout counts as none), the absolute
// deadline of the objects' timed waits.
timespec MonotonicDeadline(std::chrono::milliseconds timeout);

}  // namespace platform::detail
