#include "net/TrustFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/AtomicFile.h"

namespace net {

bool AppendTrustFileLine(const std::string& file, const std::string& line, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(file);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  // The lock lives beside the file, so that it survives the rename of the file itself. Neither
  // is opened through a link planted at its name, nor waited on when it is a FIFO or a device.
  const std::string lock_path = file + ".lock";
  std::string why;
  int lock_fd = platform::OpenRegularFile(lock_path, O_RDWR | O_CREAT, &why, 0600);
  if (lock_fd < 0 || flock(lock_fd, LOCK_EX) != 0) {
    error = "Cannot lock " + lock_path + ": " + (lock_fd < 0 ? why : std::strerror(errno));
    if (lock_fd >= 0) close(lock_fd);
    return false;
  }
  std::string content;
  bool ok = true;
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 || errno != ENOENT) {
    std::optional<std::string> old = platform::ReadWholeFile(file, &error);
    ok = old.has_value();
    if (ok) content = std::move(*old);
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
