/*
 * Reads local folders into list entries, and renames files or moves them to the trash without
 * replacing what is there. ReadLocalFolder and StatLocalEntry both leave the details to FillEntry.
 * MoveToTrash needs a trash on the file system of the entry, because it renames and does not copy:
 * it tries HomeTrash first, then TopTrash. It claims a name by creating the information file, then
 * moves the entry with RenameWithoutReplacing. That function and ReadLocalFolder leave the cause
 * of a failure in errno, while MoveToTrash returns it as text.
 */
#include "desktop/explorer/LocalEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace desktop::explorer {
namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

// The folder that holds `path` ("/" for a name at the top).
std::string ParentOf(const std::string& path) {
  // "/a/b" gives "/a", and "/a" gives "/".
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Without a slash, npos + 1 wraps to 0 and the whole string is returned.
std::string LastName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

void FillEntry(LocalListEntry& entry, int folder, const char* name) {
  struct stat st {};
  // Links are followed first, so a link to a folder counts as a folder. A broken link is described
  // by itself, and if both calls fail the entry keeps its other fields as they were.
  if (::fstatat(folder, name, &st, 0) != 0 && ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  entry.folder = S_ISDIR(st.st_mode);
  entry.size = S_ISREG(st.st_mode) ? st.st_size : 0;
  // 5 s and 250000000 ns become 5250 ms.
  entry.modifiedMs = int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// A path as a trash information file writes it: every byte but letters, digits, "-._~" and "/"
// as %XX.
std::string PercentEncoded(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The bytes must be unsigned, or one above 0x7F would give a negative index into kHex. A space
  // becomes "%20", and "é" in UTF-8 becomes "%C3%A9".
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// EEXIST counts as success whatever has the name, even a file or a link, so TopTrash checks the
// result with IsOwnFolder.
bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// A trash folder we may use: a real folder (no link) of this user's.
bool IsOwnFolder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The home folder's trash, made where it is missing; "" when there is no home.
std::string HomeTrash() {
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    data = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    data = std::string(home) + "/.local/share";
    // mkdir makes one level at a time, so the parents come first. Failures are not reported here;
    // MoveToTrash notices them when it stats the trash.
    MakeFolder(std::string(home) + "/.local");
    MakeFolder(data);
  } else {
    return {};
  }
  const std::string trash = data + "/Trash";
  MakeFolder(trash);
  return trash;
}

// The trash at the top of the file system `device` that holds `path`: "$top/.Trash/$uid" when
// "$top/.Trash" is a sticky folder (no link), else "$top/.Trash-$uid"; "" when neither may be used.
std::string TopTrash(const std::string& path, dev_t device) {
  std::string top = ParentOf(path);
  for (;;) {
    // Climbs while the parent is on the same device. For "/mnt/usb/a/b" on a drive mounted at
    // "/mnt/usb", top goes from "/mnt/usb/a" to "/mnt/usb" and stops there, as "/mnt" is on
    // another device.
    const std::string up = ParentOf(top);
    struct stat st {};
    if (top == "/" || ::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  const std::string base = top == "/" ? std::string() : top;
  const std::string uid = std::to_string(::geteuid());
  struct stat shared {};
  if (::lstat((base + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
    const std::string trash = base + "/.Trash/" + uid;
    // If the user's folder in the shared trash cannot be used, the search goes on with
    // ".Trash-$uid" below.
    if (MakeFolder(trash) && IsOwnFolder(trash)) return trash;
  }
  const std::string trash = base + "/.Trash-" + uid;
  return MakeFolder(trash) && IsOwnFolder(trash) ? trash : std::string();
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

}  // namespace

// A stop request ends the loop early and still returns true, with the entries read so far; the
// caller has to look at its stop token. After a read error those entries stay in the vector too.
bool ReadLocalFolder(const std::string& folder, std::vector<LocalListEntry>& entries, std::stop_token stop) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  const int fd = ::dirfd(dir);
  int error = 0;
  while (!stop.stop_requested()) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each round because FillEntry may have set it.
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (!found) {
      error = errno;
      break;
    }
    const std::string_view name = found->d_name;
    if (name == "." || name == "..") continue;
    LocalListEntry& entry = entries.emplace_back();
    entry.name = name;
    FillEntry(entry, fd, found->d_name);
  }
  ::closedir(dir);
  // closedir may change errno, so the reading error is put back for the caller.
  errno = error;
  return error == 0;
}

bool StatLocalEntry(const std::string& path, LocalListEntry& entry) {
  struct stat st {};
  // lstat lets a broken link count as an entry that exists.
  if (::lstat(path.c_str(), &st) != 0) return false;
  entry.name = LastName(path);
  FillEntry(entry, AT_FDCWD, path.c_str());
  return true;
}

bool IsLocalFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only EINVAL leads to the fallback; other errors, such as EEXIST for a taken name, go to the
  // caller in errno.
  if (errno != EINVAL) return -1;
  // A file system without RENAME_NOREPLACE: link() never replaces a name either.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  // Between link and unlink the file has both names. If the old one cannot be removed, the new one
  // is taken back and the first error is kept. link() refuses folders, so this fallback renames
  // only files.
  if (::unlink(from.c_str()) == 0) return 0;
  const int error = errno;
  ::unlink(to.c_str());
  errno = error;
  return -1;
}

bool MoveToTrash(const std::string& path, std::string& error) {
  struct stat entry {};
  if (path.empty() || path[0] != '/' || ::lstat(path.c_str(), &entry) != 0) {
    // errno means something only when lstat ran; a path that is empty or not absolute never got
    // that far.
    error = ErrorText(path.empty() || path[0] != '/' ? EINVAL : errno);
    return false;
  }
  std::string trash = HomeTrash();
  struct stat home {};
  // A rename cannot cross file systems, so the home trash serves only entries on its own device.
  if (trash.empty() || ::stat(trash.c_str(), &home) != 0 || home.st_dev != entry.st_dev)
    trash = TopTrash(path, entry.st_dev);
  if (trash.empty() || !MakeFolder(trash + "/files") || !MakeFolder(trash + "/info")) {
    error = "no trash folder may be used on its file system";
    return false;
  }

  const std::string name = LastName(path);
  const std::string info = "[Trash Info]\nPath=" + PercentEncoded(path) + "\nDeletionDate=" + DeletionDate() + "\n";
  // The names tried for "a.txt" are "a.txt", "a.txt (2)", "a.txt (3)" and so on up to 1000.
  for (int n = 1; n <= 1000; ++n) {
    const std::string kept = n == 1 ? name : name + " (" + std::to_string(n) + ")";
    // The information file claims the name first: a name whose file is there is never taken.
    const std::string infoPath = trash + "/info/" + kept + ".trashinfo";
    // O_EXCL makes test and creation one step, so two programs cannot claim the same name.
    const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = ErrorText(errno);
      return false;
    }
    const bool written = ::write(fd, info.data(), info.size()) == static_cast<ssize_t>(info.size());
    const int writeError = errno;
    ::close(fd);
    if (written && RenameWithoutReplacing(path, trash + "/files/" + kept) == 0) return true;
    const int moveError = written ? errno : writeError;
    ::unlink(infoPath.c_str());
    // A file can lie in "files" without an information file. The claim has been withdrawn by now,
    // and the next number is tried.
    if (written && moveError == EEXIST) continue;
    error = ErrorText(moveError);
    return false;
  }
  error = "every name for it in the trash is taken";
  return false;
}

}  // namespace desktop::explorer
