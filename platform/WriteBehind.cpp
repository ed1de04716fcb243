#include "platform/WriteBehind.h"

#include <fcntl.h>

namespace platform {

void WriteBehind::Wrote(size_t size) {
  end_ += static_cast<int64_t>(size);
  if (end_ - window_start_ < kWindow) return;
  // Start the write-back of the full window, then wait for the one before it: the disk works
  // while data arrives, and waiting one window behind keeps the writer at the disk's pace.
  (void)::sync_file_range(fd_, window_start_, end_ - window_start_, SYNC_FILE_RANGE_WRITE);
  if (previous_start_ >= 0) {
    (void)::sync_file_range(fd_, previous_start_, window_start_ - previous_start_,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  }
  previous_start_ = window_start_;
  window_start_ = end_;
}

}  // namespace platform
