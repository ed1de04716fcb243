#pragma once
// A TCP relay on 127.0.0.1 between a client and a server that can be frozen: it then stops moving
// bytes either way but keeps both connections open, as a stalled server or a dead link looks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "tests/support/LoopbackListener.h"

class StallRelay {
 public:
  explicit StallRelay(uint16_t target_port) : target_(target_port) {
    thread_ = std::thread([this] { Run(); });
  }
  ~StallRelay() {
    stop_ = true;
    listener_.Close();
    thread_.join();
  }
  uint16_t port() const { return listener_.port(); }
  void Freeze() { frozen_ = true; }
  // Ends both connections (a test's way out when the client under test would wait for ever).
  void Cut() {
    shutdown(client_, SHUT_RDWR);
    shutdown(server_, SHUT_RDWR);
  }

 private:
  void Run() {
    const int client = client_ = listener_.Accept(std::chrono::minutes(10));
    if (client < 0) return;
    const int server = server_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(target_);
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(client);
      close(server);
      return;
    }
    char buffer[65536];
    while (!stop_) {
      if (frozen_) {
        usleep(20000);
        continue;
      }
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          stop_ = true;
          break;
        }
        ssize_t off = 0;
        while (off < n) {
          ssize_t w = write(fds[1 - i].fd, buffer + off, static_cast<size_t>(n - off));
          if (w <= 0) break;
          off += w;
        }
      }
    }
    close(client);
    close(server);
  }
  uint16_t target_;
  testsupport::LoopbackListener listener_;
  std::atomic<int> client_{-1}, server_{-1};
  std::atomic<bool> stop_{false}, frozen_{false};
  std::thread thread_;
};
