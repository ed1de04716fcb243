/*
 * Tests a mail account by passing it to the ordinary mail session with no message attached and the
 * dialogue logged.
 */
#include "desktop/settings/SmtpTest.h"

namespace desktop {

void RunSmtpTest(const net::MailAccount& account, const SmtpTestLog& log, const net::MailNetOptions& options) {
  net::MailRun run;
  run.message = nullptr;  // log in and close only
  run.pop_server = net::PopServerText::HostOnly;
  run.sender = net::SenderAddress::AsTyped;
  run.always_log_dialogue = true;
  net::RunMailSession(account, run, log, options);
}

}  // namespace desktop
