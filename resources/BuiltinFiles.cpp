#include "resources/BuiltinFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/KernelNames.h"

namespace quil_builtin {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// settings.xml will hold mail passwords: its owner only, or in service mode the service's group
// too (the desktop program of a member reads it). The others follow the umask.
bool IsSecret(std::string_view name) { return name == kDefaultSettings; }

platform::ObjectAccess SecretAccess(bool serviceMode) {
  return platform::AccessFor(serviceMode ? platform::KernelNamespace::Global : platform::KernelNamespace::Local);
}

// Writes the bytes to a new temporary file beside `target` and returns its path ("" on failure).
std::string WriteTemporary(const std::filesystem::path& target, std::string_view name, std::string_view bytes,
                           bool serviceMode) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = (target.parent_path() / ("." + std::string(name) + ".tmp" + std::to_string(::getpid()) +
                                                      "." + std::to_string(counter++)))
                                 .string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, IsSecret(name) ? 0600 : 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    bool ok = true;
    if (IsSecret(name)) {
      // Exactly this mode, whatever the umask; the group before any byte is written.
      const platform::ObjectAccess access = SecretAccess(serviceMode);
      if (access.group != static_cast<gid_t>(-1)) (void)!::fchown(fd, static_cast<uid_t>(-1), access.group);
      ok = ::fchmod(fd, access.mode) == 0;
    }
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int saved = errno;
    if (::close(fd) != 0 || !ok) {
      ::unlink(temp.c_str());
      errno = ok ? errno : saved;
      return {};
    }
    return temp;
  }
  errno = EEXIST;
  return {};
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

WriteResult Write(std::string_view name, const std::filesystem::path& folder, bool replace, bool serviceMode) {
  const std::string_view bytes = Find(name);
  if (bytes.empty()) return WriteResult::kNotBuiltIn;
  const std::filesystem::path target = folder / std::string(name);
  std::error_code ec;
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
    return WriteResult::kAlreadyThere;

  const std::string temp = WriteTemporary(target, name, bytes, serviceMode);
  if (temp.empty()) return WriteResult::kFailed;
  if (replace) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      const int saved = errno;
      ::unlink(temp.c_str());
      errno = saved;
      return WriteResult::kFailed;
    }
  } else {
    // link() never replaces: a file that appeared since the check above wins. Folders on file
    // systems without hard links fall back to a rename after the check.
    int rc = ::link(temp.c_str(), target.c_str());
    if (rc != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
      if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
        errno = EEXIST;
      else
        rc = ::rename(temp.c_str(), target.c_str());
    }
    const int saved = errno;
    ::unlink(temp.c_str());
    if (rc != 0) {
      errno = saved;
      return saved == EEXIST ? WriteResult::kAlreadyThere : WriteResult::kFailed;
    }
  }
  SyncFolder(folder);
  return WriteResult::kWritten;
}

}  // namespace

WriteResult WriteToFolder(std::string_view name, const std::filesystem::path& folder, bool serviceMode) {
  return Write(name, folder, /*replace=*/true, serviceMode);
}

WriteResult WriteToFolderIfMissing(std::string_view name, const std::filesystem::path& folder, bool serviceMode) {
  return Write(name, folder, /*replace=*/false, serviceMode);
}

}  // namespace quil_builtin
