#pragma once
// Whole-file reads and atomic whole-file writes for the files users keep (settings, profiles,
// host keys): a reader sees the old file or the new one, never a torn one, even after a crash.
// The data folder of the service is shared by a group, so neither ever follows a symbolic link at
// the file's name, and a read never waits on a FIFO or a device nor takes in more than a bound.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/KernelNames.h"

namespace platform {

// Writes `bytes` as the new content of `path`: a new temporary file beside it is written,
// fsync'ed and renamed over the name itself, then the folder is synced. An existing regular file
// keeps its permission bits (and, where allowed, its owner and group); a new file gets
// `newFileMode` less the umask. A symbolic link at `path` is replaced by the file, never written
// through; a folder or another special file there is refused. Mode and group are set on the open
// temporary file, never by name. On failure the old file is untouched, the temp file removed, and
// `error` (when given) receives the reason.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                     mode_t newFileMode = 0666);

// WriteFileAtomic for a file that holds secrets (servers.xml, settings.xml): the new file is
// readable by its owner only (0600), or with serviceMode 0660 and the group "quillbeck" when that
// group exists, so the service and the desktop programs of its members share it. Whatever the old
// file's mode, the new content only ever sits in a file of that mode.
bool WriteSecretFileAtomic(const std::string& path, std::string_view bytes, bool serviceMode,
                           std::string* error = nullptr);

// WriteFileAtomic giving the new content exactly `access`: its mode and, unless -1, its group.
bool WriteFileAtomicAs(const std::string& path, std::string_view bytes, const ObjectAccess& access,
                       std::string* error = nullptr);

// How files are shared in `folder`. The service's data folder is marked by its set-group-ID bit
// and group write permission (mode 2770): every file its programs make there belongs to its group,
// 0660, so that each member and the service may save it (a save replaces the name, which the
// folder's write permission allows without the sticky bit). nullopt for any other folder (a user's
// own data folder), whose files keep the modes their writers give them.
std::optional<ObjectAccess> SharedFolderAccess(const std::string& folder);

// Makes the folder `path` where it is missing (its parent exists). In a shared folder
// (SharedFolderAccess of the parent) a folder of ours is the group's, 2770 whatever the umask, so
// that the service and every member's engine may make files in it whichever made it first;
// elsewhere a new one gets `privateMode` less the umask. A link at the name is never followed.
// False, and `error` naming the folder (and its owner, where this user may not write there), when
// it cannot be made or used.
bool MakeSharedFolder(const std::string& path, mode_t privateMode, std::string* error = nullptr);

// Gives each of `names` in the shared `folder` the shared files' mode and group, so that every
// member may save it after a folder made before the files were shared (a folder of ours still in an
// earlier shared mode, 0770 or 1770, first becomes 2770): a file of ours is changed
// on its descriptor, another user's is replaced by a copy of its content (a lock file, whose
// content means nothing, by an empty one). Links and special files are left alone. Returns one
// reason per file that could not be brought to the group.
std::vector<std::string> ShareFolderFiles(const std::string& folder, const std::vector<std::string>& names);

// Takes an exclusive lock (flock) on `file` + ".lock", for writers that read `file`, change it and
// write it back whole: each holds it from its read to its rename, so that no writer's change falls
// between another's read and write. The lock lives beside the file, so that it outlives the rename
// of the file itself. It is made when missing, never opened through a link nor waited on as a FIFO;
// in a folder shared by its group (SharedFolderAccess) it is the group's, elsewhere its owner's
// (0600). flock needs no write access, so a lock another member made serves as well as one of ours.
// Waits while another holds it. The descriptor, whose close ends the lock; -1 and `error` (naming
// the lock) when it could not be taken.
int LockFileBeside(const std::string& file, std::string* error = nullptr);

// Moves the file at `path` aside, in its own folder, to the first free name of "<stem><ext>",
// "<stem>-2<ext>", "<stem>-3<ext>"… (`stem` and `ext` hold no "/"). Each try is one rename that
// never replaces an existing name (renameat2 with RENAME_NOREPLACE, or link and unlink where the
// file system lacks it), so a link planted at a name is skipped, never written through, and
// nothing is ever copied. The new path; "" and the reason in `error` when it could not be moved.
std::string MoveAside(const std::string& path, const std::string& stem, const std::string& ext,
                      std::string* error = nullptr);

// The largest file ReadWholeFile takes in unless told otherwise (the XML and text files the
// programs keep are a few megabytes at most).
inline constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

// How ReadWholeFile and OpenRegularFile treat a symbolic link at the name: refused (files in the
// data folder, which others of the group may replace), or followed (a file the user named himself).
enum class LinkRule { kRefuse, kFollow };

// Opens `path` with `flags` (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT and `mode` for an
// append) without blocking on a FIFO or device (O_NONBLOCK) and, with LinkRule::kRefuse, without
// following a link at the name (O_NOFOLLOW). The descriptor (close-on-exec) is returned only when
// it is a regular file; otherwise -1 and `error` names the file and the reason (errno is set).
int OpenRegularFile(const std::string& path, int flags, std::string* error = nullptr, mode_t mode = 0,
                    LinkRule links = LinkRule::kRefuse);

// OpenRegularFile for `name` inside the folder open as `folder` (OpenFolderNoFollow), so that no
// link at a folder's name on the way is followed either; `error` names `name`.
int OpenRegularFileAt(int folder, const std::string& name, int flags, std::string* error = nullptr, mode_t mode = 0);

// Opens the folder `path` (close-on-exec) for the *at calls, without following a link at its last
// name: a folder inside the data folder, which others of the group may rename and replace with a
// link. -1 (errno set, ELOOP or ENOTDIR for a link) when it is no folder.
int OpenFolderNoFollow(const std::string& path);

// The whole content of a regular file of at most `maxBytes` bytes; nullopt (and the reason, naming
// the file, in `error`) when it is missing, a link (unless followed), not a regular file, larger
// than that, or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error = nullptr,
                                         std::size_t maxBytes = kMaxReadBytes, LinkRule links = LinkRule::kRefuse);

}  // namespace platform
