#pragma once
// Whole-file reads and atomic whole-file writes for the files users keep (settings, profiles,
// host keys): a reader sees the old file or the new one, never a torn one, even after a crash.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Writes `bytes` as the new content of `path`: a temp file in the same folder is written,
// fsync'ed and renamed over the old file, then the folder is synced. An existing file keeps
// its mode (and, where allowed, its owner and group); a new file gets `newFileMode` less the
// umask. A path that is a symbolic link writes through to the link's target. On failure the old
// file is untouched, the temp file removed, and `error` (when given) receives the reason.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr,
                     mode_t newFileMode = 0666);

// WriteFileAtomic for a file that holds secrets (servers.xml, settings.xml): readable by its owner
// only (0600), or with serviceMode 0660 and the group "quillbeck" when that group exists, so the
// service and the desktop programs of its members share it. An existing file is narrowed to that
// mode before the new content reaches it (one that another user owns must be no wider already,
// else it is left as it is and the write fails).
bool WriteSecretFileAtomic(const std::string& path, std::string_view bytes, bool serviceMode,
                           std::string* error = nullptr);

// The whole content of a file; nullopt (and the reason in `error`) when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error = nullptr);

}  // namespace platform
