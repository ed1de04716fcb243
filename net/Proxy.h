#pragma once
// Connecting through a proxy: SOCKS 4, 4A and 5 (optionally with user name and password) and
// HTTP CONNECT (optionally with Basic authentication). ConnectVia returns a Socket that is already
// tunnelled to the target, so any protocol (FTP control and data, SMTP, POP3, SSH) can run on it.

#include <cstdint>
#include <string>

#include "net/Socket.h"

namespace net {

enum class ProxyKind {
  None,
  Socks4,       // the client resolves the target to an IPv4 address
  Socks4a,      // the proxy resolves the target name
  Socks5,       // the proxy resolves names; user/password authentication when a user is given
  HttpConnect,  // HTTP/1.1 CONNECT tunnel
};

struct ProxySettings {
  ProxyKind kind = ProxyKind::None;
  std::string host;
  uint16_t port = 0;
  // Credentials: SOCKS 5 user/password, the SOCKS 4 user id, or HTTP Basic authentication.
  // Empty user means no authentication.
  std::string user;
  std::string password;
};

// Connects to host:port directly (kind None) or through the proxy.
// Throws NetError (kind Proxy when the proxy refuses or answers garbage).
Socket ConnectVia(const ProxySettings& proxy, const std::string& host, uint16_t port, const Timeouts& timeouts,
                  AbortSignal* abort);

// Base64 of a byte string (used for HTTP Basic credentials and by the mail clients).
std::string Base64Encode(const std::string& bytes);

}  // namespace net
