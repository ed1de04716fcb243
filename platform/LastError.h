#pragma once
// Error texts for errno values (the system's message text for a failed call).
#include <string>

namespace platform {

// The system's message text for an errno value, e.g. "No such file or directory".
std::string ErrorText(int error);
// ErrorText(errno), read at the call.
std::string LastErrorText();

}  // namespace platform
