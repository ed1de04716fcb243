#pragma once
// The main window's two links to the engine, each on a thread of its own so that the main thread
// never waits on a channel: TEngineCommandThread sends queued commands in order with bounded waits,
// TIPCMonitor listens for notifications. Both report back by queued signals.
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/ipc/CommandChannel.h"

namespace desktop {

// One command as the main window queued it.
struct QueuedCommand {
  int32_t code = 0;
  std::optional<int32_t> first;
  std::optional<int32_t> second;
  int32_t taskTag = ipc::kNoTaskTag;  // the task row `first` is meant to hold, or none
};

// Sends the main window's commands, one at a time and in the order queued.
class TEngineCommandThread : public QObject {
  Q_OBJECT
 public:
  // Opens the channel (the record's namespace follows `serviceMode`) and starts the thread.
  // `answerTimeout`: how long one command waits for the engine's answer.
  TEngineCommandThread(bool serviceMode, std::chrono::milliseconds answerTimeout, QObject* parent = nullptr);
  ~TEngineCommandThread() override;  // drops what is still queued, joins

  void Queue(int32_t code, std::optional<int32_t> first = std::nullopt, std::optional<int32_t> second = std::nullopt,
             int32_t taskTag = ipc::kNoTaskTag);
  // Waits at most `timeout` until everything queued has been sent (or given up); true when so.
  bool WaitUntilSent(std::chrono::milliseconds timeout);
  void Stop();

  // Every command handed to the engine and whether it answered, in order (shown to tests).
  struct Sent {
    QueuedCommand command;
    ipc::SendResult result;
  };
  std::vector<Sent> SentCommands();

  // How long one send waits for the channel's mutex (another sender's exchange).
  static constexpr std::chrono::milliseconds kLockTimeout{3000};

 signals:
  // The engine's answer to command 25 (index, state).
  void TaskStateAnswered(int index, int state);
  // A command naming a task that the engine refused: row `first` holds another task now.
  void CommandRefused(int code, int first);
  // A command that no engine answered in time; it was dropped.
  void CommandDropped(int code, int first);  // first: the first argument, -1 for none

 private:
  void Run(std::stop_token stop);

  bool serviceMode_;
  const std::chrono::milliseconds answerTimeout_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<QueuedCommand> queue_;
  bool busy_ = false;
  std::vector<Sent> sent_;
  std::jthread thread_;
};

// The notification listener: every record reaches the main thread as a queued signal in arrival
// order; the record is answered as soon as it is copied.
//
// "Engine stopped" ends the desktop program, and every member of the group can write a record, so
// that one is believed only from the service's engine and only once it is really gone: the
// listener waits (bounded) for the service's presence marker to go, which the service drops right
// after sending the record and which no other account can drop for it (its files sit in a sticky
// folder). A record from anywhere else, or while the service still runs, is dropped.
class TIPCMonitor : public QObject {
  Q_OBJECT
 public:
  // `serviceEngine`: the desktop program commands the service's engine (only that one sends
  // "engine stopped").
  explicit TIPCMonitor(bool serviceEngine, QObject* parent = nullptr);
  ~TIPCMonitor() override;  // stops and joins

  // From now on records are answered and dropped; the thread ends within one wait slice.
  void Stop();

  // How long one wait for a record lasts (a stop is seen after at most this), and the pause before
  // channel objects that could not be opened are tried again.
  static constexpr std::chrono::milliseconds kWaitSlice{200};
  static constexpr std::chrono::milliseconds kRetryPause{1000};
  // How long "engine stopped" waits for the service's engine to be gone before it is dropped.
  static constexpr std::chrono::milliseconds kStopConfirmWait{3000};

 signals:
  void ConnectionNotify(int index, int state);                                // kind 0
  void SoundNotify(int index, int rule, int totalFiles, int succeededFiles);  // kind 1
  void ClearLog();                                                            // kind 3
  void SetProgressBarPosition(int index, int percent);                        // kind 7
  void EngineStopped();                                                       // kind 27
  void ScheduleNotify(int index, int kind);                                   // kind 28
  void SettingsUnreadable();                                                  // kind 29

 private:
  void Run(std::stop_token stop);
  // Whether the service's engine is gone within kStopConfirmWait (false at once without one).
  bool ServiceEngineGone(std::stop_token stop) const;
  const bool serviceEngine_;
  std::jthread thread_;
};

}  // namespace desktop
