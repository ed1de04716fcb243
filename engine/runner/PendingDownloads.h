#pragma once
// PendingDownloads: downloads complete in their partial files that wait to be made durable and
// put in place together. Syncing a small file costs milliseconds on its own; one sync of a whole
// group costs about as much as one file. The task-log lines written after each file wait with it,
// so that the lines of the file's last steps keep their place in the log.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/runner/FileInHand.h"

namespace runner {

class PendingDownloads {
 public:
  // A task-log line held back: the text the worker's output gets, and the line for the log file.
  struct HeldLine {
    std::string text;
    std::string line;
  };
  struct Entry {
    FileInHand file;                // its partial_path holds the complete copy
    bool take_remote_time = false;  // the copy takes file.remote_time once in place
    std::vector<HeldLine> after;    // lines written after this file, before the next one joined
    std::vector<HeldLine> own;      // while the group is committed: the lines of its own last steps
  };

  // A group is committed once it holds this many files or bytes, or has waited this long.
  static constexpr std::size_t kMaxFiles = 256;
  static constexpr int64_t kMaxBytes = int64_t{64} << 20;
  static constexpr std::chrono::milliseconds kMaxWait{1000};

  bool Empty() const { return entries_.empty(); }
  void Add(FileInHand file, bool take_remote_time, std::chrono::steady_clock::time_point now);
  void HoldLine(HeldLine line) { entries_.back().after.push_back(std::move(line)); }
  // Full, or waiting since the first file joined for kMaxWait or longer.
  bool Due(std::chrono::steady_clock::time_point now) const;
  // Holding as many files or bytes as a group may: it waits for nothing more.
  bool Full() const;
  // Hands the group over, in queue order, and starts a new one.
  std::vector<Entry> Take();

  // Writes the partial files' data to disk: one syncfs for each file system they are on (measured
  // several times faster than an fsync of each file), then each file's own write-back errors are
  // asked through its descriptor (syncfs may have reported them to another caller). Files on a
  // file system whose syncfs may keep nothing (SyncfsKeepsFiles) get an fsync each instead;
  // `file_system_type` tells the type of an open file's (FileSystemTypeOf).
  // errors[i] is 0 when entry i is on disk, else the errno of its failure.
  static std::vector<int> Sync(const std::vector<Entry>& entries,
                               const std::function<int64_t(int fd)>& file_system_type = FileSystemTypeOf);
  // The type (statfs's f_type) of the file system an open file is on; 0 when it cannot be told.
  static int64_t FileSystemTypeOf(int fd);
  // Whether a syncfs of a file system of this type makes the data of every file on it durable, as
  // an fsync of each would: the local disk file systems do, and tmpfs has nothing to keep. FUSE
  // file systems (sshfs, ntfs-3g; virtiofs too, which statfs does not tell apart) and network ones
  // (NFS, CIFS) may not pass a syncfs on to the process or server that keeps the data, where they
  // do pass each fsync; nor may any type not known here.
  static bool SyncfsKeepsFiles(int64_t file_system_type);

 private:
  std::vector<Entry> entries_;
  int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point first_added_{};
};

// The files of a group taken for its commit, in queue order.
using CommittedFiles = std::vector<PendingDownloads::Entry>;

// GroupSync: one group's PendingDownloads::Sync on a thread of its own. A sync waits for every
// other program's unwritten data on the same file system (a backup or a build writing gigabytes
// beside us), so the transfers go on meanwhile and the group is put in place once it is done.
class GroupSync {
 public:
  GroupSync() = default;
  GroupSync(const GroupSync&) = delete;
  GroupSync& operator=(const GroupSync&) = delete;
  // Starts syncing the files of `entries`; the caller keeps the entries (their descriptors stay
  // open with them until Take). Only when none is running.
  void Start(const CommittedFiles& entries);
  bool Running() const { return result_.valid(); }
  bool Done() const;  // running, and its result is there
  // Waits for the running sync; its errors as Sync gives them.
  std::vector<int> Take();

 private:
  std::future<std::vector<int>> result_;
  std::jthread thread_;
};

}  // namespace runner
