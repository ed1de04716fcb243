#pragma once
// The mail account of settings.xml as the workers read it, and the sending of their notification
// mails through the one mail session of net/MailSession.h: every step and failure written as
// task-log lines.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/settings/TuneSettings.h"
#include "net/AbortSignal.h"
#include "net/MailSession.h"

namespace runner {

// The worker's SMTP account: the mail account, read from the tune section of settings.xml.
using SmtpSettings = net::MailAccount;

// Defaults used for elements missing from settings.xml.
inline constexpr const char* kDefaultSmtpServer = settings::kPlaceholderSmtpServer;
inline constexpr const char* kDefaultPopServer = settings::kPlaceholderPopServer;
inline constexpr const char* kDefaultSmtpAccount = settings::kPlaceholderSmtpAccount;
inline constexpr const char* kSmtpMailer = "Quillbeck buildin SMTP client";

enum class SettingsRead {
  Loaded,      // values read (the settings are changed)
  NotPresent,  // no file, or no settings/tune in it: values unchanged, nothing to report
  Failed,      // the file exists but could not be read or parsed: values unchanged
};

// Reads the SMTP account of `settingsPath` into `settings`.
SettingsRead ReadSmtpSettings(const std::string& settingsPath, SmtpSettings& settings);
// Reads the log time-stamp switch (0 when the element is missing) into `value`.
SettingsRead ReadLogDateTime(const std::string& settingsPath, int32_t& value);

// The task-log line for settings that could not be read.
inline constexpr const char* kSettingsErrorLine =
    " [Error] Unable to load SMTP settings! Looks like file corrupted or doesn't not exist";
// The task-log line when the log's time-stamp setting could not be read (a reload of the task
// reads it, whether or not any mail is sent).
inline constexpr const char* kLogSettingsErrorLine =
    " [Error] Unable to read the task log's time stamp setting (log_date_time) from settings.xml: the file "
    "cannot be read or is corrupted; the setting in force is kept";

using MailContent = net::MailContent;
using MailNetOptions = net::MailNetOptions;
using MailLog = net::MailLog;
using net::MailSender;

// Sends one mail and writes its progress and failures to `log`; never throws. The subject is
// trimmed in `mail` itself. The attachment file is read whole before the dialogue and is closed
// when this returns.
void SendMail(const SmtpSettings& settings, MailContent& mail, const MailLog& log, const MailNetOptions& options = {});

}  // namespace runner
