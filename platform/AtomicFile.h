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

// The whole content of a regular file of at most `maxBytes` bytes; nullopt (and the reason, naming
// the file, in `error`) when it is missing, a link (unless followed), not a regular file, larger
// than that, or cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error = nullptr,
                                         std::size_t maxBytes = kMaxReadBytes, LinkRule links = LinkRule::kRefuse);

}  // namespace platform
