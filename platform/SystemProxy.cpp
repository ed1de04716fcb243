#include "platform/SystemProxy.h"

#include <cstdlib>
#include <string_view>

#include "platform/Text.h"

namespace platform {
namespace {

std::string Variable(const char* lower, const char* upper) {
  const char* value = std::getenv(lower);
  if (!value || !*value) value = std::getenv(upper);
  return value ? Trim(value) : std::string();
}

struct ProxyUrl {
  std::string scheme;  // lower case; "http" when the value names none
  std::string host;
  int32_t port = -1;
};

int32_t PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    port = port * 10 + (c - '0');
  }
  return port >= 1 && port <= 65535 ? port : -1;
}

// "scheme://user:password@host:port/path" -> scheme, host, port; the credentials are dropped.
ProxyUrl ParseProxyUrl(std::string_view value) {
  ProxyUrl url;
  url.scheme = "http";
  if (const size_t marker = value.find("://"); marker != std::string_view::npos) {
    url.scheme.clear();
    for (char c : value.substr(0, marker)) url.scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    value.remove_prefix(marker + 3);
  }
  value = value.substr(0, value.find_first_of("/?#"));
  if (const size_t at = value.rfind('@'); at != std::string_view::npos) value.remove_prefix(at + 1);
  if (!value.empty() && value.front() == '[') {  // [IPv6]:port
    const size_t close = value.find(']');
    if (close == std::string_view::npos) return url;
    url.host = std::string(value.substr(1, close - 1));
    if (close + 1 < value.size() && value[close + 1] == ':') url.port = PortNumber(value.substr(close + 2));
    return url;
  }
  const size_t colon = value.rfind(':');
  url.host = std::string(value.substr(0, colon));
  if (colon != std::string_view::npos) url.port = PortNumber(value.substr(colon + 1));
  return url;
}

void Take(const ProxyUrl& url, std::string& host, int32_t& port) {
  host = url.host;
  port = url.port;
}

}  // namespace

void ReadSystemProxySettings(zeProxySettings& proxy) {
  proxy = zeProxySettings{};
  proxy.ftp_port = proxy.gopher_port = proxy.http_port = proxy.https_port = proxy.socks_port = -1;
  const std::string http = Variable("http_proxy", "HTTP_PROXY");
  const std::string https = Variable("https_proxy", "HTTPS_PROXY");
  const std::string all = Variable("all_proxy", "ALL_PROXY");
  proxy.empty = http.empty() && https.empty() && all.empty();

  if (!all.empty()) {
    const ProxyUrl url = ParseProxyUrl(all);
    if (url.scheme.starts_with("socks")) {
      Take(url, proxy.socks_ip, proxy.socks_port);
    } else {
      Take(url, proxy.ftp_ip, proxy.ftp_port);
      Take(url, proxy.http_ip, proxy.http_port);
      Take(url, proxy.https_ip, proxy.https_port);
    }
  }
  if (!http.empty()) Take(ParseProxyUrl(http), proxy.http_ip, proxy.http_port);
  if (!https.empty()) Take(ParseProxyUrl(https), proxy.https_ip, proxy.https_port);
}

}  // namespace platform
