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

std::string g_fstab = "/etc/fstab", g_mount_table = "/proc/self/mountinfo";

bool OnParentsDevice(const std::string& path) {
  struct stat own {
  }, parent{};
  return ::stat(path.c_str(), &own) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
         own.st_dev == parent.st_dev;
}

}  // namespace

MountTables MountTables::Read() { return Read(g_fstab, g_mount_table); }

MountTables MountTables::Read(const std::string& fstab, const std::string& mount_table) {
  MountTables tables;
  tables.known_ = ReadColumn(fstab, 1, tables.meant_) && ReadColumn(mount_table, 4, tables.mounted_);
  return tables;
}

std::string MountTables::UncoveredMountPointOf(const std::string& folder) const {
  if (!known_) return "";
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return "";
  // The folder as named may stand in the table where its real path does not (a link on the way).
  if (meant_.count(WithoutTrailingSlash(folder)) && !mounted_.count(resolved) && OnParentsDevice(resolved))
    return resolved;
  for (std::string path = resolved; path != "/" && !path.empty(); path = path.substr(0, path.rfind('/'))) {
    // Something mounted here (by device, or a bind mount of the same file system that only the
    // mount table tells) holds whatever lies below.
    if (mounted_.count(path) || !OnParentsDevice(path)) return "";
    if (meant_.count(path)) return path;
    if (path.rfind('/') == 0) break;
  }
  return "";
}

void UseMountTables(const std::string& fstab, const std::string& mount_table) {
  g_fstab = fstab.empty() ? "/etc/fstab" : fstab;
  g_mount_table = mount_table.empty() ? "/proc/self/mountinfo" : mount_table;
}

bool IsUnmountedMountPoint(const std::string& folder, const std::string& fstab, const std::string& mount_table) {
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return false;
  const std::string found = MountTables::Read(fstab, mount_table).UncoveredMountPointOf(folder);
  return !found.empty() && (found == resolved);
}

}  // namespace platform
