#pragma once
// WriteBehind: starts writing a file's data to disk while the file is still being written, so that
// the sync before the file replaces its destination has little left to do and a large download
// never holds more than a few windows of unwritten data in memory.
#include <cstddef>
#include <cstdint>

namespace platform {

class WriteBehind {
 public:
  // `fd` is written sequentially from `start` on.
  WriteBehind(int fd, int64_t start) : fd_(fd), window_start_(start), end_(start) {}
  // Call after each write of `size` bytes. Returns 0, or the errno of a write-back that failed:
  // the file's data did not reach the disk. (Waiting here marks such an error as seen, so a sync
  // on another descriptor would no longer report it: the caller must.)
  int Wrote(size_t size);

 private:
  static constexpr int64_t kWindow = 8 << 20;
  int fd_;
  int64_t previous_start_ = -1;  // the window handed to write-back last, not yet waited for
  int64_t window_start_;         // first byte not yet handed to write-back
  int64_t end_;                  // end of the data written so far
};

}  // namespace platform
