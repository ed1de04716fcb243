#pragma once
// The engine's messages for the administrator: the system journal and stderr (the launcher, which
// links nothing of the engine, writes its own the same way; the engine has no user to show a box to).
#include <string>

namespace host {

// Writes `text` to the journal with error priority and as one line to stderr, its control
// characters written out (platform::EscapeControlCharacters).
void JournalError(const std::string& text);

}  // namespace host
