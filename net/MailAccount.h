#pragma once
// The e-mail account: one record for the options the desktop program edits, the account the
// workers read before each notification mail and the account the options dialog tests.
#include <cstdint>
#include <string>

namespace net {

inline constexpr int32_t kDefaultSmtpPort = 25;
inline constexpr int32_t kDefaultPopPort = 110;

// The mail account as the tune section of settings.xml holds it (element names as field names).
// A new record has empty texts, false flags and the standard ports; each reader supplies its own
// values for elements the file lacks.
struct MailAccount {
  std::string smtp_server;  // a host, optionally ":" and a port that then wins over smtp_server_port
  int32_t smtp_server_port = kDefaultSmtpPort;
  std::string pop_server;  // the POP3 host (how a ":" in it is read: MailRun, net/MailSession.h)
  std::string smtp_user;
  std::string smtp_password;  // secret: never logged
  std::string smtp_account;   // the sender address
  bool smtp_ssl = false;
  int32_t smtp_ssl_type = 0;  // 0 implicit TLS, other values STARTTLS
  bool smtp_pop_beforesmtp = false;
  int32_t smtp_pop_port = kDefaultPopPort;
  bool smtp_detailed_log = false;  // log the SMTP dialogue
  bool sasl_disable_all = false;   // leave out the challenge mechanisms (CRAM-MD5, DIGEST-MD5, NTLM)
  std::string smtp_mailer;

  bool operator==(const MailAccount&) const = default;
};

}  // namespace net
