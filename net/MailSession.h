#pragma once
// One e-mail account and the one way it is used, by the engine's notification mails and by the
// options dialog's account test alike: optional POP3 before SMTP, the SMTP connection over TLS
// (implicit or STARTTLS) with verified certificates, the log-in, and then either one UTF-8 MIME
// message with an optional attachment or, for the test, only a close. Every step and failure is
// handed to a log as lines; no password or AUTH payload ever is.
#include <cstdint>
#include <functional>
#include <string>

#include "net/MailAccount.h"
#include "net/Socket.h"

namespace net {

class AbortSignal;

// One mail: recipients (free text searched for addresses), subject, body, attachment path.
struct MailContent {
  std::string recipients;
  std::string subject;
  std::string body;
  std::string attachment;  // empty: none
};

// Network options of the mail clients; tests point `ca_file` at their own CA.
struct MailNetOptions {
  Timeouts timeouts{30000, 60000};
  std::string ca_file;           // extra trust anchors next to the system store
  AbortSignal* abort = nullptr;  // raised from another thread: the session ends at once
};

// How `pop_server` is read.
enum class PopServerText {
  HostAndPort,  // "host" or "host:port"; a written port wins over smtp_pop_port, a bad one is an error
  HostOnly,     // the text before the first ":" is the host; the port is always smtp_pop_port
};

// Where the sender, and with it the EHLO domain, comes from.
enum class SenderAddress {
  Completed,  // MailSender: the account's address, completed from the user name and the SMTP host
  AsTyped,    // smtp_account trimmed; the domain is the text after its "@", or all of it
};

// What one session does with the account: the differences between a notification mail and the
// account test.
struct MailRun {
  // The mail to send. Null: log in, close and log " OK ".
  const MailContent* message = nullptr;
  PopServerText pop_server = PopServerText::HostAndPort;
  SenderAddress sender = SenderAddress::Completed;
  bool always_log_dialogue = false;  // log the SMTP dialogue whatever smtp_detailed_log says
  bool log_unknown_sasl = false;     // name the SASL mechanisms offered that this client lacks
};

using MailLog = std::function<void(const std::string& line)>;

// The sender address: smtp_account trimmed; when it is empty, smtp_user if that is an address,
// else smtp_user + "@" + the SMTP host; an account without "@" or without a local part becomes
// smtp_user + "@" + the SMTP host.
std::string MailSender(const MailAccount& account, const std::string& smtpHost);

// Runs one session with `account` as `run` says and writes its progress and failures to `log`;
// never throws. An attachment is read whole before the dialogue and closed when this returns.
void RunMailSession(const MailAccount& account, const MailRun& run, const MailLog& log,
                    const MailNetOptions& options = {});

}  // namespace net
