#pragma once
// Whether a local folder is a mount point left uncovered: named as one in the file-system table,
// yet nothing is mounted on it now. Such a folder is usually empty (an unplugged disk, a network
// share down at boot, an encrypted volume not yet opened), and what it holds says nothing of the
// files that belong there: a program may have written into the empty mount point, and a folder
// below it is no more the disk's than the mount point itself.
#include <set>
#include <string>

namespace platform {

// True when `folder` (an existing folder) is a mount point in `fstab`, lies on its parent folder's
// device and is not listed in `mount_table` (the format of /proc/self/mountinfo). False when either
// file cannot be read: nothing is then known of it.
bool IsUnmountedMountPoint(const std::string& folder, const std::string& fstab = "/etc/fstab",
                           const std::string& mount_table = "/proc/self/mountinfo");

// Both tables read once, for the many folders of one walk.
class MountTables {
 public:
  // The tables in use (the system's, unless UseMountTables named others).
  static MountTables Read();
  static MountTables Read(const std::string& fstab, const std::string& mount_table);

  // The uncovered mount point that `folder` is or lies below (the nearest: a folder mounted on
  // the way up ends the search), as a real path; "" when there is none or the tables could not
  // be read.
  std::string UncoveredMountPointOf(const std::string& folder) const;

 private:
  bool known_ = false;
  std::set<std::string> meant_, mounted_;
};

// Points MountTables::Read() at other tables (tests write their own); empty paths: the system's.
void UseMountTables(const std::string& fstab, const std::string& mount_table);

}  // namespace platform
