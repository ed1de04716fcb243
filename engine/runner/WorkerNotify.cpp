// The engine side of the notification channel: the workers' records to the desktop program.
#include "engine/runner/NotifyChannel.h"
#include "engine/runner/ThreadCBCB.h"

void TzeFTPClientThread::OpenNotifyChannel() { NotifyChannel::Instance().Open(); }

void TzeFTPClientThread::CloseNotifyChannel() { NotifyChannel::Instance().Close(); }

void TzeFTPClientThread::SendTaskState(int32_t state) {
  if (!engine_mode) return;
  NotifyChannel::Instance().Send(nkTaskState, {task_index.load(), state}, gui_attached == 1);
}

void TzeFTPClientThread::SendProgress(int32_t percent) {
  if (!engine_mode) {
    if (desktop_hooks) desktop_hooks->Progress(percent);
    return;
  }
  NotifyChannel::Instance().Send(nkProgress, {task_index.load(), percent}, gui_attached == 1);
}

void TzeFTPClientThread::SendRuleSummary(int32_t task, int32_t rule_number, int32_t processed,
                                         int32_t succeeded) {
  if (!engine_mode) return;
  NotifyChannel::Instance().Send(nkTaskSummary, {task, rule_number, processed, succeeded},
                                 gui_attached == 1);
}

void TzeFTPClientThread::SendClearLog() {
  if (!engine_mode) return;
  NotifyChannel::Instance().Send(nkClearLog, {}, gui_attached == 1);
}
