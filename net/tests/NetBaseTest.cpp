// The shared network base: reply reader, time-outs and abort of blocking I/O.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "net/AbortSignal.h"
#include "net/Channel.h"
#include "net/NetError.h"
#include "net/Pingpong.h"
#include "net/Proxy.h"
#include "tests/support/Waiting.h"

namespace {

// A connected pair: our Channel on one end, a raw descriptor for the "server" on the other.
struct Pair {
  net::Channel client;
  int server = -1;
  explicit Pair(net::Timeouts timeouts = {}, net::AbortSignal* abort = nullptr) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client = net::Channel(net::Socket(fds[0], timeouts, abort));
    server = fds[1];
  }
  ~Pair() { close(server); }
  void Serve(const std::string& text) { ASSERT_EQ(write(server, text.data(), text.size()), (ssize_t)text.size()); }
  std::string Received() {
    char buffer[4096];
    ssize_t n = read(server, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
};

// Multi-line replies end only at the line with the same code and a blank; single lines, a bare
// code and replies split across reads all parse; every line reaches the hook.
TEST(Pingpong, ReadsNumericReplies) {
  Pair p;
  net::Pingpong pp(net::ReplyStyle::Numeric);
  pp.Attach(&p.client);
  std::vector<std::string> seen;
  pp.on_receive = [&](const std::string& l) { seen.push_back(l); };
  p.Serve("220 Welcome\r\n211-Features:\r\n MLST type*;size*;\r\n211 not the end\r\n 211 nor this\r\n211 End\r\n");
  p.Serve("200\r\n");
  EXPECT_EQ(pp.ReadReply().code, 220);
  const net::Reply& r = pp.ReadReply();
  EXPECT_EQ(r.code, 211);
  ASSERT_EQ(r.lines.size(), 3u);  // "211 not the end" ends it: same code and a blank
  EXPECT_EQ(r.last_line(), "211 not the end");
  // The stray line left over is not a reply: a protocol error, not a hang.
  EXPECT_THROW(pp.ReadReply(), net::NetError);
  pp.ReadReply();
  EXPECT_EQ(pp.ReadReply().code, 200);
  EXPECT_EQ(seen.front(), "220 Welcome");
  // A reply arriving in pieces.
  std::thread writer([&] {
    p.Serve("230-Hel");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.Serve("lo\r\n230 OK\n");
  });
  EXPECT_EQ(pp.ReadReply().lines.size(), 2u);
  writer.join();
}

// Asked with no time to wait, whether a reply is there is told at once: no while the server is
// silent, then yes once it wrote, and yes while the next reply is already in hand. (The server
// here writes only once it was asked: a wait would see its reply come.)
TEST(Pingpong, AReplyThereNowIsToldWithoutWaiting) {
  Pair p;
  net::Pingpong pp(net::ReplyStyle::Numeric);
  pp.Attach(&p.client);
  std::promise<void> asked;
  std::thread server([&, told = asked.get_future()] {
    told.wait_for(testsupport::kEventWait);  // ready at once too when the test ended early
    p.Serve("150 Opening\r\n226 Done\r\n");
  });
  EXPECT_FALSE(pp.ReplyWithin(0));
  asked.set_value();
  server.join();
  EXPECT_TRUE(pp.ReplyWithin(0));
  EXPECT_EQ(pp.ReadReply().code, 150);
  EXPECT_TRUE(pp.ReplyWithin(0));
  EXPECT_EQ(pp.ReadReply().code, 226);
}

// POP3 status lines, and a server that hangs up mid-dialogue.
TEST(Pingpong, Pop3AndClosedConnection) {
  Pair p;
  net::Pingpong pp(net::ReplyStyle::Pop3);
  pp.Attach(&p.client);
  p.Serve("+OK ready\r\n-ERR no\r\n");
  EXPECT_EQ(pp.ReadReply().code, 1);
  EXPECT_EQ(pp.ReadReply().code, 0);
  shutdown(p.server, SHUT_WR);
  try {
    pp.ReadReply();
    FAIL();
  } catch (const net::NetError& e) {
    EXPECT_EQ(e.kind(), net::NetErrorKind::Closed);
  }
}

// Secrets never reach the hook, and a command holding a line break is never sent.
TEST(Pingpong, MasksSecretsAndRefusesLineBreaks) {
  Pair p;
  net::Pingpong pp(net::ReplyStyle::Numeric);
  pp.Attach(&p.client);
  std::vector<std::string> sent;
  pp.on_send = [&](const std::string& l) { sent.push_back(l); };
  pp.AddSecret("s3cret");
  const std::string masked = "PASS *hidden*";
  pp.Send("PASS pw", &masked);
  pp.Send("USER bob@host s3cret");
  EXPECT_EQ(p.Received(), "PASS pw\r\nUSER bob@host s3cret\r\n");
  EXPECT_EQ(sent, (std::vector<std::string>{"PASS *hidden*", "USER bob@host *hidden*"}));
  for (const std::string& bad : {std::string("CWD a\r\nDELE b"), std::string("CWD a\nb"), std::string("CWD a\0b", 7)}) {
    EXPECT_THROW(pp.Send(bad), net::NetError);
  }
  EXPECT_EQ(sent.size(), 2u);
}

// Replies read ahead wait for the same lines in the same order, and reach the hooks only when
// taken. A line asked out of order gets none, and every reply still waiting is dropped; so does
// any other command sent in between.
TEST(Pingpong, RepliesAheadAreTakenInOrderOnly) {
  Pair p;
  net::Pingpong pp(net::ReplyStyle::Numeric);
  pp.Attach(&p.client);
  std::vector<std::string> seen;
  pp.on_send = [&](const std::string& l) { seen.push_back("=> " + l); };
  pp.on_receive = [&](const std::string& l) { seen.push_back("<= " + l); };
  p.Serve("213 20200101000000\r\n213-Modified\r\n213 20200202000000\r\n550 No such file\r\n");
  pp.SendAhead({"MDTM /a", "MDTM /b", "MDTM /c"});
  EXPECT_EQ(p.Received(), "MDTM /a\r\nMDTM /b\r\nMDTM /c\r\n");
  EXPECT_TRUE(seen.empty());
  ASSERT_NE(pp.TakeAhead("MDTM /a"), nullptr);
  const net::Reply* b = pp.TakeAhead("MDTM /b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->last_line(), "213 20200202000000");
  EXPECT_EQ(pp.last_reply().code, 213);
  EXPECT_EQ(seen, (std::vector<std::string>{"=> MDTM /a", "<= 213 20200101000000", "=> MDTM /b", "<= 213-Modified",
                                            "<= 213 20200202000000"}));

  // Out of order: /c is asked before /b; neither reply is used, now or later.
  p.Serve("213 20200101000000\r\n213 20200202000000\r\n");
  pp.SendAhead({"MDTM /b", "MDTM /c"});
  p.Received();
  EXPECT_EQ(pp.TakeAhead("MDTM /c"), nullptr);
  EXPECT_EQ(pp.TakeAhead("MDTM /b"), nullptr);

  // Another command in between drops them too.
  p.Serve("213 20200101000000\r\n213 20200202000000\r\n");
  pp.SendAhead({"MDTM /a", "MDTM /b"});
  p.Received();
  pp.Send("NOOP");
  EXPECT_EQ(pp.TakeAhead("MDTM /a"), nullptr);
}

// A batch whose replies are not each in their place is refused whole (a protocol error, nothing
// waits): replies the server never sent (it dropped the lines: the batch runs into the time-out),
// a reply sent twice (bytes left after the last one, or a reply in the closing line's place), a
// reply that cannot be its line's, replies past the batch's bound. The hooks see the dialogue
// again afterwards.
TEST(Pingpong, BatchOutOfStepIsRefused) {
  const auto fits = [](const std::string& line, const net::Reply& reply) {
    return line == "NOOP" ? reply.code == 200 : reply.code != 200;
  };
  const std::string big_line(60 * 1024, 'x');
  std::string big_reply = "213-Modified\r\n";
  for (int i = 0; i < 5; ++i) big_reply += big_line + "\r\n";
  big_reply += "213 20200101000000\r\n";
  struct Case {
    const char* what;
    std::string replies;
    std::string closing;
    net::NetErrorKind kind;
  };
  const Case cases[] = {
      {"replies dropped", "213 20200101000000\r\n", "", net::NetErrorKind::Timeout},
      {"a reply twice, left over", "213 20200101000000\r\n213 20200101000000\r\n213 20200202000000\r\n", "",
       net::NetErrorKind::Protocol},
      {"a reply twice, in the closing line's place",
       "213 20200101000000\r\n213 20200101000000\r\n213 20200202000000\r\n", "NOOP", net::NetErrorKind::Protocol},
      {"a reply missing, the closing line's in its place", "213 20200101000000\r\n200 NOOP ok\r\n", "NOOP",
       net::NetErrorKind::Protocol},
      {"replies past the batch's bound", big_reply + "213 20200202000000\r\n", "", net::NetErrorKind::Protocol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p(net::Timeouts{1000, 200});
    net::Pingpong pp(net::ReplyStyle::Numeric);
    pp.Attach(&p.client);
    std::vector<std::string> seen;
    pp.on_receive = [&](const std::string& l) { seen.push_back(l); };
    // Written while the client reads: more than the socket holds.
    std::thread server([&] { send(p.server, c.replies.data(), c.replies.size(), MSG_NOSIGNAL); });
    try {
      pp.SendAhead({"MDTM /a", "MDTM /b"}, fits, c.closing);
      ADD_FAILURE() << "not refused";
    } catch (const net::NetError& e) {
      EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
    if (c.kind != net::NetErrorKind::Timeout) p.client.Close();  // the session ends: the writer stops
    server.join();
    EXPECT_EQ(pp.TakeAhead("MDTM /a"), nullptr);
    EXPECT_TRUE(seen.empty());
    if (c.kind == net::NetErrorKind::Timeout) {
      p.Serve("200 OK\r\n");
      EXPECT_EQ(pp.ReadReply().code, 200);
      EXPECT_EQ(seen, (std::vector<std::string>{"200 OK"}));
    }
  }
  // In place, the closing line's reply is checked and dropped: it is never taken.
  Pair p;
  net::Pingpong pp(net::ReplyStyle::Numeric);
  pp.Attach(&p.client);
  p.Serve("213 20200101000000\r\n213 20200202000000\r\n200 NOOP ok\r\n");
  pp.SendAhead({"MDTM /a", "MDTM /b"}, fits, "NOOP");
  EXPECT_EQ(p.Received(), "MDTM /a\r\nMDTM /b\r\nNOOP\r\n");
  EXPECT_NE(pp.TakeAhead("MDTM /a"), nullptr);
  EXPECT_NE(pp.TakeAhead("MDTM /b"), nullptr);
  EXPECT_EQ(pp.TakeAhead("NOOP"), nullptr);
}

// A read that gets nothing ends with a time-out; an abort from another thread ends it at once.
TEST(Socket, ReadTimeoutAndAbort) {
  {
    Pair p(net::Timeouts{1000, 100});
    char c;
    try {
      p.client.ReadSome(&c, 1);
      FAIL();
    } catch (const net::NetError& e) {
      EXPECT_EQ(e.kind(), net::NetErrorKind::Timeout);
    }
  }
  net::AbortSignal abort;
  Pair p(net::Timeouts{1000, 60000}, &abort);  // not aborted, the read would end in a time-out
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    abort.Raise();
  });
  char c;
  try {
    p.client.ReadSome(&c, 1);
    FAIL();
  } catch (const net::NetError& e) {
    EXPECT_EQ(e.kind(), net::NetErrorKind::Aborted);
  }
  aborter.join();
  abort.Reset();
  p.Serve("x");
  EXPECT_EQ(p.client.ReadSome(&c, 1), 1u);
}

// A peer whose data came late is waited for asleep from then on, at no cost in CPU time however
// long it takes (a wait looks for the data first only while it keeps coming soon).
TEST(Socket, LateDataIsWaitedForAsleep) {
  Pair p;
  const auto cpu_us = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  };
  const auto read_late_byte = [&] {
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      p.Serve("x");
    });
    char c;
    const double before = cpu_us();
    EXPECT_EQ(p.client.ReadSome(&c, 1), 1u);
    const double spent = cpu_us() - before;
    late.join();
    return spent;
  };
  read_late_byte();  // nothing known of this peer yet: looked for first
  // A look before sleeping costs every read about 200 us of processor time; a busy machine adds
  // to single reads (interrupts, page faults), so the cheapest of a few reads is what tells.
  double cheapest = read_late_byte();
  for (int i = 0; i < 4; ++i) cheapest = std::min(cheapest, read_late_byte());
  EXPECT_LT(cheapest, 150.0);
}

// The SOCKS handshakes byte by byte, against a proxy played by the test: SOCKS 4 sends the
// address, 4A the name, 5 negotiates user/password; a refusal is a Proxy error.
TEST(Proxy, SocksHandshakes) {
  struct Row {
    net::ProxyKind kind;
    std::string user, password;
    std::string expected_request;  // what the client must send (after the SOCKS5 greeting, if any)
    std::string reply;             // what the proxy answers
    bool ok;
  } rows[] = {
      {net::ProxyKind::Socks4, "uid", "", std::string("\x04\x01\x00\x15\x7f\x00\x00\x01uid\0", 12),
       std::string("\x00\x5a\0\0\0\0\0\0", 8), true},
      {net::ProxyKind::Socks4a, "", "", std::string("\x04\x01\x00\x15\x00\x00\x00\x01\0files.example\0", 23),
       std::string("\x00\x5a\0\0\0\0\0\0", 8), true},
      {net::ProxyKind::Socks4a, "", "", std::string("\x04\x01\x00\x15\x00\x00\x00\x01\0files.example\0", 23),
       std::string("\x00\x5b\0\0\0\0\0\0", 8), false},
      {net::ProxyKind::Socks5, "user", "pw",
       std::string("\x05\x02\x00\x02", 4) + std::string("\x01\x04user\x02pw", 9) +
           std::string("\x05\x01\x00\x03\x0d", 5) + "files.example" + std::string("\x00\x15", 2),
       std::string("\x05\x02", 2) + std::string("\x01\x00", 2) + std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10), true},
  };
  for (const Row& row : rows) {
    net::Listener listener = net::Listener::Open("127.0.0.1");
    std::string received;
    std::thread proxy([&] {
      net::Socket s = listener.Accept({2000, 2000}, nullptr);
      // Read what the client sends until it waits for us, answering as we go.
      size_t answered = 0;
      while (received.size() < row.expected_request.size()) {
        char buffer[256];
        size_t n = s.ReadSome(buffer, sizeof buffer);
        if (n == 0) break;
        received.append(buffer, n);
        if (row.kind == net::ProxyKind::Socks5) {
          // greeting -> method choice, auth -> status, request -> reply
          const size_t steps[] = {4, 13, row.expected_request.size()};
          const size_t replies[] = {2, 2, 10};
          for (size_t i = 0; i < 3; ++i) {
            size_t before = 0;
            for (size_t j = 0; j < i; ++j) before += replies[j];
            if (received.size() >= steps[i] && answered == before) {
              s.WriteAll(row.reply.data() + before, replies[i]);
              answered += replies[i];
            }
          }
        }
      }
      if (row.kind != net::ProxyKind::Socks5) s.WriteAll(row.reply);
      if (row.ok) s.WriteAll(std::string("hi"));
    });
    net::ProxySettings settings{row.kind, "127.0.0.1", listener.port(), row.user, row.password};
    const std::string target = row.kind == net::ProxyKind::Socks4 ? "127.0.0.1" : "files.example";
    try {
      net::Socket tunnel = net::ConnectVia(settings, target, 21, {2000, 2000}, nullptr);
      EXPECT_TRUE(row.ok);
      char buffer[2];
      size_t got = 0;
      while (got < 2) got += tunnel.ReadSome(buffer + got, 2 - got);
      EXPECT_EQ(std::string(buffer, 2), "hi");
    } catch (const net::NetError& e) {
      EXPECT_FALSE(row.ok) << e.what();
      EXPECT_EQ(e.kind(), net::NetErrorKind::Proxy);
    }
    proxy.join();
    EXPECT_EQ(received, row.expected_request);
  }
}

}  // namespace
