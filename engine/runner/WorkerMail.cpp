// The worker's mail: the SMTP account and log switch of settings.xml, the attachment of a
// notification mail, and the sending itself.
#include <stdlib.h>

#include <filesystem>
#include <stop_token>

#include "engine/runner/NotificationMail.h"
#include "engine/runner/ThreadCBCB.h"

namespace {

// A copy of a file in a new private folder (0700, unpredictable name), named like the file with
// "_copy.txt" appended; returns the copy's path. When the folder cannot be made, the path names a
// file that does not exist, so the mail fails on it and says so (nothing outside our folder is ever
// removed afterwards).
std::string MakePrivateCopy(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string() + "_copy.txt";
  std::string folder = (std::filesystem::temp_directory_path() / "quillbeck-mail-XXXXXX").string();
  if (!mkdtemp(folder.data())) return folder + "/" + name;
  const std::string copy = folder + "/" + name;
  std::error_code ec;
  std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, ec);
  return copy;
}

}  // namespace

void TzeFTPClientThread::LoadLogSettings() {
  int32_t value = 0;
  const runner::SettingsRead read = runner::ReadLogDateTime(data_folder + "settings.xml", value);
  if (read == runner::SettingsRead::Failed) {
    WriteLog(log_date_time, runner::kLogSettingsErrorLine);
    return;
  }
  if (read == runner::SettingsRead::Loaded) log_date_time = value;
}

bool TzeFTPClientThread::ReadSmtpAccount() {
  const runner::SettingsRead read = runner::ReadSmtpSettings(data_folder + "settings.xml", smtp);
  CollectSecrets();
  if (read == runner::SettingsRead::Loaded) smtp_in_force_ = true;
  return read != runner::SettingsRead::Failed;
}

bool TzeFTPClientThread::LoadSmtpSettings() {
  // A file broken by hand keeps the account in force, as it keeps every other setting: the mail
  // that tells of a failed run goes out all the same. The file is left alone: it may be fine a
  // moment later, and rewriting it would lose the user's settings.
  if (ReadSmtpAccount() || smtp_in_force_) return true;
  WriteLog(log_date_time, runner::kSettingsErrorLine);
  return false;
}

void TzeFTPClientThread::SendNotificationMail(int32_t) {
  runner::MailContent mail{mail_to, mail_subject, mail_body, mail_attachment};
  // The end of the worker breaks off a mail in progress instead of waiting for its time-outs.
  net::AbortSignal abort;
  std::stop_callback onStop(stop_source_.get_token(), [&abort] { abort.Raise(); });
  runner::MailNetOptions options;
  options.abort = &abort;
  runner::SendMail(
      smtp, mail, [this](const std::string& line) { WriteLog(log_date_time, line); }, options);
  mail_subject = mail.subject;
}

void TzeFTPClientThread::RemoveMailCopy(const std::string& copy) {
  // Only a copy inside one of our private folders is ever removed.
  const std::filesystem::path folder = std::filesystem::path(copy).parent_path();
  if (copy.empty() || folder.filename().string().rfind("quillbeck-mail-", 0) != 0) return;
  std::error_code ec;
  std::filesystem::remove(copy, ec);
  std::filesystem::remove(folder, ec);
}

std::string TzeFTPClientThread::PrepareMailAttachment(runner::ActionText point) {
  if (mail_attachment.empty()) return {};
  const runner::GroupSets& sets = runner::GroupSetsFor(point);
  std::string path = mail_attachment;
  bool copy = false;
  // A refused variable leaves the text as written; its file is then normally not found.
  if (!ApplyVariables(path, sets.forbidden, false)) {
    copy = path.find("%log_file%") != std::string::npos;
    SetCounterVariables();
    // A file path takes the values unquoted (a log path with a blank is still found).
    variable_values.Replace(path, sets.allowed, runner::ValueForm::Raw);
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    WriteLog(log_date_time, " [Error] Unable to locate attached file " + path);
    mail_attachment.clear();
    return {};
  }
  // The live task log is never attached itself: it grows while the mail is sent.
  if (copy || path == LogFilePath()) {
    WriteHeldLogLines();  // the copy holds every line written so far
    mail_attachment = MakePrivateCopy(path);
    return mail_attachment;
  }
  mail_attachment = path;
  return {};
}
