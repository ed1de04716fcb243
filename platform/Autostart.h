#pragma once
// Starting the desktop program with the user's session: the autostart entry
// $XDG_CONFIG_HOME/autostart/quillbeck.desktop (default ~/.config/autostart/).
#include <string>

namespace platform {

// Where the entry lives: $XDG_CONFIG_HOME (an absolute value only), else ~/.config, then
// "/autostart/quillbeck.desktop".
std::string AutostartFilePath();

// True when the entry exists and does not say Hidden=true (a hidden entry is switched off).
bool IsAutostartEnabled();

// Writes the entry atomically with Exec naming `program` (quoted and escaped, so a path with
// blanks, quotes or "%" starts exactly that program). False, with the reason, when it could not be
// written or the path holds a line break or another control character.
bool EnableAutostart(const std::string& program, std::string* error = nullptr);

// Removes the entry; no entry is fine. False, with the reason, when it could not be removed.
bool DisableAutostart(std::string* error = nullptr);

// The Exec value that runs `program` with no arguments, by the Desktop Entry rules: quoted when it
// holds a reserved character, `"` ` $ \ escaped inside the quotes, "%" doubled, and then every
// backslash doubled as the file's string escaping asks.
std::string DesktopEntryExec(const std::string& program);

// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::string ProgramPath();

}  // namespace platform
