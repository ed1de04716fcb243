// The e-mail account test against the suite's SMTP and POP3 servers on loopback, and its window.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include "desktop/settings/SmtpTest.h"
#include "desktop/settings/TSMTPLogForm.h"
#include "desktop/shell/testing/Child.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/MailServers.h"
#include "tests/support/Waiting.h"

namespace desktop {
namespace {

using testsupport::SmtpServer;

std::vector<std::string> TestLines(const net::MailAccount& s, const std::string& caFile) {
  std::vector<std::string> lines;
  net::MailNetOptions options;
  options.ca_file = caFile;
  RunSmtpTest(
      s, [&](const std::string& line) { lines.push_back(line); }, options);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

net::MailAccount Account(const SmtpServer& server) {
  net::MailAccount s;
  s.smtp_server = "127.0.0.1";
  s.smtp_server_port = server.port();
  s.smtp_account = "robot@example.net";
  s.smtp_user = server.user();
  s.smtp_password = server.password();
  return s;
}

// No credential reaches the log: neither the password nor the AUTH payloads that carry it.
void ExpectNoCredential(const std::string& log, const net::MailAccount& s) {
  EXPECT_EQ(log.find(s.smtp_password), std::string::npos) << log;
  EXPECT_EQ(log.find(Base64(s.smtp_password)), std::string::npos) << log;
  EXPECT_EQ(log.find(Base64(std::string(1, '\0') + s.smtp_user + '\0' + s.smtp_password)), std::string::npos) << log;
}

// A working account: the dialogue, then " OK "; "host:port" wins over the port field.
TEST(SmtpTest, WorkingAccountEndsWithOk) {
  auto server = SmtpServer::Start();
  for (const bool portInServer : {false, true}) {
    net::MailAccount s = Account(*server);
    if (portInServer) {
      s.smtp_server = " 127.0.0.1 : " + std::to_string(server->port());
      s.smtp_server_port = 1;
    }
    const auto lines = TestLines(s, server->caCert().string());
    const std::string log = Joined(lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), " OK ") << log;
    EXPECT_NE(log.find(" Connecting to 127.0.0.1:" + std::to_string(server->port())), std::string::npos) << log;
    EXPECT_NE(log.find(" [SMTP] => EHLO example.net"), std::string::npos) << log;
    EXPECT_NE(log.find(" [SMTP] <= 235"), std::string::npos) << log;
    ExpectNoCredential(log, s);
  }
}

// The EHLO domain is the sender as typed after its "@", or all of it when it has none.
TEST(SmtpTest, EhloDomainIsTheSenderAsTyped) {
  auto server = SmtpServer::Start();
  const std::pair<std::string, std::string> cases[] = {{" robot@example.org ", "example.org"},
                                                       {"mail.example.org", "mail.example.org"}};
  for (const auto& [sender, domain] : cases) {
    net::MailAccount s = Account(*server);
    s.smtp_account = sender;
    const std::string log = Joined(TestLines(s, server->caCert().string()));
    EXPECT_NE(log.find(" [SMTP] => EHLO " + domain + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n OK \n"), std::string::npos) << log;
  }
}

// A refused log-in: the failure, the announced mechanisms and the 535 hint; no credential shown.
TEST(SmtpTest, RefusedLoginShowsMechanismsAndHint) {
  auto server = SmtpServer::Start();
  net::MailAccount s = Account(*server);
  s.smtp_password = "Wrong-Secret-9";
  const auto lines = TestLines(s, server->caCert().string());
  const std::string log = Joined(lines);
  EXPECT_NE(log.find("  [Error] SMTP: Connection failed. "), std::string::npos) << log;
  EXPECT_NE(log.find("535"), std::string::npos) << log;
  EXPECT_NE(log.find("  ExtensionAuthPlainSupported=1"), std::string::npos) << log;
  EXPECT_NE(log.find("  SMTPClient->ExtSASLMechanisms=PLAIN"), std::string::npos) << log;
  EXPECT_NE(log.find("  SMTPClient->ExtSASLMechanisms=LOGIN"), std::string::npos) << log;
  EXPECT_NE(log.find("  [Error] If you get 535 Authentication failed error - disable SASL in SMTP settings\n"),
            std::string::npos);
  EXPECT_EQ(log.find(" OK "), std::string::npos);
  ExpectNoCredential(log, s);
}

// A certificate the system does not trust is refused; a bad port after ":" is an error line and no
// connection.
TEST(SmtpTest, RefusalsBeforeLogin) {
  testsupport::SmtpOptions options;
  options.cert = testsupport::ServerCert::SelfSigned;
  auto server = SmtpServer::Start(options);
  net::MailAccount s = Account(*server);
  std::string log = Joined(TestLines(s, server->caCert().string()));
  EXPECT_NE(log.find("  [Error] SMTP: Connection failed. "), std::string::npos) << log;
  EXPECT_EQ(log.find(" OK "), std::string::npos) << log;
  EXPECT_EQ(log.find("=> AUTH"), std::string::npos) << log;

  s.smtp_server = "127.0.0.1:25x";
  const auto lines = TestLines(s, server->caCert().string());
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_EQ(lines[0].rfind("  [Error] SMTP: Connection failed. Bad port number", 0), 0u);
}

// POP3 first: the host is the text before ":", the port its own field; the mailbox counts are shown.
TEST(SmtpTest, PopBeforeSmtp) {
  auto pop = testsupport::Pop3Server::Start();
  pop->AddMessage("From: a@example.com\r\nSubject: one\r\n\r\nbody\r\n");
  auto smtp = SmtpServer::Start();
  net::MailAccount s = Account(*smtp);
  s.smtp_pop_beforesmtp = true;
  s.pop_server = "127.0.0.1:9";
  s.smtp_pop_port = pop->port();
  s.smtp_user = pop->user();
  s.smtp_password = pop->password();
  const auto lines = TestLines(s, smtp->caCert().string());
  const std::string log = Joined(lines);
  ASSERT_GE(lines.size(), 4u) << log;
  EXPECT_EQ(lines[1], " Connecting to POP3 server: 127.0.0.1:" + std::to_string(pop->port()));
  EXPECT_EQ(lines[2], " POP3 server reply: You have 1 messages in inbox.") << log;
  ExpectNoCredential(log, s);
}

// The window runs the test once, on its own thread, and colours its lines.
TEST(SmtpTest, WindowShowsTheColouredDialogue) {
  auto server = SmtpServer::Start();
  TSMTPLogForm form(nullptr);
  net::MailAccount account = Account(*server);
  account.smtp_password = "Wrong-Secret-9";
  form.SetAccount(account, server->caCert().string());
  QPlainTextEdit* log = testing::Child<QPlainTextEdit>(form, "SynEdit1");
  QSignalSpy finished(&form, &TSMTPLogForm::TestFinished);
  form.show();
  ASSERT_TRUE(finished.wait(60000));
  const QString text = log->toPlainText();
  EXPECT_TRUE(text.contains(" [SMTP] <= 220")) << text.toStdString();
  EXPECT_FALSE(text.contains(QString::fromStdString(account.smtp_password)));
  bool sawError = false;
  for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next()) {
    if (!block.text().contains("[Error]")) continue;
    sawError = true;
    EXPECT_EQ(block.blockFormat().background().color(), QColor(0xFAE6E6)) << block.text().toStdString();
    EXPECT_EQ(block.charFormat().foreground().color(), QColor(0xFF0000)) << block.text().toStdString();
  }
  EXPECT_TRUE(sawError);
  // A line longer than the window wraps: nothing is cut at the right edge, no sideways scrolling.
  log->appendPlainText(QString(400, QLatin1Char('x')));
  QApplication::processEvents();
  EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
  // Showing it again does not run the test again.
  form.hide();
  form.show();
  EXPECT_FALSE(form.running());
  form.close();
}

// Closing the window while the server keeps silent breaks the test off at once (the worker would
// otherwise wait for the server's greeting).
TEST(SmtpTest, ClosingTheWindowBreaksTheTestOff) {
  testsupport::LoopbackListener silent;

  auto form = std::make_unique<TSMTPLogForm>(nullptr);
  net::MailAccount account;
  account.smtp_server = "127.0.0.1";
  account.smtp_server_port = silent.port();
  form->SetAccount(account);
  const QPlainTextEdit* log = testing::Child<QPlainTextEdit>(*form, "SynEdit1");
  form->show();
  EXPECT_TRUE(form->running());
  // Once the window shows that it connects, the worker waits on the silent server.
  QTest::qWaitFor([&] { return log->toPlainText().contains("Connecting to"); }, testsupport::kEventWaitMs);
  form->close();  // joins the worker: returns only once the test has ended
  EXPECT_TRUE(form->isHidden());
  form.reset();
}

}  // namespace
}  // namespace desktop
