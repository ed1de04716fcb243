#pragma once
// Running the system's administration tools (systemctl, useradd, getent) for the launcher.
#include <string>
#include <vector>

namespace launcher {

// Runs argv[0] (searched in PATH) with `argv` and waits for it. Nothing of it reaches the user's
// terminal: its input is /dev/null, its output is dropped and what it says on stderr is kept.
// Its exit code; when that is not 0, `error` holds what it said (else why it failed); -1 when it
// could not be started or did not end normally.
int RunTool(const std::vector<std::string>& argv, std::string* error = nullptr);

}  // namespace launcher
