// The notification channel's engine side: one process-wide writer on engine/ipc.
#include "engine/runner/NotifyChannel.h"

#include "engine/runner/HostServices.h"

NotifyChannel& NotifyChannel::Instance() {
  static NotifyChannel channel;
  return channel;
}

NotifyChannel::NotifyChannel() = default;
NotifyChannel::~NotifyChannel() = default;

void NotifyChannel::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (writer_) return;
  std::string error;
  writer_ = std::make_unique<ipc::NotifyWriter>(ipc::ServiceEngineRuns(), &error);
  if (!error.empty()) WriteCoreLog("Unable to create " + error, 0);
}

void NotifyChannel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  writer_.reset();
  quiet_until_ = {};  // a channel opened again starts afresh
}

bool NotifyChannel::IsOpen() const { return writer_ != nullptr; }

void NotifyChannel::Send(int32_t kind, std::initializer_list<int32_t> values, bool attached) {
  if (!attached) return;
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
