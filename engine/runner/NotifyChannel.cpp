// The notification channel's engine side: the manager's writer on engine/ipc, and the workers'
// records on it.
#include "engine/runner/NotifyChannel.h"

#include "engine/runner/HostServices.h"

NotifyChannel::NotifyChannel(bool service_mode) : service_mode_(service_mode) {}
NotifyChannel::~NotifyChannel() = default;

void NotifyChannel::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writer_) return;
  std::string error;
  writer_ = std::make_unique<ipc::NotifyWriter>(service_mode_, &error);
  if (!error.empty()) WriteCoreLog("Unable to create " + error, 0);
}

void NotifyChannel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  writer_.reset();
  quiet_until_ = {};  // a channel opened again starts afresh
}

bool NotifyChannel::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writer_ != nullptr;
}

void NotifyChannel::Send(int32_t kind, std::initializer_list<int32_t> values) {
  if (!attached_) return;
  try {
    if (tap) tap(kind, std::vector<int32_t>(values));
    // One record in flight per process; the named mutex orders the processes.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writer_) return;
    if (std::chrono::steady_clock::now() < quiet_until_) return;
    const auto result = writer_->Send(kind, values, lock_timeout, done_timeout);
    // A reader that hangs slows no worker down: after a time-out records are dropped for a while.
    if (result == ipc::NotifyWriter::Result::Busy || result == ipc::NotifyWriter::Result::NoListener)
      quiet_until_ = std::chrono::steady_clock::now() + quiet_period;
  } catch (...) {
  }
}

void NotifyChannel::SendEngineStopped() {
  Open();
  try {
    if (tap) tap(ipc::nkEngineStopped, {});
    std::lock_guard<std::mutex> lock(mutex_);
    if (writer_) writer_->Send(ipc::nkEngineStopped, {}, lock_timeout, done_timeout);
  } catch (...) {
  }
}

void ChannelOutput::Progress(int32_t percent) { channel_.Send(ipc::nkProgress, {task_index_.load(), percent}); }

void ChannelOutput::TaskState(int32_t state) { channel_.Send(ipc::nkTaskState, {task_index_.load(), state}); }

void ChannelOutput::RuleSummary(int32_t task, int32_t rule_number, int32_t processed, int32_t succeeded) {
  channel_.Send(ipc::nkTaskSummary, {task, rule_number, processed, succeeded});
}

void ChannelOutput::ClearLog() { channel_.Send(ipc::nkClearLog, {}); }

void ChannelOutput::ScheduleInForce(int32_t kind) { channel_.Send(ipc::nkTaskSchedule, {task_index_.load(), kind}); }
