#include "engine/runner/NotificationMail.h"

#include <exception>
#include <filesystem>
#include <limits>
#include <memory>

#include "engine/settings/SettingsFile.h"
#include "engine/settings/TuneSettings.h"
#include "net/MimeMessage.h"
#include "net/NetError.h"
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "platform/AtomicFile.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace runner {
namespace {

using platform::Trim;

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
  s.smtp_detailed_log = present("smtp_detailed_log") ? tune.Int("smtp_detailed_log") : 1;
  s.sasl_disable_all = present("sasl_disable_all") ? tune.Int("sasl_disable_all") : 1;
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

namespace {

void PopBeforeSmtp(const SmtpSettings& s, const MailNetOptions& options, const MailLog& log) {
  log(" POP3 before SMTP authentication...");
  try {
    net::Pop3Config config;
    uint16_t port = static_cast<uint16_t>(s.smtp_pop_port);
    if (!net::SplitHostPort(s.pop_server, config.host, port)) {
      throw net::NetError(net::NetErrorKind::Local, "Bad port number in the POP3 server setting");
    }
    config.port = port;
    config.user = s.smtp_user;
    config.password = s.smtp_password;
    config.timeouts = options.timeouts;
    config.tls_config.ca_file = options.ca_file;
    config.abort = options.abort;
    log(" Connecting to POP3 server: " + config.host + ":" + std::to_string(config.port));
    net::Pop3Client pop(config);
    pop.Open();
    pop.Login();
    if (pop.connected()) {
      long long count = 0;
      long long size = 0;
      pop.Stat(count, size);
      log(" POP3 server reply: You have " + std::to_string(count) + " messages in inbox.");
      log(" POP3 server reply: Total messages size is " + std::to_string(size) + " bytes.");
      pop.Close();
    } else {
      log(" [Error] POP3 before SMTP authentication failed!");
    }
  } catch (const std::exception& e) {
    log(" [Error] POP3 before SMTP authentication failed! " + std::string(e.what()));
  }
}

}  // namespace

std::string MailSender(const SmtpSettings& s, const std::string& smtpHost) {
  std::string sender = Trim(s.smtp_account);
  const std::string fromUser = s.smtp_user.find('@') != std::string::npos ? s.smtp_user : s.smtp_user + "@" + smtpHost;
  if (sender.empty()) return fromUser;
  const std::size_t at = sender.find('@');
  if (at == std::string::npos || Trim(sender.substr(0, at)).empty()) return s.smtp_user + "@" + smtpHost;
  return sender;
}

namespace {

std::string ReadAttachment(const std::string& path) {
  std::string error;
  // A file the profile names: a link is followed, but a FIFO or device is never waited on.
  std::optional<std::string> bytes =
      platform::ReadWholeFile(path, &error, std::numeric_limits<std::size_t>::max(), platform::LinkRule::kFollow);
  if (!bytes) throw net::NetError(net::NetErrorKind::Local, "Unable to read file " + path + ": " + error);
  return std::move(*bytes);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void SendMail(const SmtpSettings& s, MailContent& mail, const MailLog& log, const MailNetOptions& options) {
  // Client set-up: "host" or "host:port" (the written port wins over smtp_server_port).
  net::SmtpConfig config;
  uint16_t port = static_cast<uint16_t>(s.smtp_server_port);
  if (!net::SplitHostPort(s.smtp_server, config.host, port)) {
    log("  [Error] SMTP: Connection failed. Bad port number in the SMTP server setting \"" + Trim(s.smtp_server) +
        "\"");
    return;
  }
  config.port = port;
  config.user = s.smtp_user;
  config.password = s.smtp_password;
  config.tls =
      !s.smtp_ssl ? net::SmtpTls::None : (s.smtp_ssl_type == 0 ? net::SmtpTls::Implicit : net::SmtpTls::Explicit);
  config.disable_challenge_mechanisms = s.sasl_disable_all != 0;
  config.timeouts = options.timeouts;
  config.tls_config.ca_file = options.ca_file;
  config.abort = options.abort;

  if (s.smtp_pop_beforesmtp) PopBeforeSmtp(s, options, log);

  const std::string sender = MailSender(s, config.host);
  mail.subject = Trim(mail.subject);
  const std::size_t at = sender.find('@');
  config.domain = at == std::string::npos ? std::string() : sender.substr(at + 1);

  net::SmtpClient client(config);
  if (s.smtp_detailed_log != 0) {
    client.on_sent = [&log](const std::string& line) { log(" [SMTP] => " + line); };
    client.on_received = [&log](const std::string& line) { log(" [SMTP] <= " + line); };
  }
  const std::string where = config.host + ":" + std::to_string(config.port);
  try {
    log(" ");
    log(" Connecting to " + where);
    log(" ");
    client.Open();
    log(" Connected to " + where);
    log(" ");
    if (s.sasl_disable_all == 0) {
      // Mechanisms the server offers that this client does not implement are never attempted.
      for (const std::string& m : client.sasl_mechanisms()) {
        if (m != "PLAIN" && m != "LOGIN" && m != "CRAM-MD5" && m != "DIGEST-MD5" && m != "NTLM")
          log(" [Info] SMTP: SASL mechanism " + m + " is not available");
      }
    }
    client.Login();
    log(" ");
    log(" Start sending message... ");
    log(" ");

    net::MimeMessage message;
    const std::vector<std::string> recipients = net::FindMailAddresses(mail.recipients);
    for (const std::string& to : recipients) message.AddTo(to);
    message.SetFrom(sender);
    message.SetSubject(mail.subject);
    message.SetBody(mail.body);
    if (!mail.attachment.empty()) message.AddAttachment(FileNameOf(mail.attachment), ReadAttachment(mail.attachment));

    client.Send(sender, recipients, message.Build());
    client.Close();
    log(" ");
    log(" Message successfully sent. ");
  } catch (const std::exception& e) {
    for (const std::string& line : net::SmtpFailureLines(client, e.what())) log(line);
  } catch (...) {
    log("  [Error] SMTP: Error! Unable to send message!");
  }
  try {
    client.Close();
  } catch (...) {
    log("  [Error] SMTP: Unable to SMTPClient->Close() !");
  }
}

}  // namespace runner
