#include "engine/transports/BaseTransport.h"

void TBaseTransport::ReportProgress(int64_t resume_offset, int64_t done) {
  int64_t total = transfer_size.load();
  if (total <= 0) total = 1;
  // The product in 64 bits, the division in floating point, truncated toward zero.
  const int64_t moved = resume_offset + done;
  percent = static_cast<int32_t>(static_cast<double>(moved * 100) / static_cast<double>(total));
  transferred = done;
  if (percent != last_percent) {
    progress_time = SteadyNow();
    if (progress_time - last_report_time > std::chrono::seconds(3)) {
      last_report_time = progress_time;
      if (on_progress) on_progress(percent);
    }
  }
  last_percent = percent;
}
