#pragma once
// A stand-in external program that records the arguments it was given, so tests can see exactly
// what a started program received (one value = one argument, no shell).
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Waiting.h"

namespace testsupport {

// Writes the recorder script into `folder` and returns its path. Run as `recorder OUT ARGS...`,
// it writes every argument (OUT included), NUL-terminated, into the file OUT. When "OUT.wait"
// exists it first waits (up to 20 s) for "OUT.go" to appear, so a test can tell a program that
// was waited for from one that was not.
std::string WriteArgvRecorder(const std::filesystem::path& folder);
// The arguments a recorder wrote into `file`.
std::vector<std::string> RecordedArgv(const std::filesystem::path& file);
// Waits until `file` exists; false after `timeout`.
bool WaitForFile(const std::filesystem::path& file, std::chrono::seconds timeout = kEventWait);

}  // namespace testsupport
