#pragma once
// Pop3Client: the POP3 (RFC 1939) log-in used for "POP3 before SMTP": connect, STLS whenever
// the server offers it (RFC 2595; certificate verified), USER/PASS, STAT, QUIT. The password is
// never sent over an unencrypted connection. Errors are thrown as NetError.
#include <cstdint>
#include <memory>
#include <string>

#include "net/Channel.h"
#include "net/Pingpong.h"
#include "net/Socket.h"
#include "net/Tls.h"

namespace net {

class AbortSignal;

struct Pop3Config {
  std::string host;
  uint16_t port = 110;
  std::string user;
  std::string password;  // secret: never logged
  Timeouts timeouts;
  TlsConfig tls_config;  // trust anchors etc.; certificates are always verified
  AbortSignal* abort = nullptr;
};

class Pop3Client {
 public:
  explicit Pop3Client(Pop3Config config);
  ~Pop3Client();
  Pop3Client(const Pop3Client&) = delete;
  Pop3Client& operator=(const Pop3Client&) = delete;

  // Connects, reads the greeting and starts TLS when the server offers STLS.
  void Open();
  // USER and PASS; refused locally (NetError) when the connection is not encrypted.
  void Login();
  // The mailbox statistics (STAT): message count and total size in bytes.
  void Stat(long long& count, long long& size);
  // QUIT and close; errors are ignored. Safe to call twice.
  void Close();

  bool connected() const { return channel_.is_open(); }
  bool tls_active() const { return channel_.tls_active(); }

 private:
  const Reply& Expect(const std::string& command, const std::string* logText = nullptr);

  Pop3Config config_;
  std::unique_ptr<TlsContext> tls_;
  Channel channel_;
  Pingpong pingpong_{ReplyStyle::Pop3};
};

// TLS for the mail clients: only a certificate that verified (trust store, host name) is taken; a
// refusal's NetError names what the verification found.
void StartVerifiedTls(Channel& channel, const TlsContext& context, const std::string& host);

// "host" or "host:port" split into host and port; the port stays as given when none is
// written. False when the port text is not a number from 1 to 65535.
bool SplitHostPort(const std::string& text, std::string& host, uint16_t& port);

}  // namespace net
