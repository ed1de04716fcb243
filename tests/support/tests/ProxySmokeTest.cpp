// dante and tinyproxy fixtures driven by curl towards a small HTTP target on loopback: through each
// proxy without and with credentials, and the authenticating proxies turn away a client without them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support/ProxyServers.h"

namespace testsupport {
namespace {

// Answers every connection with one fixed HTTP response.
class HttpTarget {
 public:
  HttpTarget() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpTarget() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[4096];
      pollfd in{c, POLLIN, 0};
      if (poll(&in, 1, 5000) > 0) (void)!read(c, buf, sizeof buf);
      const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nhello proxy";
      (void)!write(c, reply, sizeof reply - 1);
      close(c);
    }
  }
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

CommandResult Curl(const std::string& proxy, const std::string& url) {
  return RunCommand({"curl", "-sS", "--max-time", "20", "-p", "-x", proxy, url});
}

TEST(ProxySmoke, DanteRelaysWithAndWithoutCredentials) {
  HttpTarget target;
  auto open = SocksProxy::Start();
  auto r = Curl("socks5://127.0.0.1:" + std::to_string(open->port()), target.url());
  EXPECT_EQ(r.output, "hello proxy") << open->LogText();

  auto guarded = SocksProxy::Start(ProxyAuth::UserPassword);
  std::string at = "127.0.0.1:" + std::to_string(guarded->port());
  r = Curl("socks5://" + guarded->user() + ":" + guarded->password() + "@" + at, target.url());
  EXPECT_EQ(r.output, "hello proxy") << guarded->LogText();
  EXPECT_NE(Curl("socks5://" + at, target.url()).exitCode, 0);
  EXPECT_NE(Curl("socks5://" + guarded->user() + ":wrong@" + at, target.url()).exitCode, 0);
}

TEST(ProxySmoke, TinyproxyTunnelsWithAndWithoutCredentials) {
  HttpTarget target;
  auto open = HttpProxy::Start();
  auto r = Curl("http://127.0.0.1:" + std::to_string(open->port()), target.url());
  EXPECT_EQ(r.output, "hello proxy") << open->LogText();

  auto guarded = HttpProxy::Start(ProxyAuth::UserPassword);
  std::string at = "127.0.0.1:" + std::to_string(guarded->port());
  r = Curl("http://" + guarded->user() + ":" + guarded->password() + "@" + at, target.url());
  EXPECT_EQ(r.output, "hello proxy") << guarded->LogText();
  r = Curl("http://" + at, target.url());
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("407"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace testsupport
