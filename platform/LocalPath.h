#pragma once
// Local files that rules read, write, rename and delete, reached by path the guarded way.
//
// A rule's local folder may be one that other users write to (a drop folder, mode 1777 or
// writable by a wider group), and the engine may run as a service that can read what those users
// cannot. So every path is walked one folder at a time from "/" by file descriptors (openat with
// O_NOFOLLOW, each step relative to the folder opened before): no folder on the way can be
// swapped for a link between a check and its use (a path below the rule's folder is walked from
// that folder, held open since the first walk reached it, while its path still names it). On the way:
//  - a symbolic link is followed only when nobody but the folder's owner could have planted it:
//    its owner is this process's user, root, or the owner of the folder it sits in (the kernel's
//    protected_symlinks rule, applied to every folder and not only to sticky world-writable ones,
//    and whether or not the system turns it on); below the folder of the rule at work
//    (LocalTreeScope), where anyone who may write could have made a folder of his own, the
//    folder owner's link counts only when he also owns the rule's folder;
//  - the engine's own data folder (SetProtectedDataFolder) is never entered, through any path or
//    link, nor renamed or removed.
// A refused call fails with errno EACCES and leaves its reason, which names the link and its
// owner or the data folder, for LocalErrorText.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A local file's identity: a name may come to hold another file, this not. Its owner tells it
// from a file another user made after it was removed, which the file system may give the same
// inode number while nothing holds the first open.
struct LocalFileId {
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  bool operator==(const LocalFileId&) const = default;
  static LocalFileId Of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_uid}; }
};

// A user as a line names him: "name (uid N)", or "uid N" where the system knows no name.
std::string UserName(uid_t uid);

// The folder no local path may reach (the engine's data folder); "" for none. Process-wide.
void SetProtectedDataFolder(const std::string& folder);

// The folder of the rule this thread works for, while the object lives (the outer one again after).
class LocalTreeScope {
 public:
  explicit LocalTreeScope(const std::string& folder);
  ~LocalTreeScope();
  LocalTreeScope(const LocalTreeScope&) = delete;
  LocalTreeScope& operator=(const LocalTreeScope&) = delete;

 private:
  std::string outer_;
};

// A few steps in a row on one file (a stat, then an open; a check, then a rename), with no wait
// between them: while the object lives, the walks of this thread take the rule's folder held
// (LocalTreeScope) and the data folder as the first walk in it checked them, instead of checking
// both again for each step. Nothing is ever reached through a path that was not walked: a later
// step acts in the very folder the first one checked, as a single call acts in the folder its own
// check found, and the first walk after the object ends checks again.
class LocalStepsScope {
 public:
  LocalStepsScope();
  ~LocalStepsScope();
  LocalStepsScope(const LocalStepsScope&) = delete;
  LocalStepsScope& operator=(const LocalStepsScope&) = delete;
};

// A file descriptor, closed with the object.
class LocalFd {
 public:
  LocalFd() = default;
  explicit LocalFd(int fd) : fd_(fd) {}
  // One that its holder keeps open for as long as this is used, and closes: never closed here.
  static LocalFd Borrowed(int fd) {
    LocalFd borrowed(fd);
    borrowed.owned_ = false;
    return borrowed;
  }
  ~LocalFd();
  LocalFd(LocalFd&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.fd_ = -1; }
  LocalFd& operator=(LocalFd&& other) noexcept;
  LocalFd(const LocalFd&) = delete;
  LocalFd& operator=(const LocalFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool owned_ = true;
};

// open(2) for `path`: a link at the last name is followed (by the rule above) unless `flags` hold
// O_NOFOLLOW, or O_CREAT with O_EXCL. The descriptor is close-on-exec; -1 with errno on failure.
int OpenLocal(const std::string& path, int flags, mode_t mode = 0);
// stat(2) (lstat(2) when !follow_last) for `path`: 0, or -1 with errno.
int StatLocal(const std::string& path, struct stat& st, bool follow_last = true);
// The folder that holds `path`'s last name, open (O_PATH) for the *at calls, and that name (a
// link there is not followed). An empty descriptor (errno set) when the way there fails.
LocalFd OpenLocalParent(const std::string& path, std::string& name);

// unlink(2), rmdir(2), rename(2), link(2) and truncate(2) for paths: 0, or -1 with errno. A link
// at the last name is the name acted on (never followed), except for the truncation.
// Where `own` is given (a file this program made, in a folder others may write), the name is
// unlinked or renamed only while it names that file, as seen in the same walk: else refused
// (another user removed it and put a file of his own there). A rename whose new name holds
// another file right after is refused too (that swap came between the check and the rename).
int UnlinkLocal(const std::string& path, const std::optional<LocalFileId>& own = std::nullopt);
int RemoveLocalFolder(const std::string& path);
int RenameLocal(const std::string& from, const std::string& to, const std::optional<LocalFileId>& own = std::nullopt);
int LinkLocal(const std::string& from, const std::string& to);
int TruncateLocal(const std::string& path, off_t size);
// Copies the regular file `from` (a link at its last name followed by the rule above) to the new
// name `to`, with `from`'s permissions: 0, or -1 with errno (EEXIST where `to` is taken; a name is
// never replaced). A copy cut short by an error is removed.
int CopyLocal(const std::string& from, const std::string& to);
// A new regular file with no name yet (O_TMPFILE), open for reading and writing, in the folder
// that would hold `path` (walked as OpenLocal walks it), with `mode` less the umask: it vanishes
// with its last descriptor unless LinkUnnamedLocalFile names it. -1 with errno on failure;
// EOPNOTSUPP, EISDIR or EINVAL (UnnamedFilesRefused) where the file system makes none.
int MakeUnnamedLocalFile(const std::string& path, mode_t mode);
// Whether MakeUnnamedLocalFile failed with `error` because no unnamed file can be made there
// (a file system without O_TMPFILE), not for the folder's own reasons.
bool UnnamedFilesRefused(int error);
// Gives the unnamed file open as `fd` the name `path` (its folder walked as OpenLocal walks it),
// never over an existing name (EEXIST): 0, or -1 with errno.
int LinkUnnamedLocalFile(int fd, const std::string& path);
// For tests: from now on MakeUnnamedLocalFile fails with EOPNOTSUPP, as on a file system that
// makes no unnamed files (false ends that).
void RefuseUnnamedLocalFilesForTests(bool refuse);

// Makes the folder `path` and its missing parents with `mode` (less the umask), each synced in its
// parent as it is made: 0 when it is a folder afterwards, else -1 with errno. Given `made`, the new
// folders are not synced but added to it, outermost first, for the caller to sync in their parents
// (SyncLocalName) before a file in them counts as done.
int MakeLocalFolders(const std::string& path, mode_t mode = 0777, std::vector<std::string>* made = nullptr);
// Puts the name `path` on disk (a file just renamed or linked there, a folder just made): an fsync
// of the folder that holds it. 0, or -1 with errno.
int SyncLocalName(const std::string& path);

// The reason the last of these calls on this thread failed, for errno value `error`: the refusal
// (which link, whose, or the data folder) when it was refused, else the system's text for `error`.
std::string LocalErrorText(int error);
// Whether the last of these calls on this thread, which failed with errno value `error`, was
// refused (a link not followed, the data folder) rather than failed for the system's own reasons.
bool LocalRefused(int error);

}  // namespace platform
