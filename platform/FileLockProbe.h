#pragma once
// Is a file locked by another program? (The Windows check opens the file with share modes;
// Linux has no share modes, so this looks for advisory locks instead.)
//
// It sees, without taking any lock itself (so it never disturbs the lock holder):
//   - flock() locks, POSIX record locks (fcntl F_SETLK) and open-file-description locks, from
//     /proc/locks, matched by device and inode;
//   - POSIX and OFD locks also through F_OFD_GETLK, where /proc/locks cannot be read.
// It cannot see:
//   - a program that writes the file without locking it (most programs do not lock): an
//     "unlocked" answer does not mean that no one is writing;
//   - locks held on another machine for a network file system (NFS, SMB), unless the server
//     passes them on;
//   - locks on file systems whose /proc/locks device number differs from stat()'s (btrfs
//     subvolumes, some overlay set-ups), for flock() locks.
#include <optional>
#include <string>

namespace platform {

enum class FileLock {
  None,       // no advisory lock found
  Shared,     // a read/shared lock is held
  Exclusive,  // a write/exclusive lock is held
};

// The strongest advisory lock held on `path` by any process (this one included); nullopt and
// the reason in `error` when the file cannot be examined.
std::optional<FileLock> ProbeFileLock(const std::string& path, std::string* error = nullptr);

}  // namespace platform
