#include "net/AbortSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace net {

AbortSignal::AbortSignal() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

AbortSignal::~AbortSignal() {
  if (fd_ >= 0) close(fd_);
}

void AbortSignal::Raise() {
  // The count first: a Reset that sees the flag then always finds the count it takes back.
  uint64_t one = 1;
  if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
  raised_ = true;
}

void AbortSignal::Reset() {
  // Only a raised signal has a count to take back: the common case costs no system call.
  if (!raised_.exchange(false)) return;
  uint64_t value;
  if (fd_ >= 0) (void)!read(fd_, &value, sizeof value);
}

}  // namespace net
