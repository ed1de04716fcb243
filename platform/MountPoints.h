#pragma once
// Whether a local folder is a mount point left uncovered: named as one in the file-system table,
// yet nothing is mounted on it now. Such a folder is usually empty (an unplugged disk, a network
// share down at boot, an encrypted volume not yet opened), and its emptiness says nothing of the
// files that belong there.
#include <string>

namespace platform {

// True when `folder` (an existing folder) is a mount point in `fstab`, lies on its parent folder's
// device and is not listed in `mount_table` (the format of /proc/self/mountinfo). False when either
// file cannot be read: nothing is then known of it.
bool IsUnmountedMountPoint(const std::string& folder, const std::string& fstab = "/etc/fstab",
                           const std::string& mount_table = "/proc/self/mountinfo");

}  // namespace platform
