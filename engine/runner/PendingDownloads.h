#pragma once
// PendingDownloads: downloads complete in their partial files that wait to be made durable and
// put in place together. Syncing a small file costs milliseconds on its own; one sync of a whole
// group costs about as much as one file. The task-log lines written after each file wait with it,
// so that the lines of the file's last steps keep their place in the log.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/runner/FileInHand.h"

namespace runner {

class PendingDownloads {
 public:
  // How a group's files are made durable. A syncfs writes back every other program's unwritten
  // data on the file system too: cheapest on a quiet disk, seconds beside a busy one. Each file
  // on its own waits only for our files' data and their metadata, with a cache flush for each.
  enum class SyncWay { kFileSystem, kEachFile };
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
    // A file that gave its own descriptor back (Add): the group's descriptor on its file system,
    // whose syncfs answers for it.
    std::shared_ptr<const int> answered_by;
  };

  // A group is committed once it holds this many files (kMaxFilesEachSynced where each file is
  // synced on its own) or bytes, or has waited this long.
  static constexpr std::size_t kMaxFiles = 256;
  // A group synced file by file keeps a descriptor for each file beside its record: it holds half
  // as many files, so that it holds no more descriptors than a group whose syncfs answers for it.
  // (Files with no name yet keep theirs too, in groups of kMaxFiles: the worker commits a group
  // early where it would hold more descriptors than the syncs may, GroupSyncs::Room.)
  static constexpr std::size_t kMaxFilesEachSynced = kMaxFiles / 2;
  static constexpr int64_t kMaxBytes = int64_t{64} << 20;
  static constexpr std::chrono::milliseconds kMaxWait{1000};
  // Where the system holds more unwritten data than this when a group starts (another program
  // writing gigabytes beside us), the group syncs each file on its own: a syncfs would wait for
  // all of it. Measured for 256 small files beside such a writer: a syncfs took 0.4 to 1.6 s (the
  // median of runs), each file on its own 0.02 to 0.2 s; on a quiet disk 4 to 7 ms against 18 to
  // 29 ms.
  static constexpr int64_t kMostUnwrittenForSyncfs = kMaxBytes;

  // `unwritten_bytes` tells how much data the system has yet to write back (UnwrittenBytes).
  explicit PendingDownloads(std::function<int64_t()> unwritten_bytes = UnwrittenBytes)
      : unwritten_bytes_(std::move(unwritten_bytes)) {}

  bool Empty() const { return entries_.empty(); }
  // A complete download joins the group; files join in the order they were made, each made after
  // the one before joined. The first file chooses the group's way to sync (Way). Where the group
  // syncs its file system and syncfs reports to a descriptor every write-back error since it was
  // opened (SyncfsReportsErrorsSinceOpen), one descriptor on each file system answers for the
  // group: that of its first file there, opened before any later file was made. The later files
  // give theirs back and keep only their records. A file synced on its own keeps its descriptor,
  // which reports its write-back errors whoever synced first; so does a file with no name yet
  // (PartialHold::unnamed), which would be gone without it. (Write-back is not started here:
  // beside a busy disk, starting it blocks the caller for as long as the device's queue is full.)
  void Add(FileInHand file, bool take_remote_time, std::chrono::steady_clock::time_point now);
  void HoldLine(HeldLine line) { entries_.back().after.push_back(std::move(line)); }
  // Full, or waiting since the first file joined for kMaxWait or longer.
  bool Due(std::chrono::steady_clock::time_point now) const;
  // Holding as many files or bytes as a group may: it waits for nothing more.
  bool Full() const;
  // Hands the group over, in queue order, and starts a new one.
  std::vector<Entry> Take();
  // How the group growing now is to be synced.
  SyncWay Way() const { return way_; }

  // Writes the partial files' data to disk. SyncWay::kFileSystem: one syncfs for each file system
  // they are on (measured several times faster than an fsync of each file on a quiet disk). A file
  // that gave its descriptor back gets the answer of the syncfs through the descriptor that answers
  // for it (a write-back error of any file there fails them all); any other file's own write-back
  // errors are asked through its descriptor (syncfs may have reported them to another caller).
  // SyncWay::kEachFile: an fdatasync of each file, up to a full group's at once, once the
  // write-back of all of them has started. A syncfs that fails fails every file it was to keep.
  // The record of each file with no name yet goes to disk in the same pass, with its name in the
  // records folder: by the syncfs of the records' file system where the group syncs its file
  // systems (one more where the records are on another), else an fdatasync of each record beside
  // the files' and an fsync of the records folder; a file whose record is not on disk fails.
  // Files on a file system whose syncfs may keep nothing (SyncfsKeepsFiles) get an fsync each
  // either way; `file_system_type` tells the type of an open file's (FileSystemTypeOf). The names
  // of `new_folders` (folders made for the files, their names not yet on disk) go to disk in the
  // same pass, each by a sync of its parent; a file below one that fails fails. errors[i] is 0 when
  // entry i is on disk, else the errno of its failure.
  static std::vector<int> Sync(const std::vector<Entry>& entries, SyncWay way = SyncWay::kFileSystem,
                               const std::function<int64_t(int fd)>& file_system_type = FileSystemTypeOf,
                               const std::vector<std::string>& new_folders = {});
  // The data the system has yet to write back ("Dirty" and "Writeback" of /proc/meminfo), or -1
  // when it cannot be told.
  static int64_t UnwrittenBytes();
  static int64_t UnwrittenBytesIn(std::string_view meminfo);
  // The type (statfs's f_type) of the file system an open file is on; 0 when it cannot be told.
  static int64_t FileSystemTypeOf(int fd);
  // Whether a syncfs of a file system of this type makes the data of every file on it durable, as
  // an fsync of each would: the local disk file systems do, and tmpfs has nothing to keep. FUSE
  // file systems (sshfs, ntfs-3g; virtiofs too, which statfs does not tell apart) and network ones
  // (NFS, CIFS) may not pass a syncfs on to the process or server that keeps the data, where they
  // do pass each fsync; nor may any type not known here.
  static bool SyncfsKeepsFiles(int64_t file_system_type);
  // Whether this system's syncfs reports to each descriptor every write-back error of its file
  // system since that descriptor was opened, whoever else synced meanwhile: Linux 5.8 and later.
  // Before, its answer told nothing of the files' data, and each file keeps its descriptor.
  static bool SyncfsReportsErrorsSinceOpen();
  // The same, for a kernel release as uname gives it ("6.1.0-18-amd64").
  static bool SyncfsReportsErrorsSinceOpen(std::string_view kernel_release);
  // The descriptors the files of a group hold: each one's record, and its own descriptor where it
  // kept one.
  static std::size_t DescriptorsHeld(const std::vector<Entry>& entries);
  std::size_t DescriptorsHeld() const { return DescriptorsHeld(entries_); }

 private:
  std::vector<Entry> entries_;
  int64_t bytes_ = 0;
  std::chrono::steady_clock::time_point first_added_{};
  std::function<int64_t()> unwritten_bytes_;
  SyncWay way_ = SyncWay::kFileSystem;
  // For each file system of the group: the descriptor that answers for its files, or none where
  // each file keeps its own.
  std::map<dev_t, std::shared_ptr<const int>> answering_;
};

// The files of a group taken for its commit, in queue order.
using CommittedFiles = std::vector<PendingDownloads::Entry>;

// GroupSyncs: the syncs of committed groups (PendingDownloads::Sync), each on a thread of its own,
// oldest first. A sync waits for every other program's unwritten data on the same file system (a
// backup or a build writing gigabytes beside us), so the transfers go on meanwhile. Between files
// the worker starts one sync at a time, and the next group grows meanwhile; at the end of the
// files the last groups may sync together.
class GroupSyncs {
 public:
  // The descriptors the syncing groups and the group growing meanwhile may hold together, in a
  // process that may open `open_file_limit` files: a quarter of them (each task's worker has groups
  // of its own; transfers, logs and channels need theirs), at least one full group's and at most
  // sixteen groups'. Beside a busy disk one sync takes seconds, and the next group grows meanwhile.
  static std::size_t MostDescriptors(uint64_t open_file_limit);
  static std::size_t MostDescriptors();  // within the process's soft limit of open files

  GroupSyncs() : most_descriptors_(MostDescriptors()) {}
  explicit GroupSyncs(std::size_t most_descriptors) : most_descriptors_(most_descriptors) {}
  GroupSyncs(const GroupSyncs&) = delete;
  GroupSyncs& operator=(const GroupSyncs&) = delete;
  // Whether a group whose files hold `descriptors` may start syncing now (or go on growing while
  // another syncs): none is syncing, or the descriptors stay within the bound.
  bool Room(std::size_t descriptors) const;
  // Starts syncing the files of `entries` the `way` their group chose, and the names of the folders
  // made for them (`new_folders`); the caller keeps the entries (their descriptors stay open with
  // them until its TakeOldest).
  void Start(const CommittedFiles& entries, PendingDownloads::SyncWay way, std::vector<std::string> new_folders = {});
  bool Running() const { return !syncs_.empty(); }
  bool OldestDone() const;  // running, and the oldest one's result is there
  // Waits for the oldest sync; its errors as Sync gives them.
  std::vector<int> TakeOldest();

 private:
  struct OneSync {
    std::future<std::vector<int>> result;
    std::jthread thread;
    std::size_t descriptors = 0;
  };
  std::deque<OneSync> syncs_;
  std::size_t descriptors_ = 0;  // held by the syncing groups' files
  std::size_t most_descriptors_;
};

// RecordReleases: the records of placed groups' files, let go on threads of their own. The last
// close of a deleted record may wait for the device (a file system mounted with "discard" discards
// its block there and then), for seconds beside a busy disk; the worker goes on meanwhile, past the
// end of the rule too (a record whose file is placed keeps nothing from anyone), and waits only
// where the records still held would pass the bound of descriptors, and when it ends.
class RecordReleases {
 public:
  RecordReleases() : most_held_(GroupSyncs::MostDescriptors()) {}
  explicit RecordReleases(std::size_t most_held) : most_held_(most_held) {}
  RecordReleases(const RecordReleases&) = delete;
  RecordReleases& operator=(const RecordReleases&) = delete;
  ~RecordReleases() { WaitForAll(); }

  // How many records a group places before it lets them go: small enough that the last ones
  // are soon gone after the last rename, large enough that each thread has some work.
  static constexpr std::size_t kReleasedTogether = 32;

  void Release(std::vector<std::shared_ptr<const void>> records);
  void WaitForAll();

 private:
  struct Going {
    std::future<void> done;
    std::size_t records = 0;
  };
  void WaitForOldest();
  std::deque<Going> going_;
  std::size_t held_ = 0;  // records not yet let go
  std::size_t most_held_;
};

}  // namespace runner
