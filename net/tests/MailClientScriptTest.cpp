// The SMTP and POP3 clients against a scripted server on loopback: what is sent (and what is not)
// when the server offers no encryption, CRAM-MD5, capability parsing and dot-stuffing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/MailSession.h"
#include "net/MimeMessage.h"
#include "net/NetError.h"
#include "net/Pop3Client.h"
#include "net/SmtpClient.h"
#include "tests/support/LoopbackListener.h"

namespace {

// A one-connection server: sends `greeting`, then answers each received line with what
// `answer` returns (nothing for ""), and records every line it received.
class ScriptedServer {
 public:
  ScriptedServer(std::string greeting, std::function<std::string(const std::string&)> answer)
      : greeting_(std::move(greeting)), answer_(std::move(answer)) {
    // The thread is started in the constructor body, when the listener and the answer function
    // already exist for Serve to use. It captures `this`, so the object has to stay where it was
    // built.
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    listener_.Close();
    // Serve works on the members, so it must have returned before they are destroyed; destroying a
    // std::thread that is still joinable would also end the program.
    thread_.join();
  }
  uint16_t port() const { return listener_.port(); }
  // Lines received, in order (valid after the client closed).
  const std::vector<std::string>& received() const { return received_; }

 private:
  void Serve() {
    const int fd = listener_.Accept(std::chrono::minutes(10));
    // A negative descriptor means no client came, and the server ends with an empty list of
    // received lines.
    if (fd < 0) return;
    Write(fd, greeting_);
    std::string buffer;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      // TCP keeps no line boundaries: one read may bring half a line or several. "RCPT TO:<b@exa"
      // stays in the buffer until a later read brings the rest and its CRLF.
      buffer.append(chunk, static_cast<size_t>(n));
      std::size_t eol;
      bool quit = false;
      while ((eol = buffer.find("\r\n")) != std::string::npos) {
        const std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        // The line is recorded before it is answered, so a client that has a reply in hand has its
        // command in the list already.
        received_.push_back(line);
        // The answer function runs on the server thread, so whatever a test captures by reference
        // must outlive this object's use of it.
        const std::string reply = answer_(line);
        if (!reply.empty()) Write(fd, reply);
        if (line == "QUIT") quit = true;
      }
      // This is tested after the inner loop, so complete lines that arrived together with QUIT are
      // still recorded and answered before the connection is closed.
      if (quit) break;
    }
    close(fd);
  }
  static void Write(int fd, const std::string& text) {
    // The `!` uses the result of write(), because GCC may warn about an ignored result even behind
    // a plain cast to void.
    if (!text.empty()) (void)!write(fd, text.data(), text.size());
  }

  std::string greeting_;
  std::function<std::string(const std::string&)> answer_;
  testsupport::LoopbackListener listener_;
  std::vector<std::string> received_;
  std::thread thread_;
};

// Matches a case-sensitive substring of any line, so "AUTH" also finds "AUTH CRAM-MD5". An empty
// list gives false, so a "was not sent" check also passes when nothing was recorded at all.
bool Contains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const std::string& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

// The common settings for the scripts below. The switch for challenge mechanisms is left at its
// default, so a test that wants CRAM-MD5 or DIGEST-MD5 has to turn it on itself.
net::SmtpConfig Config(uint16_t port) {
  net::SmtpConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.user = "mailuser";
  c.password = "S3cret-pass";
  c.domain = "example.com";
  c.timeouts = {5000, 5000};
  return c;
}

// A server without STARTTLS never sees AUTH or the password: the client refuses and says why.
TEST(SmtpClientScript, NoPasswordOverPlainConnection) {
  ScriptedServer server("220 plain ESMTP\r\n", [](const std::string& line) -> std::string {
    // A hyphen after the code means more lines follow, a space marks the last one. PLAIN and LOGIN
    // are on offer but STARTTLS is not, so the refusal can't be put down to a lack of mechanisms.
    if (line.rfind("EHLO", 0) == 0) return "250-plain\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    return "500 unexpected\r\n";
  });
  // Declared outside the block because the callbacks hold a reference to it and the client must be
  // gone first.
  std::vector<std::string> log;
  {
    net::SmtpClient client(Config(server.port()));
    client.on_sent = [&log](const std::string& l) { log.push_back("=> " + l); };
    client.on_received = [&log](const std::string& l) { log.push_back("<= " + l); };
    client.Open();
    EXPECT_FALSE(client.tls_active());
    EXPECT_TRUE(client.auth_plain_supported());
    EXPECT_TRUE(client.auth_login_supported());
    // A try block instead of EXPECT_THROW, since the text of the error is checked as well.
    try {
      client.Login();
      ADD_FAILURE() << "login over a plain connection went ahead";
    } catch (const net::NetError& e) {
      EXPECT_NE(std::string(e.what()).find("not encrypted"), std::string::npos) << e.what();
    }
    client.Close();
  }
  // This is the check that covers encoded passwords: AUTH PLAIN carries base64, in which the
  // "S3cret" looked for next would not appear.
  EXPECT_FALSE(Contains(server.received(), "AUTH"));
  EXPECT_FALSE(Contains(server.received(), "S3cret"));
  EXPECT_TRUE(Contains(log, "=> EHLO example.com"));
}

// CRAM-MD5 (switched on) answers the challenge with the RFC 2195 digest; the answer is not logged.
TEST(SmtpClientScript, CramMd5AndMessageTranscript) {
  const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
  // Captured by reference and filled in further down, before the client connects, so the server
  // compares with the final value.
  std::string expectedResponse;
  ScriptedServer server("220 ready\r\n", [&](const std::string& line) -> std::string {
    // Static so that it lasts from one call to the next. While it is set, lines are message text
    // and get no reply until the lone dot ends the message.
    static bool inData = false;
    if (inData) {
      if (line == ".") {
        inData = false;
        return "250 queued\r\n";
      }
      return "";
    }
    // The mechanisms are given in the older "AUTH=" form, which the client has to read like "AUTH
    // ".
    if (line.rfind("EHLO", 0) == 0) return "250-ready\r\n250-AUTH=CRAM-MD5 PLAIN\r\n250 SIZE 1000\r\n";
    if (line == "AUTH CRAM-MD5") return "334 " + net::Base64Encode(challenge) + "\r\n";
    if (line == expectedResponse) return "235 ok\r\n";
    if (line.rfind("MAIL FROM:", 0) == 0 || line.rfind("RCPT TO:", 0) == 0) return "250 ok\r\n";
    if (line == "DATA") {
      inData = true;
      return "354 go\r\n";
    }
    if (line == "QUIT") return "221 bye\r\n";
    return "535 no\r\n";
  });
  // RFC 2195's example: user "tim", password "tanstaaftanstaaf".
  EXPECT_EQ(net::HmacMd5Hex("tanstaaftanstaaf", challenge), "b913a602c7eda7a495b4e6e7334d3890");
  net::SmtpConfig config = Config(server.port());
  config.user = "tim";
  config.password = "tanstaaftanstaaf";
  // Needed for CRAM-MD5 to be considered at all; PLAIN, the other one offered, would be refused on
  // this unencrypted connection.
  config.disable_challenge_mechanisms = false;
  // The answer is the user name, a space and the hex digest, encoded as one string.
  expectedResponse = net::Base64Encode("tim b913a602c7eda7a495b4e6e7334d3890");
  std::vector<std::string> log;
  {
    net::SmtpClient client(config);
    client.on_sent = [&log](const std::string& l) { log.push_back(l); };
    client.on_received = [&log](const std::string& l) { log.push_back(l); };
    client.Open();
    // The names come in the order offered, and SIZE, which is a separate capability, is not among
    // them.
    EXPECT_EQ(client.sasl_mechanisms(), (std::vector<std::string>{"CRAM-MD5", "PLAIN"}));
    client.Login();
    // Two recipients give two RCPT TO lines. The body line starting with a dot must go out with a
    // second dot, or a server could take a line holding only a dot for the end.
    client.Send("a@example.com", {"b@example.com", "c@example.org"}, "Subject: x\r\n\r\n.hidden line\r\nend\r\n");
    client.Close();
  }
  const std::vector<std::string>& got = server.received();
  EXPECT_TRUE(Contains(got, expectedResponse));
  EXPECT_FALSE(Contains(log, expectedResponse));
  EXPECT_FALSE(Contains(log, "tanstaaf"));
  // The challenge is kept out of the log along with the answer; its line appears as "334 *hidden*"
  // instead.
  EXPECT_FALSE(Contains(log, net::Base64Encode(challenge)));
  EXPECT_TRUE(Contains(log, "334 *hidden*"));
  EXPECT_TRUE(Contains(log, "250 queued"));  // replies after the log-in are shown again
  // An ASSERT, because `got.end() - 10` would point before the start of a shorter list. The ten
  // are MAIL, two RCPT, DATA, four message lines, the dot and QUIT.
  ASSERT_GE(got.size(), 10u);
  const std::vector<std::string> tail(got.end() - 10, got.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"MAIL FROM:<a@example.com>", "RCPT TO:<b@example.com>", "RCPT TO:<c@example.org>",
                                      "DATA", "Subject: x", "", "..hidden line", "end", ".", "QUIT"}));
}

// DIGEST-MD5 digests follow RFC 2831's example; the challenge parser takes quoted and bare values.
TEST(SmtpClientScript, DigestMd5Digests) {
  // The last argument picks the side: false gives the client's response, true the server's
  // rspauth, from otherwise equal input.
  EXPECT_EQ(net::DigestMd5Response("chris", "elwood.innosoft.com", "secret", "OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk",
                                   "00000001", "imap/elwood.innosoft.com", false),
            "d388dad90d4bbd760a152321f2143af7");
  EXPECT_EQ(net::DigestMd5Response("chris", "elwood.innosoft.com", "secret", "OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk",
                                   "00000001", "imap/elwood.innosoft.com", true),
            "ea40f60335c427b5527b84dbabcdfffd");
  net::DigestMd5Challenge c;
  ASSERT_TRUE(net::ParseDigestMd5Challenge(
      "realm=\"elwood.innosoft.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",algorithm=md5-sess,charset=utf-8", c));
  EXPECT_EQ(c.realm, "elwood.innosoft.com");
  EXPECT_EQ(c.nonce, "OA6MG9tEQGm2hh");
  EXPECT_EQ(c.qop, "auth");
  EXPECT_EQ(c.charset, "utf-8");
  net::DigestMd5Challenge bad;
  // A quoted value without its closing quote makes the whole challenge invalid.
  EXPECT_FALSE(net::ParseDigestMd5Challenge("realm=\"x", bad));
}

// A DIGEST-MD5 log-in: the server checks the response and proves itself with rspauth.
TEST(SmtpClientScript, DigestMd5Login) {
  const std::string nonce = "n0nce";
  bool accepted = false;
  ScriptedServer server("220 ready\r\n", [&](const std::string& line) -> std::string {
    // 1 means the challenge is out and the next line is taken as the response; 2 means rspauth is
    // out and an empty line is awaited.
    static int step = 0;
    if (line.rfind("EHLO", 0) == 0) return "250-ready\r\n250 AUTH DIGEST-MD5 PLAIN\r\n";
    if (line == "AUTH DIGEST-MD5") {
      step = 1;
      return "334 " + net::Base64Encode("realm=\"example.com\",nonce=\"" + nonce + "\",qop=\"auth\",charset=utf-8") +
             "\r\n";
    }
    if (step == 1) {
      step = 2;
      std::string response;
      net::Base64Decode(line, response);
      auto field = [&](const std::string& key) {
        const std::size_t at = response.find(key + "=");
        std::size_t start = at + key.size() + 1;
        if (response[start] == '"') return response.substr(start + 1, response.find('"', start + 1) - start - 1);
        return response.substr(start, response.find(',', start) - start);
      };
      const std::string cnonce = field("cnonce");
      const std::string uri = field("digest-uri");
      // The cnonce is the client's choice, so the expected digest can't be a constant and is
      // computed from the values just received.
      if (field("response") !=
          net::DigestMd5Response("tim", "example.com", "pw-123", nonce, cnonce, "00000001", uri, false))
        return "535 bad\r\n";
      // Reached only when the digest matched, so true stands for both a right response and a URI
      // made of the service and the configured host.
      accepted = uri == "smtp/127.0.0.1";
      return "334 " +
             net::Base64Encode("rspauth=" + net::DigestMd5Response("tim", "example.com", "pw-123", nonce, cnonce,
                                                                   "00000001", uri, true)) +
             "\r\n";
    }
    // The client acknowledges rspauth with an empty line, and only then is the log-in complete.
    if (step == 2 && line.empty()) return "235 ok\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    return "500 unexpected\r\n";
  });
  net::SmtpConfig config = Config(server.port());
  config.user = "tim";
  config.password = "pw-123";
  config.disable_challenge_mechanisms = false;
  {
    net::SmtpClient client(config);
    client.Open();
    EXPECT_NO_THROW(client.Login());
    client.Close();
  }
  EXPECT_TRUE(accepted);
}

// Switched off (the default), CRAM-MD5 is passed over; with only it on offer, nothing is sent.
TEST(SmtpClientScript, ChallengeMechanismsOffByDefault) {
  ScriptedServer server("220 ready\r\n", [](const std::string& line) -> std::string {
    if (line.rfind("EHLO", 0) == 0) return "250-ready\r\n250 AUTH CRAM-MD5 NTLM\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    return "500 unexpected\r\n";
  });
  {
    net::SmtpClient client(Config(server.port()));
    client.Open();
    // CRAM-MD5 is switched off and neither PLAIN nor LOGIN is offered, so Login has nothing to use
    // and throws.
    EXPECT_THROW(client.Login(), net::NetError);
    client.Close();
  }
  EXPECT_FALSE(Contains(server.received(), "AUTH"));
}

// An account set to STARTTLS ("explicit TLS") whose server offers none: the mail does not go, not
// even without a user name (where no password would be at stake).
TEST(MailSessionScript, ExplicitTlsRequiredMailNotSentInTheClear) {
  ScriptedServer server("220 plain ESMTP\r\n", [](const std::string& line) -> std::string {
    if (line.rfind("EHLO", 0) == 0) return "250-plain\r\n250 8BITMIME\r\n";
    if (line == "QUIT") return "221 bye\r\n";
    if (line == "DATA") return "354 go ahead\r\n";
    // MAIL and RCPT would be accepted, and DATA too, so a session that carried on would get
    // through and show up in the received lines.
    return "250 OK\r\n";
  });
  net::MailAccount account;
  account.smtp_server = "127.0.0.1";
  account.smtp_server_port = server.port();
  account.smtp_account = "robot@example.com";
  account.smtp_ssl = true;
  account.smtp_ssl_type = 1;  // STARTTLS
  // The run keeps only a pointer to the mail, so it has to live until RunMailSession returns.
  const net::MailContent mail{"ops@example.com", "Run finished", "All files sent", ""};
  net::MailRun run;
  run.message = &mail;
  std::vector<std::string> log;
  net::MailNetOptions options;
  options.timeouts = {5000, 5000};
  net::RunMailSession(
      account, run, [&log](const std::string& l) { log.push_back(l); }, options);
  EXPECT_FALSE(Contains(server.received(), "MAIL FROM")) << ::testing::PrintToString(server.received());
  EXPECT_FALSE(Contains(server.received(), "DATA"));
  EXPECT_TRUE(Contains(log, "does not offer STARTTLS")) << ::testing::PrintToString(log);
}

// POP3 without STLS: USER/PASS never leave the client.
TEST(Pop3ClientScript, NoPasswordOverPlainConnection) {
  ScriptedServer server("+OK POP3 ready\r\n", [](const std::string& line) -> std::string {
    // The capability list ends with a lone dot. It names USER but not STLS, so a password log-in
    // is possible here but only unencrypted.
    if (line == "CAPA") return "+OK\r\nUSER\r\nTOP\r\n.\r\n";
    if (line == "QUIT") return "+OK bye\r\n";
    return "-ERR unexpected\r\n";
  });
  {
    net::Pop3Config config;
    config.host = "127.0.0.1";
    config.port = server.port();
    config.user = "popuser";
    config.password = "Po-Secret-1";
    config.timeouts = {5000, 5000};
    net::Pop3Client pop(config);
    pop.Open();
    EXPECT_FALSE(pop.tls_active());
    EXPECT_THROW(pop.Login(), net::NetError);
    pop.Close();
  }
  // The whole list is compared, so any extra command fails the test, not just USER or PASS.
  EXPECT_EQ(server.received(), (std::vector<std::string>{"CAPA", "QUIT"}));
}

// "host:port" is split at the colon: the host before it, the port after it.
TEST(HostPort, Split) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  const Case cases[] = {
      {"pop.example.com:110", true, "pop.example.com", 110},
      {" smtp.example.com : 587 ", true, "smtp.example.com", 587},
      {"smtp.example.com", true, "smtp.example.com", 25},
      {"smtp.example.com:", true, "smtp.example.com", 25},
      {"[::1]:2525", true, "::1", 2525},
      {"::1", true, "::1", 25},
      {"smtp.example.com:abc", false, "smtp.example.com", 25},
      {"smtp.example.com:70000", false, "smtp.example.com", 25},
  };
  for (const Case& c : cases) {
    std::string host;
    // Set afresh for each case, as the 25 must survive when the text names no port, as in
    // "smtp.example.com:". "::1" also keeps it: with several colons and no brackets it is all
    // host.
    uint16_t port = 25;
    EXPECT_EQ(net::SplitHostPort(c.text, host, port), c.ok) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    // For a rejected port only the result and the host are checked. 70000 is above the 65535 a
    // uint16_t holds and must be refused, not wrapped to 4464.
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

}  // namespace
