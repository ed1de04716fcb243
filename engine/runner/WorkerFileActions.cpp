// What may follow each queued file: the per-file notification mail and the after-file actions
// (an external program and a server command list); and the mail of a rule whose source does not
// exist or is unavailable. Both run only for a file this run moved; the
// action runners and the mail sender are shared with the other event points (WorkerEvents.cpp,
// WorkerMail.cpp).
#include "engine/runner/ThreadCBCB.h"

void TzeFTPClientThread::SendFileMail(RuleRun& run) {
  const profiles::CustomFtpRule* rule = run.rule;
  const tTransferQueueItem* item = run.file.item;
  if (!run.file.need_transfer || !RunsTaskActions() || abort_requested || stop_requested || !rule || !item) return;
  if (item->TransferMode != 0 && item->TransferMode != 1) return;
  const bool broken = transport->transfer_broken;
  const int32_t condition = rule->is_send_email_new;
  const bool due = (condition == profiles::emOnSuccess && !broken) || (condition == profiles::emOnFailure && broken) ||
                   condition == profiles::emOnBoth;
  if (!due) return;
  SendMailWithRuleTexts(*rule, run.file.local_file, run.file.remote_file);
}

void TzeFTPClientThread::SendSourceAlertMail(const RuleRun& run, const profiles::CustomFtpRule& rule,
                                             const std::string& local_path, const std::string& remote_path) {
  const int32_t condition = rule.is_send_email_new;
  const bool due = (condition == profiles::emSourceMissing && run.source_missing) ||
                   (condition == profiles::emSourceUnavailable && run.source_unavailable);
  if (!due || !RunsTaskActions() || abort_requested || stop_requested) return;
  WriteLog(log_date_time, condition == profiles::emSourceMissing
                              ? " [Info] The source of task #" + std::to_string(rule.rule_number) + " does not exist."
                              : " [Info] The source of task #" + std::to_string(rule.rule_number) + " is unavailable.");
  SendMailWithRuleTexts(rule, local_path, remote_path);
}

void TzeFTPClientThread::SendMailWithRuleTexts(const profiles::CustomFtpRule& rule, const std::string& local_path,
                                               const std::string& remote_path) {
  const int32_t ts = log_date_time;
  const bool detailed = profile->detailed_log;
  mail_to = rule.send_to_address;
  mail_subject = rule.send_to_subject;
  mail_body = rule.send_to_message_body;
  mail_attachment = rule.send_to_attached_file;
  // Mail texts take plain paths; the quoted ones come back at the end.
  SetLocalFileVariables(local_path, false);
  SetRemoteFileVariables(remote_path, false);
  variable_values.Set("task_number", std::to_string(rule.rule_number));
  WriteLog(ts, " Send email action. Checking parameters...");
  if (detailed) WriteLog(ts, " Checking subject...");
  PrepareActionText(mail_subject, runner::ActionText::AfterFileMailText);
  if (detailed) WriteLog(ts, " Checking message...");
  PrepareActionText(mail_body, runner::ActionText::AfterFileMailText);
  if (detailed) WriteLog(ts, " Checking attach...");
  const std::string copy = PrepareMailAttachment(runner::ActionText::AfterFileMailAttachment);
  // Settings that cannot be read skip this mail; settings.xml is never rewritten from here.
  if (LoadSmtpSettings()) SendNotificationMail(0);
  RemoveMailCopy(copy);
  SetLocalFileVariables(local_path, true);
  SetRemoteFileVariables(remote_path, true);
}

void TzeFTPClientThread::RunAfterFileActions(RuleRun& run) {
  const tTransferQueueItem* item = run.file.item;
  auto due = [&](bool wanted, bool after_all_only) {
    return run.file.need_transfer && RunsTaskActions() && wanted && !transport->transfer_broken && !after_all_only &&
           !abort_requested && !stop_requested && item && item->TransferMode != 2;
  };
  if (due(run.run_after_complete, run.run_after_complete_param3)) {
    // The program is waited for when the file's source is about to be deleted, so that it never
    // finds its file gone.
    RunProgramAction(" After file transfered action. Checking parameters...", run.run_after_complete_param,
                     run.run_after_complete_param2, runner::ActionText::AfterFileProgram, !WillDeleteSource(run));
  }
  if (due(run.run_ftp_script_after_complete, run.run_ftp_script_after_complete_param1) && run.rule) {
    SetRemoteFileVariables(run.file.remote_file, false);
    RunCommandListAction(" After file transfered action. Checking parameters...", run.rule->ftp_script_text,
                         runner::ActionText::AfterFileCommands, " Starting after file transfered action.",
                         " After file transfered action done.");
    SetRemoteFileVariables(run.file.remote_file, true);
  }
}
