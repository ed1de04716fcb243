#include "platform/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/KernelNames.h"
#include "platform/LastError.h"

namespace platform {
namespace {

bool Fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + ErrorText(code);
  return false;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The process umask, read without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  return 022;
}

}  // namespace

bool WriteFileAtomic(const std::string& requested, std::string_view bytes, std::string* error,
                     mode_t newFileMode) {
  std::string path = requested;
  struct stat old {};
  bool exists = ::lstat(path.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    // Replace the file the link points to, not the link itself.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) {
      path = resolved;
      exists = ::stat(path.c_str(), &old) == 0;
    } else {
      exists = false;  // a dangling link is replaced by the new file
    }
  }
  if (exists && !S_ISREG(old.st_mode)) return Fail(error, "Not a regular file " + path, EISDIR);

  const std::string folder = FolderOf(path);
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "Unable to create a temporary file in " + folder, errno);

  auto abandon = [&](const std::string& what, int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, what, code);
  };

  mode_t mode;
  if (exists) {
    mode = old.st_mode & 07777;
    // Best effort: only root or a member of the group may give the file back its owner/group.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  } else {
    mode = newFileMode & ~CurrentUmask() & 07777;
  }
  if (::fchmod(fd, mode) != 0) return abandon("Unable to set the mode of " + temp, errno);
  if (!WriteAll(fd, bytes)) return abandon("Unable to write " + temp, errno);
  if (::fsync(fd) != 0) return abandon("Unable to flush " + temp, errno);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return Fail(error, "Unable to write " + temp, code);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return Fail(error, "Unable to replace " + path, code);
  }
  // Make the rename itself durable.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool WriteSecretFileAtomic(const std::string& path, std::string_view bytes, bool serviceMode, std::string* error) {
  const ObjectAccess access = AccessFor(serviceMode ? KernelNamespace::Global : KernelNamespace::Local);
  // A file left readable by an older version is narrowed first, so the new secrets never sit in a
  // file that others can read; the atomic writer keeps an existing file's mode. Only the owner may
  // change the mode: another member of the service's group may still replace a file that grants
  // nothing beyond the shared mode.
  if (::chmod(path.c_str(), access.mode) != 0 && errno != ENOENT) {
    const int code = errno;
    struct stat st {};
    const bool narrowEnough =
        code == EPERM && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777 & ~access.mode) == 0;
    if (!narrowEnough) return Fail(error, "Unable to set the mode of " + path, code);
  }
  if (!WriteFileAtomic(path, bytes, error, access.mode)) return false;
  // A new file got the mode less the umask; give it exactly the mode and the group.
  if (::chmod(path.c_str(), access.mode) != 0) return Fail(error, "Unable to set the mode of " + path, errno);
  if (access.group != static_cast<gid_t>(-1)) (void)::chown(path.c_str(), static_cast<uid_t>(-1), access.group);
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, "Unable to open " + path, errno);
    return std::nullopt;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      Fail(error, "Unable to read " + path, code);
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace platform
