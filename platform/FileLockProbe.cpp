#include "platform/FileLockProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/LastError.h"
#include "platform/LocalPath.h"

namespace platform {
namespace {

FileLock Stronger(FileLock a, FileLock b) { return static_cast<int>(a) > static_cast<int>(b) ? a : b; }

// Scans /proc/locks for locks on (device, inode). Lines look like
//   "1: FLOCK  ADVISORY  WRITE 28552 fe:00:10954444 0 EOF"
// and blocked waiters as "1: -> FLOCK ..."; those hold nothing and are skipped.
std::optional<FileLock> FromProcLocks(dev_t device, ino_t inode) {
  FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return std::nullopt;
  FileLock strongest = FileLock::None;
  char line[512];
  while (std::fgets(line, sizeof line, locks)) {
    char kind[32], mode[32], access[32];
    unsigned major = 0, minor = 0;
    unsigned long long number = 0;
    long pid = 0;
    if (std::sscanf(line, "%*d: %31s %31s %31s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &number) != 7)
      continue;  // includes the "->" lines of waiters
    if (major != ::major(device) || minor != ::minor(device) || number != inode) continue;
    const std::string a = access;
    strongest = Stronger(strongest, a == "WRITE" ? FileLock::Exclusive : FileLock::Shared);
  }
  std::fclose(locks);
  return strongest;
}

// POSIX and OFD record locks of other descriptions, asked of the kernel directly.
FileLock FromRecordLocks(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return FileLock::None;
  return probe.l_type == F_WRLCK ? FileLock::Exclusive : FileLock::Shared;
}

}  // namespace

std::optional<FileLock> ProbeFileLock(const std::string& path, std::string* error) {
  const int fd = OpenLocal(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = "Unable to open " + path + ": " + LocalErrorText(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    if (error) *error = "Unable to examine " + path + ": " + LastErrorText();
    ::close(fd);
    return std::nullopt;
  }
  FileLock result = FromRecordLocks(fd);
  ::close(fd);
  if (const auto fromProc = FromProcLocks(st.st_dev, st.st_ino)) result = Stronger(result, *fromProc);
  return result;
}

}  // namespace platform
