#include "net/TrustFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  // In the service's data folder both belong to the group, so that every member and the service
  // may add a line; elsewhere the lock is the owner's and the file readable by all, as known_hosts.
  const std::optional<platform::ObjectAccess> shared = platform::SharedFolderAccess(folder.string());
  // The file keeps no lines another writer added between this read and this write.
  const int lock_fd = platform::LockFileBeside(file, &error);
  if (lock_fd < 0) return false;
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
    ok = shared ? platform::WriteFileAtomicAs(file, content, *shared, &error)
                : platform::WriteFileAtomic(file, content, &error, 0644);
  }
  close(lock_fd);
  return ok;
}

}  // namespace net
