#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

namespace platform {

uint64_t RandomUint64() {
  uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  for (std::size_t got = 0; got < sizeof value;) {
    const ssize_t n = ::getrandom(bytes + got, sizeof value - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    // Interrupted by a signal: asked again. The call fails otherwise only on a kernel without it
    // (before 3.17), which this program does not run on.
    else if (errno != EINTR)
      break;
  }
  return value;
}

}  // namespace platform
