#pragma once
// The local pane's work on the disk, by the names' own bytes. A local name need not be UTF-8 text
// (a file copied from an older system keeps its Latin-1 name), and Qt's file classes skip such a
// name or change it. The pane holds a local path as RemoteText holds a remote one (RemoteNames.h),
// so that RemoteBytes gives its exact bytes back; everything here takes and gives those bytes.
#include <sys/types.h>

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace desktop::explorer {

// One entry of a local folder. A link counts as what it points to; a broken link as a file of
// size 0.
struct LocalListEntry {
  std::string name;        // its bytes
  bool folder = false;     // a folder, or a link to one
  int64_t size = 0;        // files only
  int64_t modifiedMs = 0;  // since the epoch
};

// Every entry of `folder` but "." and "..", in no order; false with errno when the folder cannot be
// read. Stops early, with what it has, once `stop` is requested.
bool ReadLocalFolder(const std::string& folder, std::vector<LocalListEntry>& entries, std::stop_token stop = {});
// The entry at `path` (its last name the entry's name); false with errno when there is none.
bool StatLocalEntry(const std::string& path, LocalListEntry& entry);
bool IsLocalFolder(const std::string& path);

// rename(2) that never replaces a name already there (renameat2 with RENAME_NOREPLACE, or link and
// unlink for a file where the file system lacks it): 0, or -1 with errno (EEXIST: the name is taken).
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// Moves `path` to the user's trash as freedesktop.org's trash standard describes: the trash
// of the home folder when `path` is on its file system, else the trash at the top of `path`'s own
// file system. The entry is renamed into the trash under a free name (never replacing one) after
// its ".trashinfo" file, which says where it came from, is written; it is never copied nor
// unlinked. False with the reason when it could not be moved (then it is where it was).
bool MoveToTrash(const std::string& path, std::string& error);

}  // namespace desktop::explorer
