#include "platform/PresenceLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/KernelNames.h"
#include "platform/LastError.h"

namespace platform {
namespace {

constexpr std::string_view kSuffix = ".lock";

struct flock WholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file
  return lock;
}

}  // namespace

std::unique_ptr<PresenceLock> PresenceLock::Acquire(std::string_view kernelName, bool* alreadyHeld,
                                                    std::string* error) {
  if (alreadyHeld) *alreadyHeld = false;
  const std::string path = KernelObjectPath(kernelName, kSuffix, error);
  if (path.empty()) return nullptr;
  const ObjectAccess access = AccessFor(NamespaceOf(kernelName));
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, access.mode);
  if (fd < 0) {
    if (error) *error = "Unable to create " + path + ": " + LastErrorText();
    return nullptr;
  }
  // Open-file-description locks: owned by this descriptor, not the process, so a second
  // Acquire in the same process conflicts as it should, and closing any other descriptor of
  // the file does not drop it (as it would with classic POSIX locks).
  struct flock lock = WholeFile(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int code = errno;
    ::close(fd);
    if (code == EAGAIN || code == EACCES) {
      if (alreadyHeld) *alreadyHeld = true;
      if (error) *error = "Already held: " + path;
    } else if (error) {
      *error = "Unable to lock " + path + ": " + ErrorText(code);
    }
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
    (void)::fchmod(fd, access.mode);
    if (access.group != static_cast<gid_t>(-1)) (void)!::fchown(fd, static_cast<uid_t>(-1), access.group);
  }
  return std::unique_ptr<PresenceLock>(new PresenceLock(fd));
}

bool PresenceLock::Exists(std::string_view kernelName) {
  const std::string path = KernelObjectPath(kernelName, kSuffix);
  if (path.empty()) return false;
  // A FIFO a member planted at a name nobody holds yet must not hold the caller up (a read-only
  // open of a FIFO waits for a writer): it is no marker.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  struct flock probe = WholeFile(F_WRLCK);
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

PresenceLock::~PresenceLock() { ::close(fd_); }

}  // namespace platform
