#pragma once
// A listening TCP socket on 127.0.0.1, on a port the kernel picks: the one way the tests and
// benchmarks stand up a scripted server, a relay or a peer that never speaks.
//
//   testsupport::LoopbackListener listener;        // bound and listening (throws when it cannot)
//   listener.port()                                 // where the client under test connects
//   int fd = listener.Accept(std::chrono::seconds(5));   // a connection, or -1 (deadline, Close())
//   listener.Close();                               // from any thread: a waiting Accept returns -1
#include <atomic>
#include <chrono>
#include <cstdint>

namespace testsupport {

class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 16);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }

  // Waits until `deadline` has passed for one connection and returns its socket (close-on-exec,
  // the caller closes it); -1 when none came in time or the listener was closed.
  int Accept(std::chrono::milliseconds deadline);
  // Stops listening; an Accept waiting in another thread returns at once. The socket itself is
  // released by the destructor, so a thread still inside Accept never sees its number reused.
  void Close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> closed_{false};
};

}  // namespace testsupport
