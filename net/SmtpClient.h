#pragma once
// SmtpClient: sends mail over SMTP (RFC 5321) with implicit TLS or STARTTLS and SASL
// authentication (PLAIN, LOGIN, CRAM-MD5, DIGEST-MD5, NTLM). The server certificate is verified (trust store and
// host name); STARTTLS is used whenever the server offers it, and a password never goes over an
// unencrypted connection. Errors are thrown as NetError; the dialogue is handed to log hooks with
// every authentication payload hidden.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Channel.h"
#include "net/Pingpong.h"
#include "net/Socket.h"
#include "net/Tls.h"

namespace net {

class AbortSignal;

enum class SmtpTls {
  None,      // plain connection; upgraded with STARTTLS when the server offers it
  Implicit,  // TLS from the first byte (SMTPS)
  Explicit,  // STARTTLS required
};

struct SmtpConfig {
  std::string host;
  uint16_t port = 25;
  SmtpTls tls = SmtpTls::None;
  std::string user;      // empty: no authentication
  std::string password;  // secret: never logged
  std::string domain;    // our name in EHLO
  // Leave out the challenge mechanisms (CRAM-MD5, DIGEST-MD5, NTLM) even when offered.
  bool disable_challenge_mechanisms = true;
  Timeouts timeouts;
  TlsConfig tls_config;  // trust anchors etc.; certificates are always verified
  AbortSignal* abort = nullptr;
};

class SmtpClient {
 public:
  explicit SmtpClient(SmtpConfig config);
  ~SmtpClient();
  SmtpClient(const SmtpClient&) = delete;
  SmtpClient& operator=(const SmtpClient&) = delete;

  // Each command sent and each reply line received, as it may be logged.
  std::function<void(const std::string& line)> on_sent;
  std::function<void(const std::string& line)> on_received;

  // Connects, reads the greeting and greets with EHLO; starts TLS (implicit, or STARTTLS when
  // offered or required) and greets again over it.
  void Open();
  // Authenticates when a user name is set.
  void Login();
  // Sends one message (RFC 5322 text with CRLF line ends) to every recipient.
  void Send(const std::string& from, const std::vector<std::string>& recipients, const std::string& message);
  // QUIT and close; errors are ignored. Safe to call twice.
  void Close();

  bool connected() const { return channel_.is_open(); }
  bool tls_active() const { return channel_.tls_active(); }
  // What the server announced in its last EHLO reply.
  bool auth_login_supported() const;
  bool auth_plain_supported() const;
  bool sasl_supported() const { return !mechanisms_.empty(); }
  const std::vector<std::string>& sasl_mechanisms() const { return mechanisms_; }
  bool starttls_offered() const { return starttls_; }

 private:
  void Greet();
  const Reply& Expect(const std::string& command, int wanted, const std::string* logText = nullptr);
  void ExpectReply(const Reply& reply, int wanted, const std::string& what);
  void AuthPlain();
  void AuthLogin();
  void AuthCramMd5();
  void AuthDigestMd5();
  void AuthNtlm();

  SmtpConfig config_;
  std::unique_ptr<TlsContext> tls_;
  Channel channel_;
  Pingpong pingpong_{ReplyStyle::Numeric};
  std::vector<std::string> mechanisms_;
  bool starttls_ = false;
  bool ehlo_ = false;
  bool in_auth_ = false;  // the server's 334 challenges are AUTH payload too: not shown
};

// HMAC-MD5 of `data` under `key`, in lower-case hex (the CRAM-MD5 digest).
std::string HmacMd5Hex(const std::string& key, const std::string& data);

// The DIGEST-MD5 (RFC 2831) client side, "auth" quality of protection.
struct DigestMd5Challenge {
  std::string realm, nonce, qop, charset, algorithm;
};
// Reads the server's challenge ("key=value" pairs, values quoted or bare); false when malformed.
bool ParseDigestMd5Challenge(const std::string& text, DigestMd5Challenge& challenge);
// The "response" value for user/realm/password, nonce, cnonce, nc and digest-uri; with
// `server` false the client's response, with true the "rspauth" the server must send back.
std::string DigestMd5Response(const std::string& user, const std::string& realm, const std::string& password,
                              const std::string& nonce, const std::string& cnonce, const std::string& nc,
                              const std::string& digestUri, bool server);

// The lines a failed mail exchange is reported with: the error, what the server offered for
// logging in, and the hint for a refused SASL login.
std::vector<std::string> SmtpFailureLines(const SmtpClient& client, const std::string& error);

}  // namespace net
