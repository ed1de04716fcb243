#include "platform/LastError.h"

#include <cerrno>
#include <cstring>

namespace platform {

std::string ErrorText(int error) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

std::string LastErrorText() { return ErrorText(errno); }

}  // namespace platform
