#pragma once
// The e-mail account test of the options dialog, without windows: optional POP3 log-in first, then
// an SMTP connection and log-in with the account as it stands in the dialog; no message is sent.
// Certificates are verified, a password only ever travels encrypted, and no credential or AUTH
// payload reaches the log.
#include <cstdint>
#include <functional>
#include <string>

namespace net {
class AbortSignal;
}

namespace desktop {

// The dialog's fields as the test takes them.
struct SmtpTestSettings {
  std::string server;  // a host, optionally ":" and a port that then wins over `port`
  int32_t port = 25;
  std::string sender;  // the part after "@" is our name in EHLO
  std::string user;
  std::string password;  // secret
  bool popFirst = false;
  bool tls = false;
  int32_t tlsMode = 0;    // 0 implicit TLS, other values STARTTLS
  std::string popServer;  // the host is the text before a ":"
  int32_t popPort = 110;
  bool saslOff = false;  // leave out CRAM-MD5, DIGEST-MD5 and NTLM
  std::string caFile;    // extra trust anchors next to the system store (tests)
};

using SmtpTestLog = std::function<void(const std::string& line)>;

// Runs the test and hands every line (steps, failures, the SMTP dialogue) to `log` in order.
// Never throws; `abort`, raised from another thread, breaks it off at once.
void RunSmtpTest(const SmtpTestSettings& settings, const SmtpTestLog& log, net::AbortSignal* abort = nullptr);

}  // namespace desktop
