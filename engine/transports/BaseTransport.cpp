/*
 * Paces and reports file transfers, filters listed names by length and recognises clock-probe
 * names. A transfer passes its running byte count to ReportProgress, which updates the percent and
 * then hands the count to WaitForRate, so a progress call may block. Both use SteadyNow, and the
 * rate state carries over between calls.
 */
#include "engine/transports/BaseTransport.h"

#include <algorithm>
#include <thread>

#include "platform/Text.h"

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
  WaitForRate(done);
}

bool TBaseTransport::TakesListedName(std::string_view name) {
  if (listing_name_limit == 0 || name.size() <= listing_name_limit) return true;
  if (listing_names_left_out.size() < kNamesLeftOutKept) listing_names_left_out.push_back(platform::ShortenedName(name));
  ++listing_names_left_out_count;
  return false;
}

void TBaseTransport::RateSleep(std::chrono::steady_clock::duration duration) { std::this_thread::sleep_for(duration); }

void TBaseTransport::WaitForRate(int64_t done) {
  const int64_t limit = rate_limit.load();
  auto now = SteadyNow();
  // The first limited call only sets the starting point. Without a limit the mark stays -1, so a
  // limit switched on mid-transfer does not count earlier bytes.
  if (limit <= 0 || rate_last_done_ < 0 || done < rate_last_done_) {
    rate_start_ = now;
    rate_start_done_ = done;
    rate_last_done_ = limit <= 0 ? -1 : done;
    return;
  }
  rate_last_done_ = done;
  // With a limit of 50000, 100000 bytes since the start are due after 2 seconds.
  const auto due = rate_start_ + std::chrono::microseconds((done - rate_start_done_) * 1000000 / limit);
  while (now < due) {
    if (rate_wait_cancelled && rate_wait_cancelled()) return;
    // Short sleeps let a cancellation be noticed within about 100 ms.
    RateSleep(std::min<std::chrono::steady_clock::duration>(due - now, std::chrono::milliseconds(100)));
    now = SteadyNow();
  }
}

bool TBaseTransport::IsClockProbeName(const std::string& name) {
  static const std::string head = "quillbeck-clock-", tail = ".tmp";
  if (name.size() != head.size() + 12 + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
  // The first character outside the set must be the tail's dot, so all twelve before it are
  // lower-case hex digits.
  return name.find_first_not_of("0123456789abcdef", head.size()) == head.size() + 12;
}
