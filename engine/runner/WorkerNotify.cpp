// The worker's reports to its output (the notification channel for an engine task).
#include "engine/runner/ThreadCBCB.h"

void TzeFTPClientThread::SendTaskState(int32_t state) { output_.TaskState(state); }

void TzeFTPClientThread::SendProgress(int32_t percent) { output_.Progress(percent); }

void TzeFTPClientThread::SendRuleSummary(int32_t task, int32_t rule_number, int32_t processed, int32_t succeeded) {
  output_.RuleSummary(task, rule_number, processed, succeeded);
}

void TzeFTPClientThread::SendClearLog() { output_.ClearLog(); }
