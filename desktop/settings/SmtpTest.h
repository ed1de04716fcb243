#pragma once
// The e-mail account test of the options dialog, without windows: the account as it stands in the
// dialog goes through the same mail session as the engine's notification mails, up to the log-in
// and a close; no message is sent. The whole SMTP dialogue is shown; certificates are verified, a
// password only ever travels encrypted, and no credential or AUTH payload reaches the log.
#include <functional>
#include <string>

#include "net/MailSession.h"

namespace desktop {

using SmtpTestLog = std::function<void(const std::string& line)>;

// Runs the test and hands every line (steps, failures, the SMTP dialogue) to `log` in order. The
// POP3 server is read as a host only (its port is always smtp_pop_port), and the EHLO domain is
// the sender as typed after its "@" (all of it without one). Never throws; `options.abort`,
// raised from another thread, breaks it off at once.
void RunSmtpTest(const net::MailAccount& account, const SmtpTestLog& log, const net::MailNetOptions& options = {});

}  // namespace desktop
