// dante and tinyproxy fixtures driven by curl towards a small HTTP target on loopback: through each
// proxy without and with credentials, and the authenticating proxies turn away a client without them.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <thread>

#include "tests/support/LoopbackListener.h"
#include "tests/support/ProxyServers.h"

namespace testsupport {
namespace {

// Answers every connection with one fixed HTTP response.
class HttpTarget {
 public:
  // The thread starts in the body, when listener_ is already constructed, so Serve() can use it at
  // once.
  HttpTarget() {
    thread_ = std::thread([this] { Serve(); });
  }
  // Close() comes first because it ends the waiting Accept, which lets Serve() return. Joining
  // first could block for the rest of the ten minutes, and destroying thread_ unjoined would
  // terminate the process.
  ~HttpTarget() {
    listener_.Close();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/"; }

 private:
  void Serve() {
    for (;;) {
      const int c = listener_.Accept(std::chrono::minutes(10));
      if (c < 0) return;  // closed
      char buf[4096];
      pollfd in{c, POLLIN, 0};
      // Takes in the request before answering, since closing a socket with unread input can reset
      // the connection and lose the reply. A client that stays silent for 5 seconds is answered
      // anyway. What was read is ignored.
      if (poll(&in, 1, 5000) > 0) (void)!read(c, buf, sizeof buf);
      // Content-Length matches the body: "hello proxy" is 5 + 1 + 5 = 11 bytes. The write leaves
      // out the string's terminating zero.
      const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\nhello proxy";
      (void)!write(c, reply, sizeof reply - 1);
      close(c);
    }
  }
  LoopbackListener listener_;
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
  // The missing and the wrong password are both tried against the server that has just relayed
  // with the right one, so the credentials are the only difference.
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
  // 407 is the HTTP status for missing proxy authentication. Finding it in curl's error message
  // shows that the proxy refused the tunnel, not that the connection failed for another reason.
  EXPECT_NE(r.output.find("407"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace testsupport
