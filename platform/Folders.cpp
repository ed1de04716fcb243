/*
 * Works out the places for data and temporary files from environment variables, with passwd or
 * fixed fallbacks, and makes chains of folders. Each lookup reads the environment anew and only
 * builds a string; nothing is created until CreateFolders is given a path. A variable set to an
 * empty string counts as unset throughout.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/LastError.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  // A service started without HOME still has a passwd entry.
  struct passwd entry {};
  struct passwd* found = nullptr;
  // Holds the strings that entry points into, so pw_dir has to be copied into the result before
  // this goes.
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

std::string UserDataFolder() {
  const std::string own = Env("QUILLBECK_USER_DATA_DIR");
  if (!own.empty()) return WithSlash(own);
  const std::string overridden = Env("QUILLBECK_DATA_DIR");
  if (!overridden.empty()) return WithSlash(overridden);
  const std::string xdg = Env("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and ignored.
  if (!xdg.empty() && xdg.front() == '/') return WithSlash(xdg) + "Quillbeck/";
  return WithSlash(HomeFolder()) + ".local/share/Quillbeck/";
}

std::string AllUsersDataFolder() {
  const std::string overridden = Env("QUILLBECK_DATA_DIR");
  if (!overridden.empty()) return WithSlash(overridden);
  return "/var/lib/quillbeck/";
}

std::string DataFolder(bool serviceMode) { return serviceMode ? AllUsersDataFolder() : UserDataFolder(); }

std::string TempFolder() {
  const std::string tmp = Env("TMPDIR");
  if (!tmp.empty() && tmp.front() == '/') return WithSlash(tmp);
  return "/tmp/";
}

bool CreateFolders(const std::string& path, mode_t mode, std::string* error) {
  std::string partial;
  std::size_t position = 0;
  // The bound includes size() so that the last component is made too: "/a/b" gives "", "/a" and
  // "/a/b", then position is 5 and the loop ends.
  while (position <= path.size()) {
    const std::size_t slash = path.find('/', position);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    partial = path.substr(0, end);
    position = end + 1;
    if (partial.empty()) continue;  // the root
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      if (error) *error = "Unable to create " + partial + ": " + LastErrorText();
      return false;
    }
  }
  // EEXIST above is also the answer for a plain file, so only this stat tells whether a folder is
  // there. It follows links, so a link to a folder passes.
  struct stat st {};
  const int code = ::stat(path.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (code != 0 && error) *error = "Unable to create " + path + ": " + ErrorText(code);
  return code == 0;
}

}  // namespace platform
