#include "net/TrustFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AtomicFile.h"

namespace net {

bool AppendTrustFileLine(const std::string& file, const std::string& line, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(file);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The lock lives beside the file, so that it survives the rename of the file itself.
  const std::string lock_path = file + ".lock";
  int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0 || flock(lock_fd, LOCK_EX) != 0) {
    error = "Cannot lock " + lock_path + ": " + std::strerror(errno);
    if (lock_fd >= 0) close(lock_fd);
    return false;
  }
  std::string content;
  bool ok = true;
  if (fs::exists(target, ec)) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    if (!in && !in.eof()) {
      error = "Cannot read " + file;
      ok = false;
    }
    content = body.str();
  }
  if (ok) {
    if (!content.empty() && content.back() != '\n') content += '\n';
    content += line + "\n";
    ok = platform::WriteFileAtomic(file, content, &error, 0644);
  }
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
  return ok;
}

}  // namespace net
