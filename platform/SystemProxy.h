#pragma once
// The proxy the user configured for the session (the proxy environment variables), split into one
// host and port per scheme.
#include <cstdint>
#include <string>

namespace platform {

// One proxy host and port per scheme, and whether nothing was configured.
struct zeProxySettings {
  std::string ftp_ip;
  int32_t ftp_port = 0;
  std::string gopher_ip;
  int32_t gopher_port = 0;
  std::string http_ip;
  int32_t http_port = 0;
  std::string https_ip;
  int32_t https_port = 0;
  std::string socks_ip;
  int32_t socks_port = 0;
  bool empty = false;
  bool operator==(const zeProxySettings&) const = default;
};

// Fills `proxy` from http_proxy, https_proxy and all_proxy (the lower-case name wins over the
// upper-case one), each read as a URL ("scheme://[user[:password]@]host[:port][/...]", a value
// without "://" as http). all_proxy fills the schemes that have no variable of their own: SOCKS
// when its scheme is a socks one, else FTP, HTTP and HTTPS. Gopher stays empty. A port that is
// missing or no number from 1 to 65535 is -1, and so is the port of every scheme left empty.
// User names and passwords are dropped. `empty` is set when no variable names a proxy.
void ReadSystemProxySettings(zeProxySettings& proxy);

}  // namespace platform
