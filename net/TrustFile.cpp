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
namespace {

// A lock file this process made gets the group's mode whatever the umask (only its owner may
// change it; one made by another member was given the mode by its maker).
void GiveToGroup(int fd, const platform::ObjectAccess& access) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return;
  if (st.st_gid != access.group) (void)!::fchown(fd, static_cast<uid_t>(-1), access.group);
  if ((st.st_mode & 07777) != access.mode) (void)::fchmod(fd, access.mode);
}

}  // namespace

bool AppendTrustFileLine(const std::string& file, const std::string& line, std::string& error) {
  namespace fs = std::filesystem;
  const fs::path target(file);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  // In the service's data folder both belong to the group, so that every member and the service
  // may add a line; elsewhere the lock is the owner's and the file readable by all, as known_hosts.
  const std::optional<platform::ObjectAccess> shared = platform::SharedFolderAccess(folder.string());
  // The lock lives beside the file, so that it survives the rename of the file itself. Neither
  // is opened through a link planted at its name, nor waited on when it is a FIFO or a device.
  // flock needs no write access, so the lock is opened for reading: a lock another member made
  // serves as well as one of ours.
  const std::string lock_path = file + ".lock";
  std::string why;
  int lock_fd = platform::OpenRegularFile(lock_path, O_RDONLY | O_CREAT, &why, shared ? shared->mode : 0600);
  if (lock_fd >= 0 && shared) GiveToGroup(lock_fd, *shared);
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
    ok = shared ? platform::WriteFileAtomicAs(file, content, *shared, &error)
                : platform::WriteFileAtomic(file, content, &error, 0644);
  }
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
  return ok;
}

}  // namespace net
