#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/MountPoints.h"
#include "tests/support/TempDir.h"

namespace {

std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
  return text;
}

}  // namespace

// A folder is an uncovered mount point only when the file-system table names it, it lies on its
// parent's device, and the mount table does not list it: a folder something is mounted on (by
// device or by a bind mount of the same file system), one the table does not name, or tables that
// cannot be read tell nothing.
TEST(MountPoints, UncoveredMountPointIsToldByBothTables) {
  testsupport::TempDir dir("mountpoints");
  const std::string base = std::filesystem::canonical(dir.path()).string();
  std::filesystem::create_directories(base + "/backup disk");
  std::filesystem::create_directories(base + "/plain");
  // "@" stands for the folder asked about, written as each table writes a space.
  const std::string root_line = "UUID=1 / ext4 defaults 0 1\n";
  const std::string mounted_root = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  struct Case {
    const char* what;
    std::string folder;
    std::string fstab;        // "" : no such file
    std::string mount_table;  // "" : no such file
    bool expected;
  } cases[] = {
      {"named in fstab, nothing mounted", base + "/backup disk", root_line + "LABEL=backup @ ext4 nofail 0 2\n",
       mounted_root, true},
      {"named with a trailing slash", base + "/backup disk/", root_line + "LABEL=backup @/ ext4 nofail 0 2\n",
       mounted_root, true},
      {"named in a comment only", base + "/backup disk", root_line + "#LABEL=backup @ ext4 nofail 0 2\n", mounted_root,
       false},
      {"not named", base + "/plain", root_line + "LABEL=backup @-other ext4 nofail 0 2\n", mounted_root, false},
      {"a bind mount of the same file system", base + "/backup disk", root_line + "/srv/x @ none bind 0 0\n",
       mounted_root + "40 22 8:1 /srv/x @ rw,relatime shared:1 - ext4 /dev/sda1 rw\n", false},
      {"another device is mounted there", "/proc", root_line + "proc /proc proc defaults 0 0\n", mounted_root, false},
      {"no file-system table", base + "/backup disk", "", mounted_root, false},
      {"no mount table", base + "/backup disk", root_line + "LABEL=backup @ ext4 nofail 0 2\n", "", false},
      {"no such folder", base + "/gone", root_line + "LABEL=backup @ ext4 nofail 0 2\n", mounted_root, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string asked = c.folder;
    while (asked.size() > 1 && asked.back() == '/') asked.pop_back();
    const std::string escaped = Replaced(asked, " ", "\\040");
    const std::string fstab = base + "/fstab", mount_table = base + "/mountinfo";
    std::filesystem::remove(fstab);
    std::filesystem::remove(mount_table);
    if (!c.fstab.empty()) testsupport::WriteFile(fstab, Replaced(c.fstab, "@", escaped));
    if (!c.mount_table.empty()) testsupport::WriteFile(mount_table, Replaced(c.mount_table, "@", escaped));
    EXPECT_EQ(platform::IsUnmountedMountPoint(c.folder, fstab, mount_table), c.expected);
  }
}

// A folder below an uncovered mount point is no more the disk's than the mount point itself (a
// program wrote into the empty mount point); a folder mounted on the way up holds what lies below.
TEST(MountPoints, FolderBelowAnUncoveredMountPointIsToldWithIt) {
  testsupport::TempDir dir("mountpoints");
  const std::string base = std::filesystem::canonical(dir.path()).string();
  const std::string disk = base + "/disk";
  std::filesystem::create_directories(disk + "/share/docs");
  const std::string fstab = base + "/fstab", mount_table = base + "/mountinfo";
  const std::string mounted_root = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  struct Case {
    const char* what;
    std::string folder, fstab, mount_table, expected;
  } cases[] = {
      {"the mount point itself", disk, "LABEL=d " + disk + " ext4 nofail 0 2\n", mounted_root, disk},
      {"two levels below it", disk + "/share/docs/", "LABEL=d " + disk + " ext4 nofail 0 2\n", mounted_root, disk},
      {"below it, a share meant on the way is mounted by a bind mount", disk + "/share/docs",
       "LABEL=d " + disk + " ext4 nofail 0 2\n/srv " + disk + "/share none bind 0 0\n",
       mounted_root + "40 22 8:1 /srv " + disk + "/share rw - ext4 /dev/sda1 rw\n", ""},
      {"below a mount point that is mounted", disk + "/share", "LABEL=d " + disk + " ext4 nofail 0 2\n",
       mounted_root + "40 22 8:2 / " + disk + " rw - ext4 /dev/sdb1 rw\n", ""},
      {"nothing named on the way", disk + "/share", "LABEL=o " + base + "/other ext4 nofail 0 2\n", mounted_root, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFile(fstab, c.fstab);
    testsupport::WriteFile(mount_table, c.mount_table);
    EXPECT_EQ(platform::MountTables::Read(fstab, mount_table).UncoveredMountPointOf(c.folder), c.expected);
    EXPECT_EQ(platform::IsUnmountedMountPoint(c.folder, fstab, mount_table), c.folder == disk && !c.expected.empty());
  }
}
