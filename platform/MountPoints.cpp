#include "platform/MountPoints.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

// A path without its trailing "/" (the root stays "/").
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Both tables write a space, tab, line break or backslash in a path as "\" and three octal digits.
std::string Unescaped(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                       field.substr(i + 1, 3).find_first_not_of("01234567") == std::string::npos;
    if (octal) {
      text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return WithoutTrailingSlash(text);
}

// The field at `index` (0 first) of each line that is not a comment; false when unreadable.
bool ReadColumn(const std::string& table, size_t index, std::set<std::string>& column) {
  std::ifstream in(table);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string field;
    for (size_t i = 0; i <= index && fields >> field; ++i) {
      if (i == 0 && field[0] == '#') break;
      if (i == index) column.insert(Unescaped(field));
    }
  }
  return !in.bad();
}

}  // namespace

bool IsUnmountedMountPoint(const std::string& folder, const std::string& fstab, const std::string& mount_table) {
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return false;
  const std::string path = resolved;
  if (path == "/") return false;
  struct stat own {
  }, parent{};
  if (::stat(path.c_str(), &own) != 0 || ::stat((path + "/..").c_str(), &parent) != 0) return false;
  if (own.st_dev != parent.st_dev) return false;  // something is mounted there
  std::set<std::string> meant, mounted;
  if (!ReadColumn(fstab, 1, meant) || !ReadColumn(mount_table, 4, mounted)) return false;
  // A bind mount of a folder of the same file system keeps the parent's device: the mount table
  // tells it.
  return (meant.count(path) || meant.count(WithoutTrailingSlash(folder))) && !mounted.count(path);
}

}  // namespace platform
