#include "platform/WriteBehind.h"

#include <fcntl.h>

#include <cerrno>

namespace platform {

int WriteBehind::Wrote(size_t size) {
  end_ += static_cast<int64_t>(size);
  if (end_ - window_start_ < kWindow) return 0;
  // Start the write-back of the full window, then wait for the one before it: the disk works
  // while data arrives, and waiting one window behind keeps the writer at the disk's pace.
  // Files that have no write-back of their own (EINVAL, ESPIPE) are simply written.
  auto failure = [](int rc) { return rc == 0 || errno == EINVAL || errno == ESPIPE ? 0 : errno; };
  int error = failure(::sync_file_range(fd_, window_start_, end_ - window_start_, SYNC_FILE_RANGE_WRITE));
  if (error == 0 && previous_start_ >= 0) {
    error =
        failure(::sync_file_range(fd_, previous_start_, window_start_ - previous_start_,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER));
  }
  previous_start_ = window_start_;
  window_start_ = end_;
  return error;
}

}  // namespace platform
