// The notification mail against a real SMTP server (aiosmtpd on loopback): STARTTLS, implicit TLS,
// authentication, refusals, and the message as the server received it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/runner/NotificationMail.h"
#include "net/MimeMessage.h"
#include "tests/support/MailServers.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::SmtpServer;

struct Sent {
  std::vector<std::string> log;
  std::string Text() const {
    std::string t;
    for (const std::string& l : log) t += l + "\n";
    return t;
  }
  bool Has(const std::string& line) const {
    for (const std::string& l : log)
      if (l == line) return true;
    return false;
  }
};

runner::SmtpSettings Account(const SmtpServer& server, int port) {
  runner::SmtpSettings s;
  s.smtp_server = "localhost:" + std::to_string(port);
  s.smtp_server_port = 25;
  s.smtp_user = server.user();
  s.smtp_password = server.password();
  s.smtp_account = "robot@example.com";
  s.smtp_detailed_log = true;  // as settings.xml without these elements gives them
  s.sasl_disable_all = true;
  return s;
}

runner::MailNetOptions Trusting(const SmtpServer& server) {
  runner::MailNetOptions o;
  o.ca_file = server.caCert().string();
  o.timeouts = {5000, 10000};
  return o;
}

Sent Send(const runner::SmtpSettings& s, runner::MailContent mail, const runner::MailNetOptions& options) {
  Sent sent;
  runner::SendMail(
      s, mail, [&sent](const std::string& line) { sent.log.push_back(line); }, options);
  return sent;
}

// The decoded bytes of the MIME part whose headers contain `marker`.
std::string PartBody(const std::string& message, const std::string& marker) {
  const std::size_t at = message.find(marker);
  if (at == std::string::npos) return "<no part>";
  const std::size_t start = message.find("\r\n\r\n", at) + 4;
  const std::size_t end = message.find("\r\n--", start);
  std::string bytes;
  if (!net::Base64Decode(message.substr(start, end - start), bytes)) return message.substr(start, end - start);
  return bytes;
}

// STARTTLS is used when offered even with TLS off in the settings; the server gets exactly the
// headers, body and attachment bytes; no password or AUTH payload reaches the log.
TEST(NotificationMail, StartTlsAuthAndMessageAsReceived) {
  auto server = SmtpServer::Start();
  testsupport::TempDir dir;
  std::string attachment;
  for (int i = 0; i < 5000; ++i) attachment += static_cast<char>((i * 31) & 0xFF);
  const std::filesystem::path file = dir / "report.bin";
  testsupport::WriteFile(file, attachment);

  runner::MailContent mail{"Ops <ops@example.com>, dev@example.org; nobody", "  Größe\r\nBcc: x@example.com  ",
                           "Line 1\nZeile 2 äöü", file.string()};
  const Sent sent = Send(Account(*server, server->port()), mail, Trusting(*server));
  ASSERT_TRUE(sent.Has(" Message successfully sent. ")) << sent.Text();

  const std::vector<testsupport::ReceivedMail> got = server->WaitForMessages(1);
  ASSERT_EQ(got.size(), 1u);
  const testsupport::ReceivedMail& m = got[0];
  EXPECT_TRUE(m.tls);
  EXPECT_EQ(m.authUser, server->user());
  EXPECT_EQ(m.mailFrom, "robot@example.com");
  EXPECT_EQ(m.rcptTo, (std::vector<std::string>{"ops@example.com", "dev@example.org"}));
  EXPECT_NE(m.content.find("\r\nSubject: =?UTF-8?B?"), std::string::npos);
  EXPECT_EQ(m.content.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(m.content.find("From: <robot@example.com>"), std::string::npos);
  EXPECT_EQ(PartBody(m.content, "text/plain"), "Line 1\r\nZeile 2 äöü");
  EXPECT_NE(m.content.find("filename=\"report.bin\""), std::string::npos);
  EXPECT_EQ(PartBody(m.content, "application/octet-stream"), attachment);

  const std::string log = sent.Text();
  EXPECT_NE(log.find(" [SMTP] => STARTTLS"), std::string::npos);
  EXPECT_NE(log.find(" [SMTP] => AUTH PLAIN *hidden*"), std::string::npos);
  EXPECT_EQ(log.find(server->password()), std::string::npos);
  EXPECT_EQ(log.find(net::Base64Encode(std::string(1, '\0') + server->user() + '\0' + server->password())),
            std::string::npos);
  const std::string where = "localhost:" + std::to_string(server->port());
  const std::vector<std::string> expectedOrder = {" Connecting to " + where, " Connected to " + where,
                                                  " Start sending message... ", " Message successfully sent. "};
  std::size_t pos = 0;
  for (const std::string& line : expectedOrder) {
    pos = log.find(line, pos);
    EXPECT_NE(pos, std::string::npos) << line;
  }
}

// Implicit TLS (SMTPS) with the detailed log off: only the step lines appear.
TEST(NotificationMail, ImplicitTlsQuietLog) {
  testsupport::SmtpOptions options;
  options.implicitTlsPort = true;
  auto server = SmtpServer::Start(options);
  runner::SmtpSettings s = Account(*server, server->smtpsPort());
  s.smtp_ssl = true;
  s.smtp_ssl_type = 0;
  s.smtp_detailed_log = 0;
  const Sent sent = Send(s, {"to@example.com", "Done", "ok", ""}, Trusting(*server));
  ASSERT_TRUE(sent.Has(" Message successfully sent. ")) << sent.Text();
  const std::string where = "localhost:" + std::to_string(server->smtpsPort());
  EXPECT_EQ(sent.log,
            (std::vector<std::string>{" ", " Connecting to " + where, " ", " Connected to " + where, " ", " ",
                                      " Start sending message... ", " ", " ", " Message successfully sent. "}));
  const auto got = server->WaitForMessages(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].tls);
}

// With SASL switched on, a server that offers NTLM is answered with an NTLM exchange: the
// server checks the answer against the password, and neither the password nor the messages of
// the exchange reach the log. A wrong password is refused.
TEST(NotificationMail, NtlmLogin) {
  testsupport::SmtpOptions options;
  options.offerNtlm = true;
  auto server = SmtpServer::Start(options);
  for (const std::string password : {std::string("right"), std::string("wrong-password")}) {
    SCOPED_TRACE(password);
    runner::SmtpSettings s = Account(*server, server->port());
    s.sasl_disable_all = 0;
    if (password != "right") s.smtp_password = password;
    const size_t before = server->Messages().size();
    const Sent sent = Send(s, {"to@example.com", "x", "y", ""}, Trusting(*server));
    const std::string log = sent.Text();
    EXPECT_NE(log.find(" [SMTP] => AUTH NTLM *hidden*"), std::string::npos) << log;
    EXPECT_EQ(log.find(" [SMTP] => AUTH PLAIN"), std::string::npos) << log;
    EXPECT_EQ(log.find(s.smtp_password), std::string::npos) << log;
    EXPECT_EQ(log.find("TlRMTVNTUA"), std::string::npos) << log;  // "NTLMSSP" in base64
    if (password == "right") {
      ASSERT_TRUE(sent.Has(" Message successfully sent. ")) << log << server->LogText();
      const std::vector<testsupport::ReceivedMail> got = server->WaitForMessages(before + 1);
      ASSERT_EQ(got.size(), before + 1);
      EXPECT_EQ(got.back().authUser, server->user());
    } else {
      EXPECT_NE(log.find("  [Error] SMTP: Connection failed. "), std::string::npos) << log;
      EXPECT_EQ(server->Messages().size(), before);
    }
  }
}

// Refusals: a wrong password, a certificate for another host, a server that offers no encryption,
// a missing attachment. Each ends with the failure lines and no mail at the server.
TEST(NotificationMail, Refusals) {
  {
    auto server = SmtpServer::Start();
    runner::SmtpSettings s = Account(*server, server->port());
    s.smtp_password = "wrong-password";
    const Sent sent = Send(s, {"to@example.com", "x", "y", ""}, Trusting(*server));
    const std::string log = sent.Text();
    EXPECT_NE(log.find("  [Error] SMTP: Connection failed. "), std::string::npos) << log;
    EXPECT_NE(log.find("535"), std::string::npos) << log;
    EXPECT_TRUE(sent.Has("  ExtensionAuthPlainSupported=1")) << log;
    EXPECT_TRUE(sent.Has("  ExtensionAuthLoginSupported=1")) << log;
    EXPECT_TRUE(sent.Has("  [Error] If you get 535 Authentication failed error - disable SASL in SMTP settings"));
    EXPECT_EQ(log.find("wrong-password"), std::string::npos);
    EXPECT_TRUE(server->Messages().empty());
  }
  {
    testsupport::SmtpOptions options;
    options.cert = testsupport::ServerCert::WrongHost;
    auto server = SmtpServer::Start(options);
    const Sent sent = Send(Account(*server, server->port()), {"to@example.com", "x", "y", ""}, Trusting(*server));
    EXPECT_NE(
        sent.Text().find("  [Error] SMTP: Connection failed. Server certificate refused (depth 0: hostname mismatch)"),
        std::string::npos)
        << sent.Text();
    EXPECT_EQ(sent.Text().find(" [SMTP] => AUTH"), std::string::npos) << sent.Text();
    EXPECT_TRUE(server->Messages().empty());
  }
  {
    testsupport::SmtpOptions options;
    options.offerTls = false;  // offers AUTH PLAIN LOGIN on a plain connection
    auto server = SmtpServer::Start(options);
    const Sent sent = Send(Account(*server, server->port()), {"to@example.com", "x", "y", ""}, Trusting(*server));
    const std::string log = sent.Text();
    EXPECT_NE(log.find("  [Error] SMTP: Connection failed. The connection is not encrypted"), std::string::npos) << log;
    EXPECT_EQ(log.find(" [SMTP] => AUTH"), std::string::npos) << log;
    EXPECT_TRUE(server->Messages().empty());
  }
  {
    auto server = SmtpServer::Start();
    const Sent sent = Send(Account(*server, server->port()), {"to@example.com", "x", "y", "/nonexistent/file.txt"},
                           Trusting(*server));
    EXPECT_NE(sent.Text().find("  [Error] SMTP: Connection failed. Unable to read file /nonexistent/file.txt"),
              std::string::npos)
        << sent.Text();
    EXPECT_TRUE(server->Messages().empty());
  }
}

// A port outside 1 to 65535 is refused with an error line; it never wraps onto a port that a
// server listens on. The SMTP port ends the attempt, the POP3 port only the POP3 log-in.
TEST(NotificationMail, PortsOutOfRangeAreRefused) {
  auto smtp = SmtpServer::Start();
  auto pop = testsupport::Pop3Server::Start();
  const int smtpPort = 65536 + smtp->port();
  const int popPort = 65536 + pop->port();

  runner::SmtpSettings s = Account(*smtp, smtp->port());
  s.smtp_server = "localhost";
  s.smtp_server_port = smtpPort;
  Sent sent = Send(s, {"to@example.com", "x", "y", ""}, Trusting(*smtp));
  EXPECT_EQ(sent.log, (std::vector<std::string>{"  [Error] SMTP: Connection failed. Bad port number " +
                                                std::to_string(smtpPort)}));
  EXPECT_TRUE(smtp->Messages().empty());

  s = Account(*smtp, smtp->port());
  s.smtp_pop_beforesmtp = true;
  s.pop_server = "localhost";
  s.smtp_pop_port = popPort;
  sent = Send(s, {"to@example.com", "x", "y", ""}, Trusting(*smtp));
  ASSERT_GE(sent.log.size(), 3u) << sent.Text();
  EXPECT_EQ(sent.log[1], " Connecting to POP3 server: localhost:" + std::to_string(popPort));
  EXPECT_EQ(sent.log[2],
            " [Error] POP3 before SMTP authentication failed! Bad POP3 port number " + std::to_string(popPort));
  EXPECT_TRUE(sent.Has(" Message successfully sent. ")) << sent.Text();
}

// POP3 before SMTP: STLS, log-in and the mailbox statistics, then the SMTP attempt in any case;
// the POP3 password never reaches the log.
TEST(NotificationMail, PopBeforeSmtp) {
  auto pop = testsupport::Pop3Server::Start();
  pop->AddMessage("From: a@example.com\r\nSubject: one\r\n\r\nbody one\r\n");
  pop->AddMessage("From: a@example.com\r\nSubject: two\r\n\r\nbody two, a little longer\r\n");
  auto smtp = SmtpServer::Start();
  runner::SmtpSettings s = Account(*smtp, smtp->port());
  s.smtp_pop_beforesmtp = true;
  s.pop_server = "localhost:" + std::to_string(pop->port());  // the port after the colon wins
  s.smtp_pop_port = 1;
  s.smtp_user = pop->user();
  s.smtp_password = pop->password();
  const Sent sent = Send(s, {"to@example.com", "x", "y", ""}, Trusting(*smtp));
  const std::string log = sent.Text();
  ASSERT_GE(sent.log.size(), 4u) << log;
  EXPECT_EQ(sent.log[0], " POP3 before SMTP authentication...");
  EXPECT_EQ(sent.log[1], " Connecting to POP3 server: localhost:" + std::to_string(pop->port()));
  EXPECT_EQ(sent.log[2], " POP3 server reply: You have 2 messages in inbox.") << log;
  EXPECT_NE(sent.log[3].find(" POP3 server reply: Total messages size is "), std::string::npos);
  EXPECT_NE(log.find(" Connecting to localhost:" + std::to_string(smtp->port())), std::string::npos);
  EXPECT_EQ(log.find(pop->password()), std::string::npos);

  s.smtp_password = "wrong";
  const Sent refused = Send(s, {"to@example.com", "x", "y", ""}, Trusting(*smtp));
  ASSERT_GE(refused.log.size(), 3u);
  EXPECT_EQ(refused.log[2].rfind(" [Error] POP3 before SMTP authentication failed! ", 0), 0u) << refused.Text();
  EXPECT_NE(refused.Text().find(" Connecting to localhost:"), std::string::npos);
}

}  // namespace
