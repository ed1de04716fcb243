/*
 * Runs two worker threads that talk to the engine and report by emitting Qt signals. Commands go
 * from Queue through a locked deque to the sender loop, which sends one, records the result and
 * emits a signal according to it. Notifications go the other way: the listener loop takes a record
 * and emits the signal for its kind. Both loops end by a stop request followed by a join, which
 * the destructors also do, so neither thread outlives its object.
 */
#include "desktop/main/EngineLink.h"

#include "engine/ipc/NotifyChannel.h"

namespace desktop {

// ---------------------------------------------------------------------------------------------
// Command sender

TEngineCommandThread::TEngineCommandThread(bool serviceMode, std::chrono::milliseconds answerTimeout, QObject* parent)
    : QObject(parent), serviceMode_(serviceMode), answerTimeout_(answerTimeout) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TEngineCommandThread::~TEngineCommandThread() { Stop(); }

void TEngineCommandThread::Queue(int32_t code, std::optional<int32_t> first, std::optional<int32_t> second,
                                 int32_t taskTag) {
  std::lock_guard lock(mutex_);
  queue_.push_back({code, first, second, taskTag});
  wake_.notify_all();
}

// Idle means an empty queue and no command in flight. With one command queued, the queue is
// already empty while its send still waits for the answer; busy_ keeps this from returning true
// then.
bool TEngineCommandThread::WaitUntilSent(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void TEngineCommandThread::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  wake_.notify_all();
  thread_.join();
}

std::vector<TEngineCommandThread::Sent> TEngineCommandThread::SentCommands() {
  std::lock_guard lock(mutex_);
  return sent_;
}

void TEngineCommandThread::Run(std::stop_token stop) {
  ipc::CommandSender sender(serviceMode_);
  for (;;) {
    QueuedCommand command;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, stop, [this] { return !queue_.empty(); });
      // Tested before the queue is touched, since the wait also returns on a stop: commands still
      // queued are dropped, not sent.
      if (stop.stop_requested()) return;
      command = queue_.front();
      queue_.pop_front();
      // Set under the same lock as the pop, so that WaitUntilSent cannot see an empty queue and an
      // idle thread between the two.
      busy_ = true;
    }
    int32_t answer = 0;
    // Sent without holding mutex_, so Queue does not have to wait out the lock and answer
    // timeouts.
    const ipc::SendResult result = sender.Send(command.code, command.first, command.second, kLockTimeout,
                                               answerTimeout_, &answer, command.taskTag);
    {
      std::lock_guard lock(mutex_);
      sent_.push_back({command, result});
      busy_ = false;
    }
    wake_.notify_all();
    // The answer counts only when the result is Answered, so that is tested first. The refusal
    // value is looked at only for a command with a task tag; a tagged state query that gets it
    // emits CommandRefused, not TaskStateAnswered.
    if (result != ipc::SendResult::Answered)
      emit CommandDropped(command.code, command.first.value_or(-1));
    else if (command.taskTag != ipc::kNoTaskTag && answer == ipc::kTaskNotAtRow)
      emit CommandRefused(command.code, command.first.value_or(-1));
    else if (command.code == ipc::ecQueryTaskState)
      emit TaskStateAnswered(command.first.value_or(-1), answer);
  }
}

// ---------------------------------------------------------------------------------------------
// Notification listener

TIPCMonitor::TIPCMonitor(bool serviceEngine, QObject* parent) : QObject(parent), serviceEngine_(serviceEngine) {
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

TIPCMonitor::~TIPCMonitor() { Stop(); }

void TIPCMonitor::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

void TIPCMonitor::Run(std::stop_token stop) {
  std::mutex pauseMutex;
  std::condition_variable_any pause;
  auto listener = std::make_unique<ipc::NotifyListener>();
  while (!stop.stop_requested()) {
    if (!listener->IsUsable()) {
      // Objects that could not be opened (the namespace may change when the service starts or
      // stops): tried again after a pause, never in a spin.
      std::unique_lock lock(pauseMutex);
      // The predicate is constantly false, so only the end of the pause or a stop request ends
      // this wait.
      pause.wait_for(lock, stop, kRetryPause, [] { return false; });
      listener = std::make_unique<ipc::NotifyListener>();
      continue;
    }
    const auto record = listener->Next(kWaitSlice);
    if (!record || stop.stop_requested()) continue;  // answered either way; after a stop dropped
    const auto& v = record->values;
    switch (record->kind) {
      case ipc::nkTaskState: emit ConnectionNotify(v[0], v[1]); break;
      case ipc::nkTaskSummary: emit SoundNotify(v[0], v[1], v[2], v[3]); break;
      case ipc::nkClearLog: emit ClearLog(); break;
      case ipc::nkProgress: emit SetProgressBarPosition(v[0], v[1]); break;
      case ipc::nkEngineStopped:
        // Holds up this loop while it waits, so later records are read only after the decision.
        if (ServiceEngineGone(stop)) emit EngineStopped();
        break;
      case ipc::nkTaskSchedule: emit ScheduleNotify(v[0], v[1]); break;
      case ipc::nkSettingsUnreadable: emit SettingsUnreadable(); break;
      default: break;  // any other kind: answered, nothing more
    }
  }
}

bool TIPCMonitor::ServiceEngineGone(std::stop_token stop) const {
  if (!serviceEngine_) return false;
  std::mutex pauseMutex;
  std::condition_variable_any pause;
  const auto deadline = std::chrono::steady_clock::now() + kStopConfirmWait;
  for (;;) {
    // Looked at before the stop and the deadline, so an engine already gone is reported even then.
    // Otherwise it is asked again about every 20 ms.
    if (!ipc::ServiceEngineRuns()) return true;
    if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(pauseMutex);
    pause.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
  }
}

}  // namespace desktop
