#pragma once
// Mail servers on 127.0.0.1 for integration tests; Start() throws std::runtime_error with the log
// when the server does not come up, the destructor stops it.
//
// SmtpServer (aiosmtpd, tests/servers/smtp_sink.py): STARTTLS on port(), AUTH PLAIN/LOGIN offered only
// after STARTTLS (on smtpsPort() from the start), messages kept on disk and read back with
// Messages()/WaitForMessages():
//   auto smtp = testsupport::SmtpServer::Start();
//   ... send to smtp->port() as smtp->user()/smtp->password(), trusting smtp->caCert() ...
//   auto got = smtp->WaitForMessages(1);   got[0].mailFrom, got[0].rcptTo, got[0].content, got[0].authUser
//
// Pop3Server (dovecot): POP3 with STLS on port(), implicit TLS on pop3sPort(), USER/PASS and
// AUTH PLAIN/LOGIN also without TLS; AddMessage() drops a message into the user's mailbox.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ServerFixture.h"
#include "tests/support/TestPki.h"
#include "tests/support/Waiting.h"

namespace testsupport {

struct SmtpOptions {
  bool requireStartTls = false;           // MAIL before STARTTLS: "530 Must issue a STARTTLS command first"
  bool authRequired = false;              // MAIL before AUTH: "530 5.7.0 Authentication required"
  bool implicitTlsPort = false;           // also listen with implicit TLS (SMTPS) on smtpsPort()
  bool offerTls = true;                   // false: no STARTTLS, and AUTH PLAIN/LOGIN offered on the plain connection
  bool offerNtlm = false;                 // also offer AUTH NTLM (the answer is checked against the password)
  ServerCert cert = ServerCert::Trusted;  // the certificate presented (refusal tests)
};

struct ReceivedMail {
  std::string mailFrom;
  std::vector<std::string> rcptTo;
  std::string content;   // the message bytes as received (after dot-unstuffing)
  std::string authUser;  // "" when the client did not log in
  bool tls = false;
};

class SmtpServer : public ServerFixture {
 public:
  static std::unique_ptr<SmtpServer> Start(const SmtpOptions& options = {});

  int port() const { return port_; }
  int smtpsPort() const { return smtpsPort_; }  // 0 unless options.implicitTlsPort
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  std::filesystem::path caCert() const;
  std::filesystem::path mailDir() const { return dir() / "mail"; }
  std::vector<ReceivedMail> Messages() const;  // in the order received
  // Waits until at least `count` messages arrived (or the time is up) and returns all of them.
  std::vector<ReceivedMail> WaitForMessages(size_t count, std::chrono::milliseconds timeout = kEventWait) const;

 private:
  explicit SmtpServer(const SmtpOptions& options);
  int port_ = 0, smtpsPort_ = 0;
  std::string user_ = "quilmail", password_ = "Mail-Secret-1";
};

class Pop3Server : public ServerFixture {
 public:
  static std::unique_ptr<Pop3Server> Start();

  int port() const { return port_; }            // POP3, STLS offered
  int pop3sPort() const { return pop3sPort_; }  // POP3 over implicit TLS
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  std::filesystem::path caCert() const;
  std::filesystem::path maildir() const { return dir() / "home/Maildir"; }
  // Delivers an RFC 822 message (CRLF or LF line ends) to the mailbox, as a new message.
  void AddMessage(const std::string& message);

 private:
  Pop3Server();
  int port_ = 0, pop3sPort_ = 0;
  int delivered_ = 0;
  std::string user_ = "quilpop", password_ = "Pop-Secret-1";
};

}  // namespace testsupport
