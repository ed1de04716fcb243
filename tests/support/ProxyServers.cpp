/*
 * Runs a SOCKS and an HTTP proxy as child processes for tests. Both constructors settle the
 * credentials first, then pass Launch() a lambda that takes a free port, renders the configuration
 * with it and names the program to run, so a repeated attempt gets a new port and a matching file.
 */
#include "tests/support/ProxyServers.h"

#include "tests/support/TestUser.h"

namespace testsupport {
namespace fs = std::filesystem;

// ---- dante ----

std::unique_ptr<SocksProxy> SocksProxy::Start(ProxyAuth auth) {
  return std::unique_ptr<SocksProxy>(new SocksProxy(auth));
}

SocksProxy::SocksProxy(ProxyAuth auth) : ProxyServer("danted", auth) {
  const auto& u = TestUser();  // dante checks user/password against the system accounts
  user_ = u.name;
  password_ = u.password;
  Launch([&] {
    port_ = FreePort();
    fs::path conf = dir() / "danted.conf", log = dir() / "danted.log";
    WriteFile(conf, RenderTemplate("danted.conf", {{"LOG", log.string()},
                                                   {"PORT", std::to_string(port_)},
                                                   {"METHOD", auth == ProxyAuth::None ? "none" : "username"}}));
    // The pid file lies in this instance's folder, so proxies running side by side do not share
    // one. The proxy's own log is listed as an extra log, so StartServer() also searches it for a
    // taken port.
    return LaunchPlan{{{"/usr/sbin/danted", "-f", conf.string(), "-p", (dir() / "danted.pid").string()},
                       dir() / "startup.log",
                       false,
                       {}},
                      {port_},
                      {log}};
  });
}

// ---- tinyproxy ----

std::unique_ptr<HttpProxy> HttpProxy::Start(ProxyAuth auth) { return std::unique_ptr<HttpProxy>(new HttpProxy(auth)); }

HttpProxy::HttpProxy(ProxyAuth auth) : ProxyServer("tinyproxy", auth) {
  user_ = "quilproxy";
  password_ = "Proxy-Secret-1";
  Launch([&] {
    port_ = FreePort();
    fs::path conf = dir() / "tinyproxy.conf", log = dir() / "tinyproxy.log";
    // AUTH needs a value even without a login, since RenderTemplate() throws on a leftover
    // placeholder; the empty text simply leaves the directive out.
    WriteFile(conf, RenderTemplate("tinyproxy.conf",
                                   {{"PORT", std::to_string(port_)},
                                    {"LOG", log.string()},
                                    {"DIR", dir().string()},
                                    {"AUTH", auth == ProxyAuth::None ? "" : "BasicAuth " + user_ + " " + password_}}));
    return LaunchPlan{
        {{"/usr/bin/tinyproxy", "-d", "-c", conf.string()}, dir() / "startup.log", false, {}}, {port_}, {log}};
  });
}

}  // namespace testsupport
