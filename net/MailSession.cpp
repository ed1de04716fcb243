/*
 * Runs one mail session from an account record: it turns the settings into an SMTP client
 * configuration, optionally logs in to a POP3 mailbox first, then connects, logs in and either
 * sends one message or just reports that the log-in worked. The caller gets no result value;
 * outcomes are told through the log callback. The helpers that build the message or read the
 * attachment throw, and the session function turns those exceptions into log lines. Settings must
 * be complete before the client is constructed from them.
 */
#include "net/MailSession.h"

#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "net/MimeMessage.h"
#include "net/NetError.h"
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "platform/AtomicFile.h"
#include "platform/Text.h"

namespace net {
namespace {

using platform::Trim;

// Takes the wide settings type so that the test comes before narrowing to uint16_t: 65561 is
// refused here, while the cast alone would turn it into 25.
bool IsPort(int32_t port) { return port >= 1 && port <= 65535; }

// Client set-up: "host" or "host:port" (a written port wins over smtp_server_port). False, with the
// failure logged, when no port can be used.
bool SetUpSmtp(const MailAccount& a, const MailNetOptions& options, const MailLog& log, SmtpConfig& config) {
  // Zero means that no port was written in the server text, so smtp_server_port applies.
  uint16_t written = 0;
  if (!SplitHostPort(a.smtp_server, config.host, written)) {
    log("  [Error] SMTP: Connection failed. Bad port number in the SMTP server setting \"" + Trim(a.smtp_server) +
        "\"");
    return false;
  }
  const int32_t port = written != 0 ? written : a.smtp_server_port;
  if (!IsPort(port)) {
    log("  [Error] SMTP: Connection failed. Bad port number " + std::to_string(port));
    return false;
  }
  config.port = static_cast<uint16_t>(port);
  config.user = a.smtp_user;
  config.password = a.smtp_password;
  // The flag decides first: with smtp_ssl false the result is None whatever smtp_ssl_type holds.
  config.tls = !a.smtp_ssl ? SmtpTls::None : (a.smtp_ssl_type == 0 ? SmtpTls::Implicit : SmtpTls::Explicit);
  config.disable_challenge_mechanisms = a.sasl_disable_all;
  config.timeouts = options.timeouts;
  config.tls_config.ca_file = options.ca_file;
  config.abort = options.abort;
  return true;
}

// The POP3 log-in and mailbox statistics; a failure is logged and the session goes on with SMTP.
void PopBeforeSmtp(const MailAccount& a, PopServerText text, const MailNetOptions& options, const MailLog& log) {
  log(" POP3 before SMTP authentication...");
  try {
    Pop3Config config;
    int32_t port = a.smtp_pop_port;
    if (text == PopServerText::HostAndPort) {
      uint16_t written = 0;
      // A throw here ends in this function's own catch, so a bad POP3 setting is logged like a
      // failed log-in and does not reach the SMTP part.
      if (!SplitHostPort(a.pop_server, config.host, written))
        throw NetError(NetErrorKind::Local, "Bad port number in the POP3 server setting");
      if (written != 0) port = written;
    } else {
      const std::string server = Trim(a.pop_server);
      // The text after the first colon is dropped, not read as a port: "mail:995" gives host
      // "mail" with the port still from smtp_pop_port.
      config.host = Trim(server.substr(0, server.find(':')));
    }
    log(" Connecting to POP3 server: " + config.host + ":" + std::to_string(port));
    if (!IsPort(port)) throw NetError(NetErrorKind::Local, "Bad POP3 port number " + std::to_string(port));
    config.port = static_cast<uint16_t>(port);
    config.user = a.smtp_user;
    config.password = a.smtp_password;
    config.timeouts = options.timeouts;
    config.tls_config.ca_file = options.ca_file;
    config.abort = options.abort;
    Pop3Client pop(config);
    pop.Open();
    pop.Login();
    // The else branch covers a log-in that returns without throwing but leaves no connection.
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

// Reads the whole file into memory with no size limit; a failure becomes a NetError that ends the
// session's sending step.
std::string ReadAttachment(const std::string& path) {
  std::string error;
  // A file the profile names: a link is followed, but a FIFO or device is never waited on.
  std::optional<std::string> bytes =
      platform::ReadWholeFile(path, &error, std::numeric_limits<std::size_t>::max(), platform::LinkRule::kFollow);
  if (!bytes) throw NetError(NetErrorKind::Local, "Unable to read file " + path + ": " + error);
  return std::move(*bytes);
}

// "/var/log/job.log" gives "job.log"; a path without a slash comes back whole, and one ending in a
// slash gives an empty name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The same address list fills the message's To entries and the recipients given to Send. The
// attachment is read before Send is called, so an unreadable file means that nothing is sent.
void SendMessage(SmtpClient& client, const std::string& sender, const MailContent& mail) {
  MimeMessage message;
  const std::vector<std::string> recipients = FindMailAddresses(mail.recipients);
  for (const std::string& to : recipients) message.AddTo(to);
  message.SetFrom(sender);
  message.SetSubject(mail.subject);
  message.SetBody(mail.body);
  if (!mail.attachment.empty()) message.AddAttachment(FileNameOf(mail.attachment), ReadAttachment(mail.attachment));
  client.Send(sender, recipients, message.Build());
}

}  // namespace

// An smtp_account with text before its "@" is used trimmed but otherwise as typed. With "bob" or
// "@x" there, user "ann" and host "mail", the result is "ann@mail". Only when the account is empty
// is a user name containing "@" taken as the whole address.
std::string MailSender(const MailAccount& a, const std::string& smtpHost) {
  std::string sender = Trim(a.smtp_account);
  const std::string fromUser = a.smtp_user.find('@') != std::string::npos ? a.smtp_user : a.smtp_user + "@" + smtpHost;
  if (sender.empty()) return fromUser;
  const std::size_t at = sender.find('@');
  if (at == std::string::npos || Trim(sender.substr(0, at)).empty()) return a.smtp_user + "@" + smtpHost;
  return sender;
}

void RunMailSession(const MailAccount& a, const MailRun& run, const MailLog& log, const MailNetOptions& options) {
  SmtpConfig config;
  // Leaving here means that the POP3 server is not contacted either.
  if (!SetUpSmtp(a, options, log, config)) return;

  if (a.smtp_pop_beforesmtp) PopBeforeSmtp(a, run.pop_server, options, log);

  const std::string sender = run.sender == SenderAddress::Completed ? MailSender(a, config.host) : Trim(a.smtp_account);
  const std::size_t at = sender.find('@');
  // The part after the first "@" is the domain. A completed sender contains one, so the fallback
  // matters only for the other modes: AsTyped passes the whole text, the rest an empty domain.
  config.domain =
      at != std::string::npos ? sender.substr(at + 1) : (run.sender == SenderAddress::AsTyped ? sender : "");

  SmtpClient client(config);
  // The client hides AUTH payloads and the server's challenges in what it hands over.
  if (run.always_log_dialogue || a.smtp_detailed_log) {
    // Capturing log by reference holds because the client is local and ends before the caller's
    // log does.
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
    if (run.log_unknown_sasl && !a.sasl_disable_all) {
      // Mechanisms the server offers that this client does not implement are never attempted.
      for (const std::string& m : client.sasl_mechanisms()) {
        if (m != "PLAIN" && m != "LOGIN" && m != "CRAM-MD5" && m != "DIGEST-MD5" && m != "NTLM")
          log(" [Info] SMTP: SASL mechanism " + m + " is not available");
      }
    }
    client.Login();
    if (run.message) {
      log(" ");
      log(" Start sending message... ");
      log(" ");
      SendMessage(client, sender, *run.message);
      // Closing comes before the success line, so an exception from Close is logged as a failure
      // instead.
      client.Close();
      log(" ");
      log(" Message successfully sent. ");
    } else {
      client.Close();
      log(" ");
      log(" OK ");
    }
  } catch (const std::exception& e) {
    for (const std::string& line : SmtpFailureLines(client, e.what())) log(line);
  } catch (...) {
    log("  [Error] SMTP: Error! Unable to send message!");
  }
  // Reached after success and failure alike, so Close must accept a client that was already closed
  // above.
  try {
    client.Close();
  } catch (...) {
    log("  [Error] SMTP: Unable to SMTPClient->Close() !");
  }
}

}  // namespace net
