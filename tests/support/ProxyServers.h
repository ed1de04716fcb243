#pragma once
// Proxies on 127.0.0.1 for integration tests; they relay to loopback targets (the other fixtures).
// Start() throws std::runtime_error with the log when the proxy does not come up.
//
//   auto socks = testsupport::SocksProxy::Start(testsupport::ProxyAuth::UserPassword);   // dante, SOCKS5
//   auto http  = testsupport::HttpProxy::Start(testsupport::ProxyAuth::None);            // tinyproxy, CONNECT
//   ->port(), ->user(), ->password()   (user/password only matter with ProxyAuth::UserPassword)
//
// dante: SOCKS5 CONNECT and BIND; with UserPassword it takes RFC 1929 user/password, checked against
// the system account TestUser(). tinyproxy: HTTP CONNECT to any port; with UserPassword it wants
// "Proxy-Authorization: Basic" (407 otherwise).
#include <memory>
#include <string>

#include "tests/support/ServerFixture.h"

namespace testsupport {

enum class ProxyAuth { None, UserPassword };

class ProxyServer : public ServerFixture {
 public:
  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  ProxyAuth auth() const { return auth_; }

 protected:
  ProxyServer(const std::string& name, ProxyAuth auth) : ServerFixture(name), auth_(auth) {}
  ProxyAuth auth_;
  int port_ = 0;
  std::string user_, password_;
};

class SocksProxy : public ProxyServer {
 public:
  static std::unique_ptr<SocksProxy> Start(ProxyAuth auth = ProxyAuth::None);

 private:
  explicit SocksProxy(ProxyAuth auth);
};

class HttpProxy : public ProxyServer {
 public:
  static std::unique_ptr<HttpProxy> Start(ProxyAuth auth = ProxyAuth::None);

 private:
  explicit HttpProxy(ProxyAuth auth);
};

}  // namespace testsupport
