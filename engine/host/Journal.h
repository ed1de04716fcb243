#pragma once
// The engine's and the launcher's messages for the administrator: the system journal and stderr
// (the engine has no user to show a box to).
#include <string>

namespace host {

// Writes `text` to the journal with error priority and as one line to stderr, its control
// characters written out (platform::EscapeControlCharacters).
void JournalError(const std::string& text);

}  // namespace host
