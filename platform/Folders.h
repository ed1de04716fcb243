#pragma once
// The data folders of the system (the Windows shell folders for per-user and all-users
// application data) and the temp folder. Every folder returned ends in "/".
#include <sys/types.h>

#include <string>

namespace platform {

// The user's home folder: $HOME, else the passwd entry's, else "/" (no trailing "/").
std::string HomeFolder();

// Per-user data folder: $QUILLBECK_USER_DATA_DIR when set (tests: a member's own folder beside a
// shared one), else $QUILLBECK_DATA_DIR when set, else $XDG_DATA_HOME/Quillbeck/
// (an absolute $XDG_DATA_HOME only), else ~/.local/share/Quillbeck/.
std::string UserDataFolder();
// All-users data folder, used in service mode: $QUILLBECK_DATA_DIR when set, else
// /var/lib/quillbeck/.
std::string AllUsersDataFolder();
// The data folder of the given mode (all-users in service mode, else per-user).
std::string DataFolder(bool serviceMode);
// The temp folder: $TMPDIR when it is an absolute path, else /tmp/.
std::string TempFolder();

// Makes `path` and any missing parents with `mode` (less the umask); true when it exists as a
// folder afterwards; the reason in `error` otherwise.
bool CreateFolders(const std::string& path, mode_t mode = 0777, std::string* error = nullptr);

}  // namespace platform
