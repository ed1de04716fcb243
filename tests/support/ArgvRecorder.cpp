/*
 * Writes a shell script that dumps its arguments into a file, waits for that file to appear, and
 * splits its bytes back into the argument list.
 */
#include "tests/support/ArgvRecorder.h"

#include <sys/stat.h>

#include <thread>

#include "tests/support/TempDir.h"

namespace testsupport {

std::string WriteArgvRecorder(const std::filesystem::path& folder) {
  const std::filesystem::path script = folder / "record-argv";
  // The arguments go to "OUT.tmp" first and mv then gives the file its final name, so once
  // WaitForFile sees OUT it is complete and RecordedArgv can read it.
  WriteFile(script,
            "#!/bin/sh\n"
            "out=\"$1\"\n"
            "if [ -e \"$out.wait\" ]; then n=0; while [ ! -e \"$out.go\" ] && [ $n -lt 200 ]; do "
            "sleep 0.1; n=$((n+1)); done; fi\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
            "mv \"$out.tmp\" \"$out\"\n");
  chmod(script.c_str(), 0755);
  return script.string();
}

std::vector<std::string> RecordedArgv(const std::filesystem::path& file) {
  const std::string bytes = ReadFile(file);
  std::vector<std::string> argv;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each NUL closes one argument, so "a\0\0" gives "a" and an empty argument.
    if (bytes[i] == '\0') {
      argv.push_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  return argv;
}

bool WaitForFile(const std::filesystem::path& file, std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace testsupport
