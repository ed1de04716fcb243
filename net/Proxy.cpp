/*
 * Opens a connection to a target, directly or by way of a proxy, and hands back the socket ready
 * for the caller's own protocol. ConnectVia connects to the proxy, puts a time limit on the socket
 * and runs the one handshake that fits the proxy kind. Each handshake writes its request, checks
 * the answer and throws on refusal. Each must also consume its answer exactly, because the next
 * byte on the socket already belongs to the tunnelled protocol.
 */
#include "net/Proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "net/NetError.h"

namespace net {
namespace {

[[noreturn]] void Fail(const std::string& message) { throw NetError(NetErrorKind::Proxy, message); }

// Reads exactly size bytes from the proxy.
void ReadExact(Socket& s, unsigned char* out, size_t size) {
  // ReadSome may deliver fewer bytes than asked, so out and size move on by what came; zero means
  // the proxy closed the connection.
  while (size > 0) {
    size_t n = s.ReadSome(out, size);
    if (n == 0) Fail("Proxy closed the connection");
    out += n;
    size -= n;
  }
}

bool ParseIpv4(const std::string& host, in_addr* address) { return inet_pton(AF_INET, host.c_str(), address) == 1; }

// A dotted address is returned without a lookup; otherwise the first IPv4 result is taken. The
// bytes are in network order, ready to be copied into a request.
in_addr ResolveIpv4(const std::string& host) {
  in_addr address{};
  if (ParseIpv4(host, &address)) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    throw NetError(NetErrorKind::Resolve, "Cannot resolve host " + host + ": " + gai_strerror(rc));
  }
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return address;
}

void Socks4(Socket& s, const ProxySettings& proxy, const std::string& host, uint16_t port) {
  std::string request;
  request += '\x04';
  request += '\x01';  // CONNECT
  // The port goes high byte first: 8080 is 0x1F90, sent as 1F 90.
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  in_addr address{};
  // A 4A proxy gets a name only when host is not already an IPv4 address; a literal takes the same
  // path as plain SOCKS 4.
  const bool by_name = proxy.kind == ProxyKind::Socks4a && !ParseIpv4(host, &address);
  if (by_name) {
    // The explicit length is needed because the text starts with NUL and would otherwise be
    // appended as empty.
    request.append("\0\0\0\x01", 4);  // 0.0.0.x tells a 4A proxy that a name follows
  } else {
    address = ResolveIpv4(host);
    request.append(reinterpret_cast<const char*>(&address.s_addr), 4);
  }
  request += proxy.user;
  // The user id ends with NUL even when it is empty; the proxy finds the end of the field, and the
  // start of a name, by it.
  request += '\0';
  if (by_name) {
    request += host;
    request += '\0';
  }
  s.WriteAll(request);
  unsigned char reply[8];
  // The answer has a fixed eight bytes. The last six are not used but must be read, or they would
  // appear as the target's first data.
  ReadExact(s, reply, sizeof reply);
  if (reply[0] != 0) Fail("SOCKS4 proxy sent an invalid reply");
  if (reply[1] != 0x5a) Fail("SOCKS4 proxy refused the connection (code " + std::to_string(reply[1]) + ")");
}

std::string Socks5ReplyText(unsigned char code) {
  static const char* const texts[] = {"succeeded",
                                      "general SOCKS server failure",
                                      "connection not allowed by ruleset",
                                      "network unreachable",
                                      "host unreachable",
                                      "connection refused",
                                      "TTL expired",
                                      "command not supported",
                                      "address type not supported"};
  // The table covers codes 0 to 8; a higher one is shown as a number, such as "code 9".
  return code < 9 ? texts[code] : "code " + std::to_string(code);
}

void Socks5(Socket& s, const ProxySettings& proxy, const std::string& host, uint16_t port) {
  const bool with_password = !proxy.user.empty();
  // With a user, two methods are offered, none (00) and password (02); without one, only none. The
  // lengths are given because the bytes contain NUL.
  std::string greeting = with_password ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  s.WriteAll(greeting);
  unsigned char choice[2];
  ReadExact(s, choice, 2);
  if (choice[0] != 5) Fail("SOCKS5 proxy sent an invalid reply");
  // Method 02 counts only when it was offered; otherwise it falls through to the failure below. A
  // proxy that picks 00 gets no credentials.
  if (choice[1] == 0x02 && with_password) {
    // Each length travels in a single byte, so 255 is the largest that fits.
    if (proxy.user.size() > 255 || proxy.password.size() > 255) Fail("SOCKS5 user name or password too long");
    std::string auth;
    auth += '\x01';
    auth += static_cast<char>(proxy.user.size());
    auth += proxy.user;
    auth += static_cast<char>(proxy.password.size());
    auth += proxy.password;
    s.WriteAll(auth);
    unsigned char status[2];
    ReadExact(s, status, 2);
    if (status[1] != 0) Fail("SOCKS5 proxy authentication failed");
  } else if (choice[1] != 0x00) {
    Fail(choice[1] == 0xff ? "SOCKS5 proxy accepts none of our authentication methods"
                           : "SOCKS5 proxy chose an unknown authentication method");
  }
  std::string request("\x05\x01\x00", 3);
  in_addr v4{};
  in6_addr v6{};
  // Literal addresses go in binary form, 4 or 16 bytes; anything else is sent as a length-prefixed
  // name that the proxy resolves.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    request += '\x01';
    request.append(reinterpret_cast<const char*>(&v4), 4);
  } else if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    request += '\x04';
    request.append(reinterpret_cast<const char*>(&v6), 16);
  } else {
    if (host.size() > 255) Fail("Host name too long for SOCKS5");
    request += '\x03';
    request += static_cast<char>(host.size());
    request += host;
  }
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  s.WriteAll(request);
  unsigned char head[4];
  ReadExact(s, head, 4);
  if (head[0] != 5) Fail("SOCKS5 proxy sent an invalid reply");
  if (head[1] != 0) Fail("SOCKS5 proxy: " + Socks5ReplyText(head[1]));
  // The proxy's bound address varies in size by type, and a name brings its own length byte. Its
  // value is not needed, but all of it and the two port bytes must be read: an IPv4 answer leaves
  // 4 + 2 = 6 bytes.
  size_t rest = 0;
  if (head[3] == 1) {
    rest = 4;
  } else if (head[3] == 4) {
    rest = 16;
  } else if (head[3] == 3) {
    unsigned char length;
    ReadExact(s, &length, 1);
    rest = length;
  } else {
    Fail("SOCKS5 proxy sent an unknown address type");
  }
  std::vector<unsigned char> bound(rest + 2);
  ReadExact(s, bound.data(), bound.size());
}

void HttpConnect(Socket& s, const ProxySettings& proxy, const std::string& host, uint16_t port) {
  // A colon in host marks an IPv6 address, which needs brackets to keep its port apart: "::1" and
  // 22 give "[::1]:22".
  const bool v6 = host.find(':') != std::string::npos;
  const std::string authority = (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!proxy.user.empty()) {
    request += "Proxy-Authorization: Basic " + Base64Encode(proxy.user + ":" + proxy.password) + "\r\n";
  }
  request += "\r\n";
  s.WriteAll(request);
  // Read the response head byte by byte: nothing after it may be consumed, it belongs to the tunnel.
  std::string head;
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    unsigned char c;
    ReadExact(s, &c, 1);
    head += static_cast<char>(c);
    // Caps the head at 16384 bytes, so a proxy that never sends the blank line cannot make it grow
    // without end.
    if (head.size() > 16384) Fail("HTTP proxy response too long");
  }
  const std::string status_line = head.substr(0, head.find("\r\n"));
  // "HTTP/1.x 200 Connection established"
  const size_t space = status_line.find(' ');
  if (status_line.compare(0, 5, "HTTP/") != 0 || space == std::string::npos) {
    Fail("HTTP proxy sent an invalid response");
  }
  // atoi stops at the first non-digit, so "200 Connection established" gives 200; a status without
  // digits gives 0 and is refused. Any 2xx opens the tunnel.
  const int status = std::atoi(status_line.c_str() + space + 1);
  if (status < 200 || status > 299) Fail("HTTP proxy refused the tunnel: " + status_line);
}

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 5 input bytes need 4 * 2 + 1
  // = 9. It returns the length without the NUL, 8, and the resize below cuts to that.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Socket ConnectVia(const ProxySettings& proxy, const std::string& host, uint16_t port, const Timeouts& timeouts,
                  AbortSignal* abort) {
  if (proxy.kind == ProxyKind::None) return Socket::Connect(host, port, timeouts, abort);
  Socket s = Socket::Connect(proxy.host, proxy.port, timeouts, abort);
  // The proxy's whole handshake is bounded by the connect time-out, not the (longer) transfer
  // time-out: one deadline, so a proxy that answers a byte at a time cannot stretch it.
  const Timeouts saved = s.timeouts();
  Timeouts handshake = saved;
  // Without a positive connect time-out, the handshake runs under the socket's own time-outs and
  // no deadline is set.
  if (timeouts.connect_ms > 0) {
    handshake.io_ms = timeouts.connect_ms;
    s.set_deadline(SteadyNowMs() + timeouts.connect_ms,
                   "Proxy handshake not complete within " + SecondsText(timeouts.connect_ms));
  }
  s.set_timeouts(handshake);
  switch (proxy.kind) {
    case ProxyKind::Socks4:
    case ProxyKind::Socks4a: Socks4(s, proxy, host, port); break;
    case ProxyKind::Socks5: Socks5(s, proxy, host, port); break;
    case ProxyKind::HttpConnect: HttpConnect(s, proxy, host, port); break;
    case ProxyKind::None: break;
  }
  // Both limits must be lifted before the socket is handed over, or the handshake's deadline would
  // later cut off the transfer. When a handshake throws, s is destroyed instead, so nothing needs
  // restoring.
  s.set_timeouts(saved);
  s.set_deadline(0);
  return s;
}

}  // namespace net
