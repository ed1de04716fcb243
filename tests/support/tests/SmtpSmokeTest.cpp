// aiosmtpd fixture driven by Python's smtplib: STARTTLS + AUTH on the submission port, AUTH over
// implicit TLS, and the messages read back with their envelopes.
#include <gtest/gtest.h>

#include "tests/support/MailServers.h"

namespace testsupport {
namespace {

// A Python script makes three sending attempts, and the test then compares what the server
// recorded. The first two must arrive, in order, and the third, made without STARTTLS, must raise
// an SMTP exception. The script prints only if that third message gets through, so empty output is
// part of the check.
TEST(SmtpSmoke, SmtplibSendsOverStartTlsAndImplicitTls) {
  SmtpOptions options;
  options.implicitTlsPort = true;
  options.requireStartTls = true;
  auto smtp = SmtpServer::Start(options);
  std::string script = R"(
import smtplib, ssl, sys
port, smtps, user, password, ca = sys.argv[1:]
ctx = ssl.create_default_context(cafile=ca)
msg = 'Subject: smoke\r\n\r\nline one\r\n.dot line\r\n'
with smtplib.SMTP('127.0.0.1', int(port), timeout=10) as s:
    s.starttls(context=ctx)
    s.login(user, password)
    s.sendmail('from@example.org', ['a@example.org', 'b@example.org'], msg)
with smtplib.SMTP_SSL('127.0.0.1', int(smtps), context=ctx, timeout=10) as s:
    s.login(user, password)
    s.sendmail('second@example.org', ['c@example.org'], msg)
try:
    with smtplib.SMTP('127.0.0.1', int(port), timeout=10) as s:
        s.sendmail('plain@example.org', ['d@example.org'], msg)
    print('sent without STARTTLS')
except smtplib.SMTPException:
    pass
)";
  // The order of these arguments must match the unpacking of sys.argv[1:] in the script: port,
  // smtps, user, password, ca.
  auto r = RunCommand({"/usr/bin/python3", "-c", script, std::to_string(smtp->port()),
                       std::to_string(smtp->smtpsPort()), smtp->user(), smtp->password(), smtp->caCert().string()});
  ASSERT_EQ(r.exitCode, 0) << r.output << smtp->LogText();
  EXPECT_EQ(r.output, "");
  auto mails = smtp->WaitForMessages(2);
  // Stops the test here on a different count, because the lines below index the vector. The first
  // message has two recipients but counts once, so two sends give two entries.
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].mailFrom, "from@example.org");
  EXPECT_EQ(mails[0].rcptTo, (std::vector<std::string>{"a@example.org", "b@example.org"}));
  EXPECT_EQ(mails[0].authUser, smtp->user());
  EXPECT_TRUE(mails[0].tls);
  // SMTP doubles a dot at the start of a line in transit. Getting ".dot line" back with a single
  // dot shows that the server removed the added one.
  EXPECT_EQ(mails[0].content, "Subject: smoke\r\n\r\nline one\r\n.dot line\r\n");
  EXPECT_EQ(mails[1].mailFrom, "second@example.org");
  EXPECT_TRUE(mails[1].tls);
  EXPECT_EQ(mails[1].authUser, smtp->user());
}

}  // namespace
}  // namespace testsupport
