#pragma once
// Channel: one byte stream to a server, plain TCP or TLS on top of it (TLS can start at once, as
// for implicit FTPS, or later, as after AUTH TLS or STARTTLS). FTP control and data connections,
// SMTP and POP3 all run on it.

#include <cstddef>
#include <string>

#include "net/Socket.h"
#include "net/Tls.h"

typedef struct ssl_st SSL;

namespace net {

class Channel {
 public:
  Channel() = default;
  explicit Channel(Socket socket);
  ~Channel();
  Channel(Channel&& other) noexcept;
  Channel& operator=(Channel&& other) noexcept;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // TLS handshake over the socket. host is the name or address we asked for (SNI and the
  // certificate's name check). With a cache, sessions the server issues are added to it; with
  // resume set, the cache's newest session is offered. The server certificate is checked and
  // handed to the context's decision; a refused certificate ends the connection with NetError.
  // *peer (optional) receives what was found.
  void StartTls(const TlsContext& context, const std::string& host, TlsSessionCache* cache, bool resume,
                PeerCertificate* peer = nullptr);
  bool tls_active() const { return ssl_ != nullptr; }
  bool session_reused() const;
  std::string tls_version() const;  // e.g. "TLSv1.3"; empty without TLS
  std::string tls_cipher() const;

  // At least one byte, or 0 at end of stream. Throws NetError on time-out, abort or error.
  size_t ReadSome(void* buffer, size_t size);
  void WriteAll(const void* data, size_t size);
  void WriteAll(const std::string& text) { WriteAll(text.data(), text.size()); }
  // Whether bytes are there to read, or come within timeout_ms (0: are there now). A hint: with
  // TLS, bytes that come may be no data yet, so a read after true can still wait.
  bool ReadableWithin(int timeout_ms);

  // Ends TLS: sends close_notify and waits briefly for the server's, which also picks up session
  // tickets still on the way. The TCP connection stays open. Errors are ignored.
  void ShutdownTls();
  // Shuts the TLS layer down (when active) and closes the socket.
  void Close();
  bool is_open() const { return socket_.is_open(); }
  Socket& socket() { return socket_; }
  const Socket& socket() const { return socket_; }

 private:
  void FreeTls();
  void CheckAbort() const;
  // Waits as SSL_get_error asks; returns false when the error is not a wait.
  bool WaitForTls(int result, const char* what);

  Socket socket_;
  SSL* ssl_ = nullptr;
};

}  // namespace net
