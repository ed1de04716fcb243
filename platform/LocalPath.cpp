#include "platform/LocalPath.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/LastError.h"

namespace platform {

std::string UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

namespace {

// As the kernel's path walk: a chain of more links than this is a loop.
constexpr int kMaxLinks = 40;

std::mutex protected_mutex;
std::string protected_folder;  // ends without "/" unless it is "/"

// Why the last call on this thread was refused; "" when it was not.
thread_local std::string refusal;
// The folder of the rule this thread works for (LocalTreeScope); "" for none.
thread_local std::string tree_root;

int Refuse(std::string reason) {
  refusal = std::move(reason);
  errno = EACCES;
  return -1;
}

// The protected folder's identity now (it is looked up at each walk: it may be made or replaced
// while the engine runs).
struct Guarded {
  std::string path;
  std::optional<std::pair<dev_t, ino_t>> id;
  bool Is(const struct stat& st) const {
    return id && S_ISDIR(st.st_mode) && st.st_dev == id->first && st.st_ino == id->second;
  }
};

Guarded ProtectedNow() {
  Guarded guarded;
  {
    std::lock_guard<std::mutex> lock(protected_mutex);
    guarded.path = protected_folder;
  }
  struct stat st {};
  if (!guarded.path.empty() && ::stat(guarded.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    guarded.id = std::make_pair(st.st_dev, st.st_ino);
  return guarded;
}

int RefuseDataFolder(std::string shown, const Guarded& guarded) {
  while (shown.size() > 1 && shown.ends_with('/')) shown.pop_back();
  return Refuse(shown + " is or leads into this program's own data folder " + guarded.path +
                "/: no rule reads or writes there.");
}

// A FIFO, socket or device where a file was expected: refused unopened, so nothing waits on it.
int RefuseSpecialFile(std::string shown, const struct stat& st) {
  const char* kind = S_ISFIFO(st.st_mode)   ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                     : S_ISCHR(st.st_mode)  ? "a character device"
                     : S_ISBLK(st.st_mode)  ? "a block device"
                     : S_ISDIR(st.st_mode)  ? "a folder"
                                            : "no regular file";
  return Refuse(shown + " is " + kind + " of " + UserName(st.st_uid) + ", not a regular file: it is not opened.");
}

void PushComponents(std::deque<std::string>& components, const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  components.insert(components.begin(), parts.begin(), parts.end());
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string ParentOf(const std::string& shown) {
  const size_t slash = shown.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : shown.substr(0, slash);
}

// A folder's identity and owner.
struct FolderId {
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  bool Is(const struct stat& st) const { return S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == inode; }
};

// Where a walk may begin instead of "/": the rule's folder, reached and checked before (HeldTree),
// with the components of the path that lead to it.
struct WalkStart {
  int folder = -1;  // the holder's (HeldTree): borrowed by the walk
  std::size_t components = 0;
  std::string shown;
  uid_t owner = 0;
};

// What a walk that followed links at the last name found there: its lstat (no link), or nothing
// under that name; neither where the walk did not look.
struct LastName {
  std::optional<struct stat> st;
  bool missing = false;
};

// One walk from "/" (or the working folder, for a relative path; or the rule's folder, `start`) to
// the folder that holds the path's last name.
class Walk {
 public:
  Walk(Guarded guarded, std::optional<FolderId> tree) : guarded_(std::move(guarded)), tree_(tree) {}

  // The folder holding the last name, and that name ("." for the folder itself): with
  // follow_last, links at the last name are followed too. The last name may be missing (to be
  // made). -1 with errno (EACCES and `refusal` for a refusal) otherwise. Where the walk looked at
  // the last name itself (following links there), `last_name` holds what it found: its lstat, or
  // ENOENT, so that the caller need not ask again.
  int ToParent(const std::string& path, bool follow_last, LocalFd& parent, std::string& name,
               const std::optional<WalkStart>& start = std::nullopt, LastName* last_name = nullptr) {
    if (path.empty()) {
      errno = ENOENT;  // as the kernel answers for ""
      return -1;
    }
    asked_ = path;
    if (last_name) *last_name = LastName{};
    std::deque<std::string> components;
    PushComponents(components, path);
    if (start) {
      // The walk below the rule's folder goes on as one that entered it from "/". The folder is
      // held (HeldTree) beyond every use of the walk's result.
      folder_ = LocalFd::Borrowed(start->folder);
      components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(start->components));
      folder_owner_ = start->owner;
      shown_ = start->shown;
      below_tree_ = true;
      tree_shown_ = start->shown;
    } else {
      const bool absolute = path.starts_with('/');
      if (Enter(absolute ? "/" : ".", absolute ? "/" : ".", AT_FDCWD) != 0) return -1;
    }
    int links = 0;
    while (!components.empty()) {
      const std::string part = std::move(components.front());
      components.pop_front();
      const bool last = components.empty();
      if (part == "..") {
        if (Enter("..", ParentOf(shown_), folder_.get()) != 0) return -1;
        continue;
      }
      const std::string shown = Joined(shown_, part);
      if (last && !follow_last) return Found(part, parent, name);
      if (last) {
        // Most last names are no link: one lstat tells, and a link is then opened to be read
        // (and looked at again there, as it may have changed meanwhile).
        struct stat st {};
        if (::fstatat(folder_.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) return -1;
          if (last_name) last_name->missing = true;
          return Found(part, parent, name);
        }
        if (!S_ISLNK(st.st_mode)) {
          if (last_name) last_name->st = st;
          return Found(part, parent, name);
        }
      }
      LocalFd entry(::openat(folder_.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      if (!entry) {
        if (errno == ENOENT && last) return Found(part, parent, name);
        return -1;
      }
      struct stat st {};
      if (::fstat(entry.get(), &st) != 0) return -1;
      if (S_ISLNK(st.st_mode)) {
        if (!LinkTrusted(st.st_uid, shown)) return -1;
        if (++links > kMaxLinks) {
          errno = ELOOP;
          return -1;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(entry.get(), "", target.data(), target.size());
        if (length <= 0) {
          if (length == 0) errno = ENOENT;
          return -1;
        }
        target.resize(static_cast<size_t>(length));
        PushComponents(components, target);
        if (target.starts_with('/') && Enter("/", "/", AT_FDCWD) != 0) return -1;
        continue;
      }
      if (last) {
        if (last_name) last_name->st = st;
        return Found(part, parent, name);
      }
      if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
      }
      if (guarded_.Is(st)) return RefuseDataFolder(asked_, guarded_);
      folder_ = std::move(entry);
      Entered(st, shown);
    }
    return Found(".", parent, name);
  }

 private:
  int Enter(const char* step, const std::string& shown, int from) {
    LocalFd next(::openat(from, step, O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!next || ::fstat(next.get(), &st) != 0) return -1;
    if (guarded_.Is(st)) return RefuseDataFolder(asked_, guarded_);
    folder_ = std::move(next);
    Entered(st, shown);
    return 0;
  }

  void Entered(const struct stat& st, const std::string& shown) {
    folder_owner_ = st.st_uid;
    shown_ = shown;
    if (tree_ && tree_->Is(st)) {
      below_tree_ = true;
      tree_shown_ = shown;
    }
  }

  bool LinkTrusted(uid_t owner, const std::string& shown) {
    const uid_t self = ::geteuid();
    // Root could do anything a link could lead to anyway.
    if (owner == self || owner == 0) return true;
    // Below the rule's folder anyone who may write there may have made a folder of his own, where
    // his link would be "the folder owner's": there only the rule folder's owner counts as such.
    if (owner == folder_owner_ && (!below_tree_ || owner == tree_->owner)) return true;
    const std::string whose =
        below_tree_ ? "the owner " + UserName(tree_->owner) + " of " + tree_shown_ + " in folders of his own"
                    : "its owner " + UserName(folder_owner_);
    Refuse("Link " + shown + " of " + UserName(owner) + " is not followed: in " + shown_ + " only links made by " +
           whose + " or by this program's user " + UserName(self) + " are followed.");
    return false;
  }

  int Found(const std::string& part, LocalFd& parent, std::string& name) {
    parent = std::move(folder_);
    name = part;
    return 0;
  }

  Guarded guarded_;
  std::string asked_;  // the path as the caller named it: a refusal names it
  LocalFd folder_;
  uid_t folder_owner_ = 0;
  std::optional<FolderId> tree_;  // the rule's folder: links below it by the stricter rule
  bool below_tree_ = false;
  std::string tree_shown_;
  std::string shown_;
};

// The rule's folder, walked by the kernel's rule, once it is there (the rule may make it).
thread_local std::optional<FolderId> tree_found;

// The rule's folder, held open from that walk, so that each path below it is walked from there and
// not from "/" again (most of a download's calls are on names in it). The descriptor names the very
// folder the walk checked: no link on its way then was a stranger's, and it was not the data
// folder. It is used only while that still stands as a walk from "/" would see it now:
//  - its path (as the rule names it) still names this folder, told by a stat of the path that is
//    compared and never used: a folder renamed, removed or made anew there since is walked to from
//    "/" again, as before; a link planted on the way now leads nowhere, since nothing is reached
//    through that path, only through the descriptor;
//  - the data folder is the one it was then: a data folder made or replaced since is looked for on
//    the whole way again;
//  - each name below it is walked and checked as every walk does (links, the data folder).
struct HeldTree {
  LocalFd folder;
  std::vector<std::string> components;  // the path's that lead to it
  std::string shown;
  std::optional<std::pair<dev_t, ino_t>> guarded_then;
};
thread_local std::optional<HeldTree> tree_held;

// The checks that stand for the steps of a LocalStepsScope: the data folder as the first step
// found it, and whether the rule's folder held was found still named by its path.
struct StepsChecks {
  int depth = 0;
  std::optional<Guarded> guarded;
  std::optional<uid_t> tree_owner;  // the held folder's owner, once its path was found to name it
};
thread_local StepsChecks steps_checks;

void ForgetStepsChecks() {
  steps_checks.guarded.reset();
  steps_checks.tree_owner.reset();
}

Guarded GuardedNow() {
  if (steps_checks.depth == 0) return ProtectedNow();
  if (!steps_checks.guarded) steps_checks.guarded = ProtectedNow();
  return *steps_checks.guarded;
}

std::optional<FolderId> TreeNow(const Guarded& guarded) {
  if (tree_root.empty() || tree_found) return tree_found;
  LocalFd parent;
  std::string name;
  struct stat st {};
  if (Walk(guarded, std::nullopt).ToParent(tree_root, true, parent, name) != 0) return std::nullopt;
  // Opened at the name the walk checked, never through a link put there since.
  LocalFd folder(::openat(parent.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder || ::fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  tree_found = FolderId{st.st_dev, st.st_ino, st.st_uid};
  if (tree_root.starts_with('/') && !guarded.Is(st)) {
    HeldTree held{std::move(folder), {}, tree_root, guarded.id};
    std::deque<std::string> components;
    PushComponents(components, tree_root);
    held.components.assign(components.begin(), components.end());
    while (held.shown.size() > 1 && held.shown.ends_with('/')) held.shown.pop_back();
    tree_held = std::move(held);
  }
  return tree_found;
}

// Where the walk to `path` may begin: the held rule's folder, for a path below it while the folder
// held still stands as HeldTree says.
std::optional<WalkStart> StartBelowTree(const std::string& path, const Guarded& guarded) {
  if (!tree_held || !tree_found || !path.starts_with('/') || guarded.id != tree_held->guarded_then) return std::nullopt;
  std::deque<std::string> components;
  PushComponents(components, path);
  const std::vector<std::string>& leading = tree_held->components;
  if (components.size() <= leading.size() || !std::equal(leading.begin(), leading.end(), components.begin()))
    return std::nullopt;
  if (steps_checks.depth > 0 && steps_checks.tree_owner)
    return WalkStart{tree_held->folder.get(), leading.size(), tree_held->shown, *steps_checks.tree_owner};
  struct stat st {};
  if (::stat(tree_held->shown.c_str(), &st) != 0 || !tree_found->Is(st)) return std::nullopt;
  if (steps_checks.depth > 0) steps_checks.tree_owner = st.st_uid;
  return WalkStart{tree_held->folder.get(), leading.size(), tree_held->shown, st.st_uid};
}

// The walk to `path`'s folder, with the protected folder and the rule's folder as they are now.
int ToParent(const std::string& path, bool follow_last, LocalFd& parent, std::string& name, Guarded& guarded,
             LastName* last_name = nullptr) {
  guarded = GuardedNow();
  const std::optional<FolderId> tree = TreeNow(guarded);
  refusal.clear();
  return Walk(guarded, tree).ToParent(path, follow_last, parent, name, StartBelowTree(path, guarded), last_name);
}

// Whether the name `name` in `parent` is the protected folder itself (to be renamed, removed or
// opened): then refused.
int RefuseIfProtected(int parent, const std::string& name, const std::string& shown, const Guarded& guarded) {
  struct stat st {};
  if (guarded.id && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && guarded.Is(st))
    return RefuseDataFolder(shown, guarded);
  return 0;
}

// Whether the name `name` in `parent` is not the file `own` (where one is given): then refused.
int RefuseIfNotOwn(int parent, const std::string& name, const std::string& shown,
                   const std::optional<LocalFileId>& own) {
  if (!own) return 0;
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (LocalFileId::Of(st) == *own) return 0;
  return Refuse(shown + " is no longer the file this program made: another user who may write in its folder " +
                "replaced it with " + (S_ISLNK(st.st_mode) ? "a link" : "a file") + " of " + UserName(st.st_uid) + ".");
}

// A rename to `name` in `parent` of the file `own` (where one is given) that finds another file
// there right after: the swap came between the check and the rename.
int RefuseIfRenamedOther(int parent, const std::string& name, const std::string& from,
                         const std::optional<LocalFileId>& own) {
  if (!own) return 0;
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && LocalFileId::Of(st) == *own) return 0;
  return Refuse(from + " was replaced by another user's file as it was renamed: that file now has its new name.");
}

// The folder part of a path whose last name is a plain one (up to and with its last "/"), or ""
// for any other path: two paths with the same folder part are walked alike up to their last names.
std::string FolderPartOfPlainName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string_view last = std::string_view(path).substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return {};
  return path.substr(0, slash + 1);
}

}  // namespace

LocalTreeScope::LocalTreeScope(const std::string& folder) : outer_(tree_root) {
  tree_root = folder;
  tree_found.reset();
  tree_held.reset();
  ForgetStepsChecks();
}

LocalTreeScope::~LocalTreeScope() {
  tree_root = outer_;
  tree_found.reset();
  tree_held.reset();
  ForgetStepsChecks();
}

LocalStepsScope::LocalStepsScope() { ++steps_checks.depth; }

LocalStepsScope::~LocalStepsScope() {
  if (--steps_checks.depth == 0) ForgetStepsChecks();
}

void SetProtectedDataFolder(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  std::lock_guard<std::mutex> lock(protected_mutex);
  protected_folder = path;
}

LocalFd::~LocalFd() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

LocalFd& LocalFd::operator=(LocalFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0 && owned_) ::close(fd_);
    owned_ = other.owned_;
    fd_ = other.release();
  }
  return *this;
}

int OpenLocal(const std::string& path, int flags, mode_t mode) {
  // A new name (O_CREAT with O_EXCL) is a regular file this call makes, or the call fails: nothing
  // there is opened, so nothing there needs to be looked at, before or after.
  const bool made_new = (flags & O_CREAT) && (flags & O_EXCL);
  const bool follow_last = (flags & O_NOFOLLOW) == 0 && !made_new;
  // Only folders and regular files are opened: anyone who may write in a rule's folder can put a
  // FIFO or a device there after it was scanned, and an open of a FIFO waits for a writer for ever.
  const bool folder = (flags & (O_DIRECTORY | O_PATH)) != 0;
  const bool nonblocking = !folder && !made_new;
  LocalFd parent;
  std::string name;
  Guarded guarded;
  LastName last;
  if (ToParent(path, follow_last, parent, name, guarded, &last) != 0) return -1;
  struct stat st {};
  if (!folder && !made_new) {
    if (last.missing && (flags & O_CREAT) == 0) {
      errno = ENOENT;
      return -1;
    }
    if (last.st) {
      st = *last.st;
    } else if (last.missing || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      st.st_mode = 0;  // missing: made or not, the open below says
    }
    if (st.st_mode != 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return RefuseSpecialFile(path, st);
  }
  int fd;
  // The walk followed every link at the last name: one there now was put there since.
  do
    fd = ::openat(parent.get(), name.c_str(),
                  flags | O_NOFOLLOW | O_CLOEXEC | (nonblocking ? O_NONBLOCK | O_NOCTTY : 0), mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0 || made_new) return fd;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (guarded.Is(st)) {
    ::close(fd);
    return RefuseDataFolder(path, guarded);
  }
  if (folder) return fd;
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return RefuseSpecialFile(path, st);
  }
  // A regular file never blocks; the caller's own flags stand from here.
  if ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int StatLocal(const std::string& path, struct stat& st, bool follow_last) {
  LocalFd parent;
  std::string name;
  Guarded guarded;
  LastName last;
  if (ToParent(path, follow_last, parent, name, guarded, &last) != 0) return -1;
  if (last.missing) {
    errno = ENOENT;
    return -1;
  }
  if (last.st) {
    st = *last.st;
  } else if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return -1;
  }
  if (guarded.Is(st)) return RefuseDataFolder(path, guarded);
  return 0;
}

LocalFd OpenLocalParent(const std::string& path, std::string& name) {
  LocalFd parent;
  Guarded guarded;
  if (ToParent(path, false, parent, name, guarded) != 0) return LocalFd();
  if (RefuseIfProtected(parent.get(), name, path, guarded) != 0) return LocalFd();
  return parent;
}

int UnlinkLocal(const std::string& path, const std::optional<LocalFileId>& own) {
  std::string name;
  const LocalFd parent = OpenLocalParent(path, name);
  if (!parent || RefuseIfNotOwn(parent.get(), name, path, own) != 0) return -1;
  return ::unlinkat(parent.get(), name.c_str(), 0);
}

int RemoveLocalFolder(const std::string& path) {
  std::string name;
  const LocalFd parent = OpenLocalParent(path, name);
  return parent ? ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) : -1;
}

int RenameLocal(const std::string& from, const std::string& to, const std::optional<LocalFileId>& own) {
  std::string from_name, to_name;
  LocalFd from_parent, to_parent;
  // A file renamed within its folder (a partial file put in place) needs no second walk there.
  const std::string folder = FolderPartOfPlainName(from);
  if (!folder.empty() && folder == FolderPartOfPlainName(to)) {
    Guarded guarded;
    to_name = to.substr(folder.size());
    if (ToParent(from, false, from_parent, from_name, guarded) != 0) return -1;
    // A file this program made (`own`, checked below) is no folder, and a rename never puts a
    // file in a folder's place (EISDIR): only another rename could take the data folder.
    if (!own && (RefuseIfProtected(from_parent.get(), from_name, from, guarded) != 0 ||
                 RefuseIfProtected(from_parent.get(), to_name, to, guarded) != 0))
      return -1;
    to_parent = LocalFd::Borrowed(from_parent.get());
  } else {
    from_parent = OpenLocalParent(from, from_name);
    if (!from_parent) return -1;
    to_parent = OpenLocalParent(to, to_name);
    if (!to_parent) return -1;
  }
  if (RefuseIfNotOwn(from_parent.get(), from_name, from, own) != 0 ||
      ::renameat(from_parent.get(), from_name.c_str(), to_parent.get(), to_name.c_str()) != 0)
    return -1;
  return RefuseIfRenamedOther(to_parent.get(), to_name, from, own);
}

int LinkLocal(const std::string& from, const std::string& to) {
  std::string from_name, to_name;
  const LocalFd from_parent = OpenLocalParent(from, from_name);
  if (!from_parent) return -1;
  const LocalFd to_parent = OpenLocalParent(to, to_name);
  if (!to_parent) return -1;
  return ::linkat(from_parent.get(), from_name.c_str(), to_parent.get(), to_name.c_str(), 0);
}

namespace {
std::atomic<bool> unnamed_files_refused_for_tests{false};
}  // namespace

int MakeUnnamedLocalFile(const std::string& path, mode_t mode) {
  // Naming it later goes through /proc (linkat with AT_EMPTY_PATH needs a capability).
  static const bool proc_fds = ::access("/proc/self/fd", F_OK) == 0;
  if (unnamed_files_refused_for_tests.load() || !proc_fds) {
    errno = EOPNOTSUPP;
    return -1;
  }
  std::string name;
  const LocalFd parent = OpenLocalParent(path, name);
  if (!parent) return -1;
  int fd;
  do fd = ::openat(parent.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

bool UnnamedFilesRefused(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

int LinkUnnamedLocalFile(int fd, const std::string& path) {
  std::string name;
  const LocalFd parent = OpenLocalParent(path, name);
  if (!parent) return -1;
  const std::string held = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, held.c_str(), parent.get(), name.c_str(), AT_SYMLINK_FOLLOW);
}

void RefuseUnnamedLocalFilesForTests(bool refuse) { unnamed_files_refused_for_tests = refuse; }

int TruncateLocal(const std::string& path, off_t size) {
  const LocalFd file(OpenLocal(path, O_WRONLY | O_NONBLOCK));
  if (!file) return -1;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return ::ftruncate(file.get(), size);
}

int CopyLocal(const std::string& from, const std::string& to) {
  const LocalFd source(OpenLocal(from, O_RDONLY | O_NONBLOCK));
  if (!source) return -1;
  struct stat st {};
  if (::fstat(source.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  std::string name;
  const LocalFd parent = OpenLocalParent(to, name);
  if (!parent) return -1;
  const mode_t permissions = st.st_mode & 0777;
  const LocalFd copy(
      ::openat(parent.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
  if (!copy) return -1;
  std::vector<char> buffer(1 << 17);
  bool copied = ::fchmod(copy.get(), permissions) == 0;  // as `from`, whatever the umask
  while (copied) {
    const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < n;) {
      const ssize_t w = ::write(copy.get(), buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      copied = w > 0;
      if (copied) done += w;
    }
  }
  if (copied) return 0;
  const int error = errno;
  ::unlinkat(parent.get(), name.c_str(), 0);
  errno = error;
  return -1;
}

namespace {
// An fsync of a folder the walk opened (as O_PATH, which fsync does not take).
int SyncFolder(const LocalFd& folder) {
  const LocalFd synced(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return synced && ::fsync(synced.get()) == 0 ? 0 : -1;
}
}  // namespace

int MakeLocalFolders(const std::string& path, mode_t mode, std::vector<std::string>* made) {
  // Each folder on the way, from the outermost: made where it is missing.
  std::string prefix = path.starts_with('/') ? "/" : "";
  std::deque<std::string> components;
  PushComponents(components, path);
  for (const std::string& part : components) {
    prefix = prefix.empty() ? part : Joined(prefix, part);
    struct stat st {};
    if (StatLocal(prefix, st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      errno = ENOTDIR;
      return -1;
    }
    if (errno != ENOENT) return -1;
    std::string name;
    const LocalFd parent = OpenLocalParent(prefix, name);
    if (!parent) return -1;
    if (::mkdirat(parent.get(), name.c_str(), mode) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (made) {
      made->push_back(prefix);
      continue;
    }
    // The new folder's name is on disk before any file in it counts as done.
    if (SyncFolder(parent) != 0) return -1;
  }
  struct stat st {};
  if (StatLocal(path, st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 0;
  errno = ENOTDIR;
  return -1;
}

int SyncLocalName(const std::string& path) {
  std::string name;
  const LocalFd parent = OpenLocalParent(path, name);
  return parent ? SyncFolder(parent) : -1;
}

std::string LocalErrorText(int error) {
  if (error == EACCES && !refusal.empty()) return refusal;
  return ErrorText(error);
}

bool LocalRefused(int error) { return error == EACCES && !refusal.empty(); }

}  // namespace platform
