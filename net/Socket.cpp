/*
 * Gives blocking-style TCP calls on non-blocking descriptors, with timeouts and a way to abort.
 * Socket::Connect and Listener::Accept produce connected Sockets; ReadSome and WriteAll try the
 * system call first and go to Wait when the kernel has nothing to give or no room to take. Wait
 * picks the tighter of the I/O timeout and the deadline, and WaitForDescriptor polls the
 * descriptor together with the abort signal. Failures are thrown as NetError, whose kind tells an
 * abort from a timeout. A descriptor has one owner: a move leaves -1 behind, and closing -1 does
 * nothing.
 */
#include "net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "net/AbortSignal.h"
#include "net/NetError.h"
#include "platform/LastError.h"

namespace net {
namespace {

void SetNonBlocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (wanted != flags) fcntl(fd, F_SETFL, wanted);  // a socket made non-blocking needs no second call
}

std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(address);
    // An IPv4-mapped address is shown as plain IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
      inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &a6.sin6_addr, text, sizeof text);
    }
  }
  return text;
}

uint16_t AddressPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// Tuning shared by every connection: no Nagle delay for the command dialogue.
void TuneSocket(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

}  // namespace

// This clock does not jump when the system time is changed; set_deadline expects its time on the
// same clock.
int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 30000 gives "30 s" and 1500 gives "1.5 s"; %g leaves out trailing zeros.
std::string SecondsText(int64_t ms) {
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  char text[32];
  snprintf(text, sizeof text, "%g s", static_cast<double>(ms) / 1000.0);
  return text;
}

// Returns once fd is ready or in error, and throws on an abort, a timeout or a failing poll. A
// timeout_ms of zero or less waits without limit, and abort may be null. With look_first above
// zero it first polls without sleeping for that long.
void WaitForDescriptor(int fd, short events, int timeout_ms, AbortSignal* abort, const char* what,
                       std::chrono::microseconds look_first) {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  // Fixed once, before the loop, so that rounds repeated after a signal or while looking do not
  // stretch the timeout.
  const auto deadline = now + std::chrono::milliseconds(timeout_ms);
  const auto look_until = now + look_first;
  for (;;) {
    if (abort && abort->raised()) throw NetError(NetErrorKind::Aborted, "Operation aborted");
    pollfd fds[2] = {{fd, events, 0}, {abort ? abort->fd() : -1, POLLIN, 0}};
    int wait = -1;
    if (timeout_ms > 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) throw NetError(NetErrorKind::Timeout, std::string(what) + " timed out");
      wait = static_cast<int>(left);
    }
    if (look_first.count() > 0 && Clock::now() < look_until) wait = 0;  // still looking: no sleep yet
    int n = poll(fds, abort ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw NetError(NetErrorKind::Io, std::string("poll: ") + platform::LastErrorText());
    }
    // Tested before the descriptor, so an abort wins when both are ready in the same round.
    if (abort && (fds[1].revents & POLLIN)) throw NetError(NetErrorKind::Aborted, "Operation aborted");
    if (fds[0].revents != 0) return;  // ready, or an error the next call will report
    if (n == 0 && timeout_ms > 0 && Clock::now() >= deadline) {
      throw NetError(NetErrorKind::Timeout, std::string(what) + " timed out");
    }
  }
}

// Takes over fd, which may be -1 for an empty Socket. abort is kept as a plain pointer and used in
// later calls, so the signal must outlive the Socket.
Socket::Socket(int fd, const Timeouts& timeouts, AbortSignal* abort) : fd_(fd), timeouts_(timeouts), abort_(abort) {
  if (fd_ >= 0) SetNonBlocking(fd_, true);
}

Socket::~Socket() { Close(); }

Socket::Socket(Socket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      timeouts_(other.timeouts_),
      abort_(other.abort_),
      deadline_ms_(std::exchange(other.deadline_ms_, 0)),
      deadline_message_(std::move(other.deadline_message_)),
      answers_soon_(other.answers_soon_) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  // A Socket moved onto itself must skip Close, which would close the very descriptor being taken
  // over.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    timeouts_ = other.timeouts_;
    abort_ = other.abort_;
    deadline_ms_ = std::exchange(other.deadline_ms_, 0);
    deadline_message_ = std::move(other.deadline_message_);
    answers_soon_ = other.answers_soon_;
  }
  return *this;
}

// Tries the addresses in the order getaddrinfo gives them until one connects. connect_ms applies
// to each address, so three silent ones at 10000 ms take about 30 s.
Socket Socket::Connect(const std::string& host, uint16_t port, const Timeouts& timeouts, AbortSignal* abort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // A literal address needs no lookup; AI_ADDRCONFIG would ask the kernel for the host's
  // addresses on every call (each FTP data connection goes to the peer's literal address).
  in6_addr literal{};
  const bool numeric =
      inet_pton(AF_INET, host.c_str(), &literal) == 1 || inet_pton(AF_INET6, host.c_str(), &literal) == 1;
  hints.ai_flags = numeric ? AI_NUMERICHOST | AI_NUMERICSERV : AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    throw NetError(NetErrorKind::Resolve, "Cannot resolve host " + host + ": " + gai_strerror(rc));
  }
  std::string last_error = "no address";
  NetErrorKind last_kind = NetErrorKind::Connect;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      last_error = platform::LastErrorText();
      continue;
    }
    // From here s owns fd, so a continue or a throw below closes it.
    Socket s(fd, timeouts, abort);
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last_error = platform::LastErrorText();
        continue;
      }
      try {
        WaitForDescriptor(fd, POLLOUT, timeouts.connect_ms, abort, "Connection");
      } catch (const NetError& e) {
        // An abort ends the whole attempt, while a timeout goes on to the next address. The list
        // has no destructor, hence freeaddrinfo before the rethrow.
        if (e.kind() == NetErrorKind::Aborted) {
          freeaddrinfo(found);
          throw;
        }
        last_error = e.what();
        last_kind = e.kind();
        continue;
      }
      // Writable means that connecting has finished, not that it worked: a refused connection
      // shows up here in SO_ERROR.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        last_error = platform::ErrorText(error);
        last_kind = NetErrorKind::Connect;
        continue;
      }
    }
    freeaddrinfo(found);
    TuneSocket(fd);
    return s;
  }
  freeaddrinfo(found);
  throw NetError(last_kind, "Cannot connect to " + host + ":" + service + ": " + last_error);
}

// steady_ms is a point in time as SteadyNowMs counts it, not a duration; zero or less switches the
// deadline off. message becomes the error text once it has passed.
void Socket::set_deadline(int64_t steady_ms, const std::string& message) {
  deadline_ms_ = steady_ms;
  deadline_message_ = message;
}

void Socket::Wait(short events) {
  if (fd_ < 0) throw NetError(NetErrorKind::Io, "Socket is closed");
  int timeout = timeouts_.io_ms;
  bool deadline_binds = false;
  if (deadline_ms_ > 0) {
    const int64_t left = deadline_ms_ - SteadyNowMs();
    if (left <= 0) throw NetError(NetErrorKind::Timeout, deadline_message_);
    // With io_ms 30000 and 5000 ms left, the wait is 5000 and the deadline binds; with 60000 left,
    // io_ms stays in force. An io_ms of zero means no limit, so the deadline takes over.
    if (timeout <= 0 || left < timeout) {
      timeout = static_cast<int>(left);
      deadline_binds = true;
    }
  }
  // A near server (loopback, a LAN) answers within microseconds, often sooner than a thread that
  // went to sleep is woken again, which costs most on a virtual machine (measured there: 2,000
  // small files from a server on loopback took 10% longer without this). So while this socket's
  // data keeps coming that soon, a wait for it looks for it that long before it sleeps. A far
  // server's data comes later: after the first such wait, its waits sleep at once.
  constexpr std::chrono::microseconds kLookBeforeSleeping{200};
  const bool reading = events == POLLIN;
  const auto started = std::chrono::steady_clock::now();
  try {
    WaitForDescriptor(fd_, events, timeout, abort_, events & POLLOUT ? "Write" : "Read",
                      reading && answers_soon_ ? kLookBeforeSleeping : std::chrono::microseconds{0});
    if (reading) answers_soon_ = std::chrono::steady_clock::now() - started <= kLookBeforeSleeping;
  } catch (const NetError& e) {
    // A timeout caused by the deadline gets the caller's message; one from io_ms keeps "Read timed
    // out" or "Write timed out".
    if (deadline_binds && e.kind() == NetErrorKind::Timeout) throw NetError(NetErrorKind::Timeout, deadline_message_);
    throw;
  }
}

// Returns as soon as some bytes are there, often fewer than size; for a non-zero size, 0 means the
// peer has ended its side. Trying recv before waiting saves a poll when data is already buffered.
size_t Socket::ReadSome(void* buffer, size_t size) {
  for (;;) {
    if (fd_ < 0) throw NetError(NetErrorKind::Io, "Socket is closed");
    if (abort_ && abort_->raised()) throw NetError(NetErrorKind::Aborted, "Operation aborted");
    ssize_t n = recv(fd_, buffer, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      throw NetError(NetErrorKind::Io, "Receive failed: " + platform::LastErrorText());
    }
    Wait(POLLIN);
  }
}

// Loops because send may take just a part: of 10000 bytes it may accept 4000, then p moves on and
// 6000 remain. io_ms limits each wait, not the whole write, and after a throw part of the data may
// already have gone out.
void Socket::WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    if (fd_ < 0) throw NetError(NetErrorKind::Io, "Socket is closed");
    if (abort_ && abort_->raised()) throw NetError(NetErrorKind::Aborted, "Operation aborted");
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE, which by
    // default ends the process.
    ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw NetError(errno == EPIPE || errno == ECONNRESET ? NetErrorKind::Closed : NetErrorKind::Io,
                     "Send failed: " + platform::LastErrorText());
    }
    Wait(POLLOUT);
  }
}

// Ends the sending half: the peer reads end of data while this side can still receive.
void Socket::ShutdownWrite() {
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

void Socket::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

// Hands the descriptor, back in blocking mode, to the caller, who must close it. Later reads and
// writes on this Socket throw as on a closed one.
int Socket::Release() {
  if (fd_ >= 0) SetNonBlocking(fd_, false);
  return std::exchange(fd_, -1);
}

std::string Socket::PeerAddress() const {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return {};
  return AddressText(a);
}

uint16_t Socket::PeerPort() const {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return AddressPort(a);
}

std::string Socket::LocalAddress() const {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return {};
  return AddressText(a);
}

// An IPv4 peer on a dual-stack socket has a mapped address and counts as IPv4, in line with
// AddressText. A closed Socket gives false.
bool Socket::IsIpv6() const {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
  return a.ss_family == AF_INET6 && !IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
}

Listener::~Listener() { Close(); }

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_), address_(std::move(other.address_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
    address_ = std::move(other.address_);
  }
  return *this;
}

// Takes a literal IPv4 or IPv6 address, not a host name. The zeroed sockaddr leaves the port at 0,
// so the kernel picks a free one, and getsockname then tells which.
Listener Listener::Open(const std::string& local_address) {
  sockaddr_storage a{};
  socklen_t length = 0;
  if (inet_pton(AF_INET, local_address.c_str(), &reinterpret_cast<sockaddr_in&>(a).sin_addr) == 1) {
    a.ss_family = AF_INET;
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, local_address.c_str(), &reinterpret_cast<sockaddr_in6&>(a).sin6_addr) == 1) {
    a.ss_family = AF_INET6;
    length = sizeof(sockaddr_in6);
  } else {
    throw NetError(NetErrorKind::Local, "Not a local address: " + local_address);
  }
  Listener l;
  l.fd_ = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (l.fd_ < 0) throw NetError(NetErrorKind::Io, "socket: " + platform::LastErrorText());
  // l already owns the descriptor, so the throw closes it. A backlog of 1 is enough because Accept
  // takes a single connection.
  if (bind(l.fd_, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(l.fd_, 1) != 0) {
    throw NetError(NetErrorKind::Io, "Cannot listen on " + local_address + ": " + platform::LastErrorText());
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  getsockname(l.fd_, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  l.port_ = AddressPort(bound);
  l.address_ = local_address;
  return l;
}

// Takes one connection and then closes the listener, so a second call throws. After a timeout the
// listener stays open and Accept may be called again.
Socket Listener::Accept(const Timeouts& timeouts, AbortSignal* abort) {
  for (;;) {
    if (fd_ < 0) throw NetError(NetErrorKind::Io, "Listener is closed");
    int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      Close();
      TuneSocket(fd);
      return Socket(fd, timeouts, abort);
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      throw NetError(NetErrorKind::Io, "accept: " + platform::LastErrorText());
    }
    WaitForDescriptor(fd_, POLLIN, timeouts.connect_ms, abort, "Data connection");
  }
}

void Listener::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace net
