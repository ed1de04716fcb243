#pragma once
// Socket: a TCP connection on our own non-blocking descriptor, used as a blocking stream with
// connect and read/write time-outs. Every wait also watches an optional AbortSignal, so another
// thread can end a transfer at once. Listener: a passive socket for active-mode data connections.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

class AbortSignal;

// Time limits in milliseconds; 0 means no limit.
struct Timeouts {
  int connect_ms = 30000;
  int io_ms = 60000;  // longest wait for any byte to move
};

class Socket {
 public:
  Socket() = default;
  // Takes ownership of a connected descriptor.
  explicit Socket(int fd, const Timeouts& timeouts = {}, AbortSignal* abort = nullptr);
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Resolves host (name or address) and connects to the first address that answers.
  static Socket Connect(const std::string& host, uint16_t port, const Timeouts& timeouts, AbortSignal* abort);

  // Reads what is there (at least one byte); 0 at end of stream. Throws NetError on time-out,
  // abort or error.
  size_t ReadSome(void* buffer, size_t size);
  void WriteAll(const void* data, size_t size);
  void WriteAll(const std::string& text) { WriteAll(text.data(), text.size()); }
  // Waits until the descriptor is ready for POLLIN or POLLOUT; throws on time-out or abort.
  void Wait(short events);

  void ShutdownWrite();
  void Close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Hands the descriptor over (e.g. to libssh); the Socket no longer owns it. The descriptor is
  // left in blocking mode.
  int Release();

  std::string PeerAddress() const;  // numeric address of the peer
  uint16_t PeerPort() const;
  std::string LocalAddress() const;  // numeric address of our end
  bool IsIpv6() const;

  void set_timeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  const Timeouts& timeouts() const { return timeouts_; }
  void set_abort(AbortSignal* abort) { abort_ = abort; }
  // An overall limit on top of io_ms, in milliseconds of the steady clock (SteadyNowMs): no wait
  // goes past it, and one that would fails as a time-out with the message given. 0 clears it.
  void set_deadline(int64_t steady_ms, const std::string& message = {});
  int64_t deadline() const { return deadline_ms_; }
  AbortSignal* abort_signal() const { return abort_; }

 private:
  int fd_ = -1;
  Timeouts timeouts_;
  AbortSignal* abort_ = nullptr;
  int64_t deadline_ms_ = 0;
  std::string deadline_message_;
  bool answers_soon_ = true;  // the last wait for data ended within the time Wait looks first
};

class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on an ephemeral port of the given local address.
  static Listener Open(const std::string& local_address);
  uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }
  // Waits for one connection (connect time-out applies) and stops listening.
  Socket Accept(const Timeouts& timeouts, AbortSignal* abort);
  void Close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::string address_;
};

// Milliseconds of the steady clock, the scale of Socket deadlines.
int64_t SteadyNowMs();
// A duration for messages: "60 s", "0.25 s".
std::string SecondsText(int64_t ms);

// Waits for events on fd and on the abort signal; throws NetError on time-out (timeout_ms > 0) or
// abort. what names the wait in the error message. For look_first it looks without sleeping.
void WaitForDescriptor(int fd, short events, int timeout_ms, AbortSignal* abort, const char* what,
                       std::chrono::microseconds look_first = std::chrono::microseconds{0});

}  // namespace net
