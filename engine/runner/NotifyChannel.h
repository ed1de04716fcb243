#pragma once
// NotifyChannel: the engine's end of the notification channel (writer in engine/ipc/NotifyChannel.h),
// owned by the engine's manager and shared by its workers. The manager opens it with its first
// task and closes it with its last one, and tells it whether the desktop program is attached
// (command 23): the workers' records are sent only then. Every wait of a send has a time-out: a
// reader that hangs or died costs one record, never the worker.
//
// ChannelOutput: a worker's WorkerOutput on this channel: its states, progress, rule summaries, log
// clears and schedule as records carrying the worker's task index.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/ipc/NotifyChannel.h"
#include "engine/runner/WorkerOutput.h"

class NotifyChannel {
 public:
  // `service_mode`: the engine runs in the service launcher (the record lives in "Global\").
  explicit NotifyChannel(bool service_mode);
  ~NotifyChannel();
  NotifyChannel(const NotifyChannel&) = delete;
  NotifyChannel& operator=(const NotifyChannel&) = delete;

  // Creates or opens the channel's objects; an object that fails stays missing.
  void Open();
  // Closes the objects and ends a quiet period: the next Open starts afresh.
  void Close();
  bool IsOpen() const;

  // Whether the desktop program is attached (command 23).
  void SetAttached(bool attached) { attached_ = attached; }
  bool Attached() const { return attached_; }

  // Sends one record of a worker when the desktop program is attached. Never throws.
  void Send(int32_t kind, std::initializer_list<int32_t> values);
  // The engine-stopped record (kind 27) as the engine unloads: sent whether or not a desktop
  // program said it is attached, also before any task opened the channel and during a quiet period.
  void SendEngineStopped();

  // How long a send waits for the mutex and for the reader's DONE.
  std::chrono::milliseconds lock_timeout{2000};
  std::chrono::milliseconds done_timeout{2000};
  // After a time-out, records are dropped without waiting for this long.
  std::chrono::milliseconds quiet_period{10000};

  // Receives a copy of every record sent (tests and diagnostics).
  std::function<void(int32_t kind, const std::vector<int32_t>& values)> tap;

 private:
  const bool service_mode_;
  std::atomic<bool> attached_{false};
  mutable std::mutex mutex_;
  std::unique_ptr<ipc::NotifyWriter> writer_;
  std::chrono::steady_clock::time_point quiet_until_{};
};

class ChannelOutput : public WorkerOutput {
 public:
  // `task_index` is the worker's own (the host renumbers it); both outlive this output.
  ChannelOutput(NotifyChannel& channel, const std::atomic<int32_t>& task_index)
      : channel_(channel), task_index_(task_index) {}

  void Progress(int32_t percent) override;
  void TaskState(int32_t state) override;
  void RuleSummary(int32_t task, int32_t rule_number, int32_t processed, int32_t succeeded) override;
  void ClearLog() override;
  void ScheduleInForce(int32_t kind) override;

 private:
  NotifyChannel& channel_;
  const std::atomic<int32_t>& task_index_;
};
