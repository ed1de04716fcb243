// The loopback listener every scripted server and relay stands on: a client gets through, an
// Accept with nobody coming ends at its deadline, and Close() from another thread frees a
// waiting Accept (the fixtures' destructors rely on it).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/support/LoopbackListener.h"

namespace testsupport {
namespace {
using namespace std::chrono_literals;

int ConnectTo(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(LoopbackListener, AcceptsAClientAndCarriesBytes) {
  LoopbackListener listener;
  ASSERT_GT(listener.port(), 0);
  const int client = ConnectTo(listener.port());
  ASSERT_GE(client, 0);
  const int server = listener.Accept(10s);
  ASSERT_GE(server, 0);
  ASSERT_EQ(write(client, "ping", 4), 4);
  char buffer[4] = {};
  EXPECT_EQ(read(server, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  close(server);
  close(client);
}

TEST(LoopbackListener, AcceptEndsAtItsDeadlineOrOnClose) {
  LoopbackListener listener;
  EXPECT_EQ(listener.Accept(20ms), -1);  // nobody connects

  int accepted = 0;
  std::thread waiter([&] { accepted = listener.Accept(10min); });  // freed by Close(), not the deadline
  std::this_thread::sleep_for(50ms);
  listener.Close();
  waiter.join();
  EXPECT_EQ(accepted, -1);
  EXPECT_EQ(ConnectTo(listener.port()), -1);  // no longer listening
  EXPECT_EQ(listener.Accept(1s), -1);
}

}  // namespace
}  // namespace testsupport
