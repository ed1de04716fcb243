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
  raised_ = true;
  uint64_t one = 1;
  if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
}

void AbortSignal::Reset() {
  raised_ = false;
  uint64_t value;
  if (fd_ >= 0) (void)!read(fd_, &value, sizeof value);
}

}  // namespace net
