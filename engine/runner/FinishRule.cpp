// The end of a rule's run: source clean-up after uploads, empty source subfolders, the rule's
// summary record and line, the after-all-files actions and the rule's summary mail.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_map>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/SummaryMail.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/LocalPath.h"

std::string MailScheme(int32_t protocol_type) {
  switch (protocol_type) {
    case profiles::ptFtpsExplicit:
    case profiles::ptFtpsImplicit: return "ftps://";
    case profiles::ptSftp: return "sftp://";
    default: return "ftp://";
  }
}

void InsertTransferList(std::string& body, const TransferQueue& queue, const std::string& address) {
  const std::size_t at = body.find("%list%");
  if (at == std::string::npos) return;
  std::string block = "\r\n\r\n";
  for (size_t i = 0; i < queue.size(); ++i) {
    const tTransferQueueItem& item = queue[i];
    if (item.TransferMode == 0) {
      block += "Download. Source: " + address + item.RemotePath() + " , Destination: " + item.LocalPath() + "\r\n";
    } else if (item.TransferMode == 1) {
      block += "Upload. Source: " + item.LocalPath() + " , Destination: " + address + item.RemotePath() + "\r\n";
    }
  }
  block += "\r\n\r\n";
  body.replace(at, 6, block);
}

void InsertFileNameList(std::string& body, const TransferQueue& queue) {
  const std::size_t at = body.find("%list_file_name%");
  if (at == std::string::npos) return;
  std::string block = "\r\n\r\n";
  for (size_t i = 0; i < queue.size(); ++i) {
    const tTransferQueueItem& item = queue[i];
    if (item.TransferMode == 0) {
      block += "Download. File name: " + std::string(item.LocalName()) + "\r\n";
    } else if (item.TransferMode == 1) {
      block += "Upload. File name: " + std::string(item.LocalName()) + "\r\n";
    }
  }
  block += "\r\n\r\n";
  body.replace(at, 16, block);
}

void TzeFTPClientThread::SetLocalFileTime(const std::string& path, platform::DateTime time) {
  NoteOwnLocalChange(path);
  const std::time_t t = time.ToTimeT();
  struct timespec times[2];
  times[0].tv_sec = t;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  const platform::LocalFd file(platform::OpenLocal(path, O_RDONLY | O_NONBLOCK));
  if (!file || futimens(file.get(), times) != 0) return;
  if (profile->detailed_log) WriteLog(log_date_time, " Change local file timestamp to " + runner::DateTimeText(time));
}

void TzeFTPClientThread::CleanUpUploadedSources(RuleRun& run) {
  const int32_t ts = log_date_time;
  if (run.rule_mode != profiles::rmUpload && run.rule_mode != profiles::rmSynchronize) return;
  // A synchronisation keeps both copies, whatever the rule's flag says (it may come from the rule's
  // time as an upload, or from an imported profile): deleting the local copy of a file it sent would
  // be the next run's reason to delete the server's copy of a mirror from the local side.
  const bool deleteSources =
      run.rule_mode == profiles::rmUpload && run.del_after_upload && !run.no_compare_before_delete_source;
  const bool keepTimes = run.compare_by_time && profile->use_smart_compare;
  if (!run.del_after_upload && !run.compare_by_time) return;

  // Only the files this run uploaded successfully; each checked against a fresh listing.
  struct Uploaded {
    const tTransferQueueItem* entry = nullptr;
    bool listed = false;  // the fresh listing has it, with this size and time
    int64_t remote_size = -1;
    platform::DateTime remote_time;
  };
  std::vector<Uploaded> uploaded;
  std::map<std::string, std::vector<size_t>> folders;  // remote folder: its files in `uploaded`
  for (size_t i = 0; i < run.queue.size(); ++i) {
    const tTransferQueueItem& item = run.queue[i];
    if (item.TransferMode != 1 || !item.Transferred) continue;
    folders[std::string(item.RemoteFolder())].push_back(uploaded.size());
    uploaded.push_back(Uploaded{.entry = &item, .listed = false, .remote_size = -1, .remote_time = {}});
  }
  for (const auto& [folder, files] : folders) {
    if (abort_requested || !ListRemoteFolder(folder) || last_listing_result != 1) continue;
    // The first file entry of each name (one look-up per uploaded file, not a walk of the listing).
    std::unordered_map<std::string, int32_t> listed;
    for (int32_t i = 0; i < transport->GetListingCount(); ++i) {
      if (!transport->ListingItemIsDir(i)) listed.emplace(transport->ListingItemName(i), i);
    }
    for (const size_t file : files) {
      Uploaded& u = uploaded[file];
      const auto found = listed.find(std::string(u.entry->RemoteName()));
      if (found == listed.end()) continue;
      u.remote_size = transport->ListingItemSize(found->second);
      u.remote_time = platform::DateTime(transport->ListingItemTime(found->second));
      u.listed = true;
    }
  }

  if (deleteSources) {
    for (const Uploaded& u : uploaded) {
      if (u.entry->DestinationCaseTwin) {
        WriteLog(ts, " [Error] Source file not deleted: another file's name differs only in letter case.");
        continue;
      }
      // A source changed since its upload is not the file the server holds, whatever its size.
      if (!UploadedSourceUnchanged(run.queue, *u.entry)) continue;
      // Deleted only when the fresh listing shows the uploaded copy with the source's size.
      const std::string source = u.entry->LocalPath();
      if (u.listed && SizesAgree(source, GetLocalFileSize(source), u.remote_size)) {
        if (profile->detailed_log)
          WriteLog(ts, " Source and destination file sizes is identical. Deleting source file...");
        NoteOwnLocalChange(source);
        platform::UnlinkLocal(source);
      } else {
        WriteLog(ts, " [Error] Unable to delete source file! Source and destination file sizes is different.");
      }
    }
  }
  if (keepTimes) {
    for (const Uploaded& u : uploaded) {
      // Only a copy the fresh listing found has a known time; an unlisted entry still holds
      // what the server's old copy had.
      if (!u.listed) continue;
      // A source changed since its upload keeps its own time: the server's would hide the change.
      const std::string source = u.entry->LocalPath();
      if (runner::LocalIdentityOf(source) != run.queue.UploadedSource(*u.entry)) continue;
      if (SizesAgree(source, u.entry->LocalSize, u.remote_size)) {
        SetLocalFileTime(source, u.remote_time);
      } else {
        WriteLog(ts, " [Error] Unable preserve timestamp! Source and destination file sizes is different.");
        WriteLog(ts, " [Error] LS: " + source + ", " + std::to_string(u.entry->LocalSize));
        WriteLog(ts, " [Error] RS: " + u.entry->RemotePath() + ", " + std::to_string(u.remote_size));
      }
    }
  }
}

void TzeFTPClientThread::RemoveEmptySourceFolders(RuleRun& run) {
  const int32_t ts = log_date_time;
  while (run.source_folder_list && !run.source_folder_list->empty()) {
    const std::string folder = run.source_folder_list->front();
    run.source_folder_list->pop_front();
    if (run.rule_mode == profiles::rmUpload) {
      WriteLog(ts, " Delete empty source subfolder: " + folder);
      // rmdir removes only an empty folder.
      if (platform::RemoveLocalFolder(folder) != 0) WriteLog(ts, " [Error] Unable delete folder - folder not empty!");
    } else if (run.rule_mode == profiles::rmDownload) {
      WriteLog(ts, " Delete empty source subfolder: " + folder);
      transport->RemoveDir(folder);
    }
  }
  run.source_folder_list.reset();
}

void TzeFTPClientThread::FinishRuleQueue(RuleRun& run) {
  const int32_t ts = log_date_time;
  if (ShowsQueueProgress()) ResetProgress();
  const profiles::CustomFtpRule empty_rule;
  const profiles::CustomFtpRule& rule = run.rule ? *run.rule : empty_rule;

  // 1. Source clean-up, only after a run of this rule that was not broken off, and never on the
  // strength of a queue built from a failed listing.
  if (run.files_processed > 0 && !abort_requested && !run.listing_failed) {
    CleanUpUploadedSources(run);
    RemoveEmptySourceFolders(run);
  }
  run.source_folder_list.reset();

  const std::string undecided = UndecidedFilesLine(run);
  if (!undecided.empty()) WriteLog(ts, undecided);
  // 2. and 3. The rule's summary record and line.
  if (run.files_processed > 0 && !abort_requested)
    SendRuleSummary(task_index, rule.rule_number, run.files_processed, run.files_succeeded);
  const std::string line =
      " The Task #" + std::to_string(rule.rule_number) + " is done. Processed " + std::to_string(run.files_processed) +
      " file(s) Failed: " + std::to_string(run.files_failed) +
      " file(s), Success: " + std::to_string(run.files_succeeded) + " file(s)." +
      (run.undecided_files > 0 ? " Undecided: " + std::to_string(run.undecided_files) + " file(s)." : std::string());
  WriteLog(ts, line);
  run_summary += line + "\n" + (undecided.empty() ? "" : undecided + "\n");

  // 4. Variables: the run's dates, no file values.
  ResetVariables();
  SetDateVariables(run_started_at);
  // The mail of a rule that asks to hear of a missing or unavailable source.
  SendSourceAlertMail(run, rule, rule.local_host_files, run.remote_path);

  if (run.files_processed <= 0) return;
  // 5. After-all-files actions.
  if (run.run_after_complete && run.run_after_complete_param3) {
    RunProgramAction(" After all files transfered action. Checking parameters...", run.run_after_complete_param,
                     run.run_after_complete_param2, runner::ActionText::AfterAllProgram, true);
  }
  if (run.run_ftp_script_after_complete && run.run_ftp_script_after_complete_param1 && !abort_requested) {
    RunCommandListAction(" After all files transfered action. Checking parameters...", rule.ftp_script_text,
                         runner::ActionText::AfterAllCommands, " Starting after all files transfered action.",
                         " After all files transfered action done.");
  }
  // 6. The summary mail.
  if (rule.is_send_email_new == profiles::emAfterAll && !abort_requested) SendRuleSummaryMail(run, rule);
}

std::string TzeFTPClientThread::UndecidedFilesLine(const RuleRun& run) {
  if (run.undecided_files == 0) return "";
  std::string line = " [Info] " + std::to_string(run.undecided_files) +
                     " file(s) skipped: the server's times for them cannot tell which copy is newer. They are not "
                     "synchronised.";
  if (run.undecided_by_zone > 0) {
    line += " For the " + std::to_string(run.undecided_by_zone) +
            " with a time of day in a zone the server does not tell, name the server's time zone in the task "
            "profile (Server timezone offset).";
  }
  if (run.undecided_by_hour > 0) {
    line += " For the " + std::to_string(run.undecided_by_hour) +
            " whose copies lie within the hour by which the server's clock may be off for them (daylight saving), "
            "let the server give its times in UTC (vsftpd: use_localtime=NO; proftpd: TimesGMT on), or choose MLSD "
            "as the LIST command where the server offers it.";
  }
  if (run.undecided_by_day > 0) {
    line += " For the " + std::to_string(run.undecided_by_day) +
            " listed by day only, let the server answer MDTM, or choose MLSD as the LIST command where the server "
            "offers it.";
  }
  return line;
}

void TzeFTPClientThread::SendRuleSummaryMail(const RuleRun& run, const profiles::CustomFtpRule& rule) {
  const int32_t ts = log_date_time;
  const bool detailed = profile->detailed_log;
  mail_to = rule.send_to_address;
  mail_subject = rule.send_to_subject;
  mail_body = rule.send_to_message_body;
  mail_attachment = rule.send_to_attached_file;
  variable_values.Set("task_number", std::to_string(rule.rule_number));
  WriteLog(ts, " Send email action. Checking parameters...");
  if (detailed) WriteLog(ts, " Checking subject...");
  PrepareActionText(mail_subject, runner::ActionText::SummaryMailSubject);
  if (detailed) WriteLog(ts, " Checking message...");
  PrepareActionText(mail_body, runner::ActionText::SummaryMailBody);
  {
    // The profile's own protocol names the address of the listed transfers.
    const std::string address =
        MailScheme(profile->protocol_type) + profile->server_ip + ":" + std::to_string(profile->server_port);
    InsertTransferList(mail_body, run.queue, address);
    InsertFileNameList(mail_body, run.queue);
  }
  // Files the run could not synchronise are told whatever the body holds, with how to settle them.
  const std::string undecided = UndecidedFilesLine(run);
  if (!undecided.empty()) mail_body += "\r\n\r\n" + undecided.substr(1) + "\r\n";
  if (detailed) WriteLog(ts, " Checking attach...");
  const std::string copy = PrepareMailAttachment(runner::ActionText::SummaryMailAttachment);
  if (LoadSmtpSettings()) SendNotificationMail(0);
  RemoveMailCopy(copy);
}
