#pragma once
// Running the system's administration tools (systemctl, useradd, getent) for the launcher.
#include <string>
#include <vector>

namespace launcher {

// Runs argv[0] (searched in PATH) with `argv`, its output going to ours, and waits for it.
// Its exit code; -1 when it could not be started or did not end normally (`error` says why).
int RunTool(const std::vector<std::string>& argv, std::string* error = nullptr);

}  // namespace launcher
