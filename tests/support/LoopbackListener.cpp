/*
 * Listens on a loopback port picked by the system and hands out connections until a deadline
 * passes or the listener is closed. Close may come from another thread: it sets a flag that Accept
 * rechecks and shuts the socket down to wake it. The descriptor is released only by the
 * destructor, so Accept must have returned before then.
 */
#include "tests/support/LoopbackListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testsupport {

LoopbackListener::LoopbackListener(int backlog) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and bind picks a free one, which getsockname reports.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, backlog) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Taken before close, which may overwrite errno.
    const std::string why = std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("cannot listen on 127.0.0.1: " + why);
  }
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  Close();
  ::close(fd_);
}

// The caller owns the returned descriptor; -1 means timeout, closure or error.
int LoopbackListener::Accept(std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!closed_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Zero still polls once, so a zero deadline can take a waiting connection.
    if (left.count() < 0) return -1;
    pollfd p{fd_, POLLIN, 0};
    // Whole slices of at most a second, so that even an overlong deadline stays a plain int.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0 || closed_) continue;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) return -1;
  }
  return -1;
}

void LoopbackListener::Close() {
  if (closed_.exchange(true)) return;
  // Shutting a listening socket down wakes every poll and accept waiting on it.
  ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace testsupport
