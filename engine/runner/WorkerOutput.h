#pragma once
// WorkerOutput: everything a worker reports while it runs. The engine's workers report on the
// notification channel (ChannelOutput, engine/runner/NotifyChannel.h); the desktop program's
// explorer transfer implements the same interface on its own side. The worker calls it on its
// own thread and never asks which implementation it has: each method does nothing unless an
// implementation overrides it.
#include <cstdint>
#include <string>

#include "engine/profiles/CustomFtpServer.h"

class WorkerOutput {
 public:
  virtual ~WorkerOutput() = default;

  // ---- A run ----
  virtual void RunStarting() {}  // before the transport is made
  virtual void RunFinished() {}  // after the transport is freed
  // Each task-log line of the run, as the worker writes it (no time stamp, secrets not masked).
  virtual void LogLine(const std::string& line) { (void)line; }
  virtual void Progress(int32_t percent) { (void)percent; }  // of the file in hand; -1 none

  // ---- The task (kinds of the notification channel) ----
  virtual void TaskState(int32_t state) { (void)state; }  // the task's state (TaskState) is now `state`
  // A rule's queue is done: the task, the rule's number, the files processed and transferred.
  virtual void RuleSummary(int32_t task, int32_t rule_number, int32_t processed, int32_t succeeded) {
    (void)task, (void)rule_number, (void)processed, (void)succeeded;
  }
  virtual void ClearLog() {}  // the selected task begins a run: its log view starts afresh
  // The task runs on schedule kind `kind` (ScheduleKind), which may differ from its profile's.
  virtual void ScheduleInForce(int32_t kind) { (void)kind; }

  // ---- The explorer's transfer dialog ----
  // A file's transfer is about to start: its source and destination paths (the dialog's captions).
  virtual void TransferStarting(const std::string& source, const std::string& destination) {
    (void)source, (void)destination;
  }
  // After a transfer: the explorer's local side (a download) or remote side (an upload) changed.
  virtual void RefreshExplorer(bool local_side) { (void)local_side; }
  // After a download in edit mode, also a failed one: the file to open and upload back, and
  // whether the download completed (only then is the file the server's whole file).
  virtual void EditRemoteFile(const profiles::CustomRuleInfo& info, bool complete) { (void)info, (void)complete; }
};
