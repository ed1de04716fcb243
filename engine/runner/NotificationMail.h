#pragma once
// The SMTP account of settings.xml and the sender of the workers' notification mails: optional
// POP3 before SMTP, SMTP over TLS (implicit or STARTTLS) with verified certificates, a UTF-8 MIME
// message with an optional attachment, and every step and failure written as task-log lines.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/settings/TuneSettings.h"
#include "net/AbortSignal.h"
#include "net/Socket.h"

namespace runner {

// The SMTP account of the tune section of settings.xml (element names as field names).
struct SmtpSettings {
  std::string smtp_server;  // a host, optionally ":" and a port
  int32_t smtp_server_port = 25;
  std::string pop_server;  // a host, optionally ":" and a port
  std::string smtp_user;
  std::string smtp_password;  // secret: never logged
  std::string smtp_account;   // the sender address
  bool smtp_ssl = false;
  int32_t smtp_ssl_type = 0;  // 0 implicit TLS, other values STARTTLS
  bool smtp_pop_beforesmtp = false;
  int32_t smtp_pop_port = 110;
  int32_t smtp_detailed_log = 1;  // log the SMTP dialogue
  int32_t sasl_disable_all = 1;   // leave out the challenge mechanisms (CRAM-MD5, DIGEST-MD5, NTLM)
  std::string smtp_mailer;
};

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

// One mail: recipients (free text searched for addresses), subject, body, attachment path.
struct MailContent {
  std::string recipients;
  std::string subject;
  std::string body;
  std::string attachment;  // empty: none
};

// Network options of the mail clients; tests point `ca_file` at their own CA.
struct MailNetOptions {
  net::Timeouts timeouts{30000, 60000};
  std::string ca_file;                // extra trust anchors next to the system store
  net::AbortSignal* abort = nullptr;  // raised from another thread: the mail ends at once
};

using MailLog = std::function<void(const std::string& line)>;

// The sender address: smtp_account trimmed; when it is empty, smtp_user if that is an address,
// else smtp_user + "@" + the SMTP host; an account without "@" or without a local part becomes
// smtp_user + "@" + the SMTP host.
std::string MailSender(const SmtpSettings& settings, const std::string& smtpHost);

// Sends one mail and writes its progress and failures to `log`; never throws. The subject is
// trimmed in `mail` itself. The attachment file is read whole before the dialogue and is closed
// when this returns.
void SendMail(const SmtpSettings& settings, MailContent& mail, const MailLog& log, const MailNetOptions& options = {});

}  // namespace runner
