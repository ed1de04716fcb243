#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/KernelNames.h"
#include "platform/LastError.h"
#include "platform/LocalPath.h"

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
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  return 022;
}

std::string SizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Writes `bytes` to a new file beside `path` and renames it over the name. `exact` (when given)
// is the mode and group of the new file; otherwise an existing regular file's are kept.
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string* error, mode_t newFileMode,
                 const ObjectAccess* exact) {
  struct stat old {};
  // lstat: a link at the name is the name's own entry, replaced below; its target is never looked at.
  bool exists = ::lstat(path.c_str(), &old) == 0;
  if (exists && S_ISLNK(old.st_mode)) {
    exists = false;
  } else if (exists && !S_ISREG(old.st_mode)) {
    return Fail(error, "Not a regular file " + path, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
  }

  const std::string folder = FolderOf(path);
  const auto slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + name + ".XXXXXX";
  // mkostemp creates with O_CREAT | O_EXCL, which never follows a link planted at the temp name.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(error, "Unable to create a temporary file in " + folder, errno);

  auto abandon = [&](const std::string& what, int code) {
    ::close(fd);
    ::unlink(temp.c_str());
    return Fail(error, what, code);
  };

  mode_t mode;
  if (exact) {
    mode = exact->mode;
    if (exact->group != static_cast<gid_t>(-1)) (void)!::fchown(fd, static_cast<uid_t>(-1), exact->group);
  } else if (exists) {
    mode = old.st_mode & 0777;
    // Best effort: only root or a member of the group may give the file back its owner/group.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  } else {
    mode = newFileMode & ~CurrentUmask() & 0777;
  }
  // Before the first byte: the content never sits in a file wider than its mode.
  if (::fchmod(fd, mode) != 0) return abandon("Unable to set the mode of " + temp, errno);
  if (!WriteAll(fd, bytes)) return abandon("Unable to write " + temp, errno);
  if (::fsync(fd) != 0) return abandon("Unable to flush " + temp, errno);
  if (::close(fd) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return Fail(error, "Unable to write " + temp, code);
  }
  // rename replaces the name itself: a link there is gone afterwards, its target untouched.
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

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error, mode_t newFileMode) {
  return ReplaceFile(path, bytes, error, newFileMode, nullptr);
}

bool WriteFileAtomicAs(const std::string& path, std::string_view bytes, const ObjectAccess& access,
                       std::string* error) {
  return ReplaceFile(path, bytes, error, access.mode, &access);
}

bool WriteSecretFileAtomic(const std::string& path, std::string_view bytes, bool serviceMode, std::string* error) {
  const ObjectAccess access = AccessFor(serviceMode ? KernelNamespace::Global : KernelNamespace::Local);
  return ReplaceFile(path, bytes, error, access.mode, &access);
}

namespace {

int OpenRegular(int folder, const std::string& path, int flags, std::string* error, mode_t mode, LinkRule links) {
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == LinkRule::kRefuse) flags |= O_NOFOLLOW;
  int fd;
  do fd = ::openat(folder, path.c_str(), flags, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int code = errno;
    if (code == ELOOP && links == LinkRule::kRefuse) {
      if (error) *error = "Unable to open " + path + ": it is a symbolic link";
    } else {
      Fail(error, "Unable to open " + path, code);
    }
    errno = code;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (code == EISDIR)
      Fail(error, "Unable to open " + path, code);
    else if (error)
      *error = "Unable to open " + path + ": it is not a regular file";
    errno = code;
    return -1;
  }
  // A regular file: reads and writes from here on behave as on any descriptor.
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, std::string* error, mode_t mode, LinkRule links) {
  return OpenRegular(AT_FDCWD, path, flags, error, mode, links);
}

int OpenRegularFileAt(int folder, const std::string& name, int flags, std::string* error, mode_t mode) {
  return OpenRegular(folder, name, flags, error, mode, LinkRule::kRefuse);
}

int OpenFolderNoFollow(const std::string& path) {
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error, std::size_t maxBytes,
                                         LinkRule links) {
  const int fd = OpenRegularFile(path, O_RDONLY, error, 0, links);
  if (fd < 0) return std::nullopt;
  auto tooLarge = [&] {
    ::close(fd);
    if (error) *error = "Unable to read " + path + ": it is larger than " + SizeText(maxBytes);
    return std::nullopt;
  };
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > maxBytes) return tooLarge();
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
    // The file may grow while it is read: the bound holds for what is taken in.
    if (content.size() + static_cast<std::size_t>(n) > maxBytes) return tooLarge();
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::optional<ObjectAccess> SharedFolderAccess(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if ((st.st_mode & S_ISGID) == 0 || (st.st_mode & S_IWGRP) == 0) return std::nullopt;
  return ObjectAccess{0660, st.st_gid};
}

bool MakeSharedFolder(const std::string& path, mode_t privateMode, std::string* error) {
  std::string folder = path;
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  const std::optional<ObjectAccess> shared = SharedFolderAccess(FolderOf(folder));
  if (::mkdir(folder.c_str(), shared ? 02770 : privateMode) != 0 && errno != EEXIST)
    return Fail(error, "Unable to create " + folder, errno);
  const int fd = OpenFolderNoFollow(folder);
  if (fd < 0) return Fail(error, "Unable to use the folder " + folder, errno);
  struct stat st {};
  const bool usable = ::fstat(fd, &st) == 0;
  const int stat_error = usable ? 0 : errno;
  if (usable && shared && st.st_uid == ::geteuid()) {
    if (st.st_gid != shared->group) (void)!::fchown(fd, static_cast<uid_t>(-1), shared->group);
    if ((st.st_mode & 07777) != 02770) (void)::fchmod(fd, 02770);
  }
  const int code = usable && ::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0 ? errno : 0;
  ::close(fd);
  if (!usable) return Fail(error, "Unable to use the folder " + folder, stat_error);
  if (code != 0)
    return Fail(error, "Unable to write into " + folder + "/, which belongs to " + UserName(st.st_uid), code);
  return true;
}

std::vector<std::string> ShareFolderFiles(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> failures;
  // A folder of ours that an earlier unit made the group's (0770, or 1770 with the sticky bit, which
  // let only a file's owner replace it) becomes set-group-ID without the sticky bit; no other
  // folder is widened.
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && dir.st_uid == ::geteuid() &&
      ((dir.st_mode & 07777) == 0770 || (dir.st_mode & 07777) == 01770) && ::chmod(folder.c_str(), 02770) != 0) {
    const int code = errno;
    failures.push_back("Unable to make " + folder + " the group's: " + ErrorText(code));
  }
  const std::optional<ObjectAccess> access = SharedFolderAccess(folder);
  if (!access) return failures;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const std::string& name : names) {
    const std::string path = prefix + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if ((st.st_mode & 07777) == access->mode && st.st_gid == access->group) continue;
    std::string error;
    if (st.st_uid == ::geteuid()) {
      const int fd = OpenRegularFile(path, O_RDONLY, &error);
      const bool changed =
          fd >= 0 && ::fchown(fd, static_cast<uid_t>(-1), access->group) == 0 && ::fchmod(fd, access->mode) == 0;
      const int code = errno;
      if (fd >= 0 && !changed) Fail(&error, "Unable to share " + path, code);
      if (fd >= 0) ::close(fd);
      if (!changed) failures.push_back(error);
      continue;
    }
    std::optional<std::string> content = name.ends_with(".lock") ? std::string() : ReadWholeFile(path, &error);
    if (!content || !WriteFileAtomicAs(path, *content, *access, &error)) failures.push_back(error);
  }
  return failures;
}

int LockFileBeside(const std::string& file, std::string* error) {
  const std::string lockPath = file + ".lock";
  const std::optional<ObjectAccess> shared = SharedFolderAccess(FolderOf(file));
  const int fd = OpenRegularFile(lockPath, O_RDONLY | O_CREAT, error, shared ? shared->mode : 0600);
  if (fd < 0) return -1;
  // A lock this process made gets the group's mode whatever the umask (only its owner may change
  // it; one made by another member was given the mode by its maker).
  struct stat st {};
  if (shared && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
    if (st.st_gid != shared->group) (void)!::fchown(fd, static_cast<uid_t>(-1), shared->group);
    if ((st.st_mode & 07777) != shared->mode) (void)::fchmod(fd, shared->mode);
  }
  while (::flock(fd, LOCK_EX) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    ::close(fd);
    Fail(error, "Cannot lock " + lockPath, code);
    return -1;
  }
  return fd;
}

std::string MoveAside(const std::string& path, const std::string& stem, const std::string& ext, std::string* error) {
  const std::string folder = FolderOf(path) + "/";
  for (int n = 1; n <= 100; ++n) {
    const std::string kept = folder + stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ext;
    int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: link() never replaces a name either.
      result = ::link(path.c_str(), kept.c_str());
      if (result == 0 && ::unlink(path.c_str()) != 0) {
        const int code = errno;
        ::unlink(kept.c_str());
        Fail(error, "Unable to move " + path + " aside", code);
        return {};
      }
    }
    if (result == 0) return kept;
    const int code = errno;
    if (code != EEXIST) {
      Fail(error, "Unable to move " + path + " aside to " + kept, code);
      return {};
    }
  }
  Fail(error, "Unable to move " + path + " aside: every name for it is taken", EEXIST);
  return {};
}

}  // namespace platform
