#include "engine/runner/NotificationMail.h"

#include "engine/settings/SettingsFile.h"
#include "engine/settings/TuneSettings.h"
#include "platform/Text.h"

namespace runner {
namespace {

// Loads settings.xml and finds its tune section. A missing file is NotPresent; a file that cannot
// be read or parsed is Failed; a document that is not a settings file or has no tune is NotPresent.
SettingsRead LoadTune(const std::string& path, settings::SettingsDocument& document, settings::Section& tune) {
  document = settings::SettingsDocument::Load(path);
  if (document.status() == settings::LoadStatus::kUnreadable) return SettingsRead::Failed;
  tune = document.Find("tune");
  return tune ? SettingsRead::Loaded : SettingsRead::NotPresent;
}

}  // namespace

SettingsRead ReadSmtpSettings(const std::string& settingsPath, SmtpSettings& s) {
  settings::SettingsDocument doc;
  settings::Section tune;
  const SettingsRead read = LoadTune(settingsPath, doc, tune);
  if (read == SettingsRead::NotPresent) {  // no tune section: the worker's own defaults
    s.smtp_detailed_log = true;
    s.sasl_disable_all = true;
  }
  if (read != SettingsRead::Loaded) return read;
  // An element with a non-empty default takes the default only when the document has no element
  // of that name anywhere.
  auto present = [&](const char* name) { return doc.HasElement(name); };
  s.smtp_server = present("smtp_server") ? tune.Text("smtp_server") : kDefaultSmtpServer;
  s.smtp_server_port = present("smtp_server_port") ? tune.Int("smtp_server_port") : settings::kDefaultSmtpPort;
  s.pop_server = present("pop_server") ? tune.Text("pop_server") : kDefaultPopServer;
  s.smtp_user = tune.Text("smtp_user");
  s.smtp_password = tune.Text("smtp_password");
  s.smtp_account = present("smtp_account") ? tune.Text("smtp_account") : kDefaultSmtpAccount;
  s.smtp_ssl = tune.Flag("smtp_ssl");
  s.smtp_ssl_type = tune.Int("smtp_ssl_type");
  s.smtp_pop_beforesmtp = tune.Flag("smtp_pop_beforesmtp");
  s.smtp_pop_port = present("smtp_pop_port") ? tune.Int("smtp_pop_port") : settings::kDefaultPopPort;
  s.smtp_detailed_log = present("smtp_detailed_log") ? tune.Int("smtp_detailed_log") != 0 : true;
  s.sasl_disable_all = present("sasl_disable_all") ? tune.Int("sasl_disable_all") != 0 : true;
  s.smtp_mailer = kSmtpMailer;
  return SettingsRead::Loaded;
}

SettingsRead ReadLogDateTime(const std::string& settingsPath, int32_t& value) {
  settings::SettingsDocument doc;
  settings::Section tune;
  const SettingsRead read = LoadTune(settingsPath, doc, tune);
  if (read != SettingsRead::Loaded) return read;
  value = tune.Int("log_date_time");
  return SettingsRead::Loaded;
}

void SendMail(const SmtpSettings& s, MailContent& mail, const MailLog& log, const MailNetOptions& options) {
  // A notification takes a port written in pop_server and sends from the completed sender address.
  mail.subject = platform::Trim(mail.subject);
  net::MailRun run;
  run.message = &mail;
  run.log_unknown_sasl = true;
  run.pop_server = net::PopServerText::HostAndPort;
  run.sender = net::SenderAddress::Completed;
  net::RunMailSession(s, run, log, options);
}

}  // namespace runner
