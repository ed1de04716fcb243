#include "engine/runner/PendingDownloads.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "engine/runner/OwnFiles.h"
#include "platform/LocalPath.h"

namespace runner {

namespace {
// How many files synced on their own are synced at once: a full group's. Each sync waits for the
// device's queue, full of the other program's data, once or twice; syncs asked together wait for
// it together and share the file system's metadata writes and the device's cache flushes. Measured
// for 500 small files beside a writer whose data the disk writes all along: 8 at once took 12.6 s,
// 32 3.4 s, 128 2.7 s (a syncfs 6 s); beside a writer that paused now and then, the slowest of 40
// groups of 128 files took 2.5 s one by one, 0.5 s 8 at once.
constexpr std::size_t kSyncsAtOnce = PendingDownloads::kMaxFilesEachSynced;
}  // namespace

void PendingDownloads::Add(FileInHand file, bool take_remote_time, std::chrono::steady_clock::time_point now) {
  if (entries_.empty()) {
    first_added_ = now;
    way_ = unwritten_bytes_() > kMostUnwrittenForSyncfs ? SyncWay::kEachFile : SyncWay::kFileSystem;
  }
  bytes_ += file.size > 0 ? file.size : 0;
  Entry entry{std::move(file), take_remote_time, {}, {}, {}};
  const int fd = entry.file.partial_hold.fd();
  struct stat st {};
  // A file with no name yet keeps its descriptor: without it the file is gone.
  if (way_ == SyncWay::kFileSystem && fd >= 0 && !entry.file.partial_hold.unnamed && ::fstat(fd, &st) == 0) {
    const auto [answering, first] = answering_.try_emplace(st.st_dev);
    if (first && SyncfsReportsErrorsSinceOpen() && SyncfsKeepsFiles(FileSystemTypeOf(fd)))
      answering->second = entry.file.partial_hold.descriptor;
    else if (!first && answering->second) {
      entry.answered_by = answering->second;
      entry.file.partial_hold.descriptor.reset();
    }
  }
  entries_.push_back(std::move(entry));
}

bool PendingDownloads::Full() const {
  const std::size_t most_files = way_ == SyncWay::kEachFile ? kMaxFilesEachSynced : kMaxFiles;
  return entries_.size() >= most_files || bytes_ >= kMaxBytes;
}

bool PendingDownloads::Due(std::chrono::steady_clock::time_point now) const {
  if (entries_.empty()) return false;
  return Full() || now - first_added_ >= kMaxWait;
}

std::vector<PendingDownloads::Entry> PendingDownloads::Take() {
  std::vector<Entry> taken;
  taken.swap(entries_);
  bytes_ = 0;
  answering_.clear();
  return taken;
}

std::size_t PendingDownloads::DescriptorsHeld(const std::vector<Entry>& entries) {
  std::size_t held = 0;
  for (const Entry& entry : entries)
    held += (entry.file.partial_hold.record != nullptr) + (entry.file.partial_hold.fd() >= 0);
  return held;
}

int64_t PendingDownloads::UnwrittenBytesIn(std::string_view meminfo) {
  long long dirty_kib = -1, writeback_kib = -1;
  std::istringstream lines{std::string(meminfo)};
  for (std::string line; std::getline(lines, line);) {
    long long kib = 0;
    if (std::sscanf(line.c_str(), "Dirty: %lld kB", &kib) == 1)
      dirty_kib = kib;
    else if (std::sscanf(line.c_str(), "Writeback: %lld kB", &kib) == 1)
      writeback_kib = kib;
  }
  return dirty_kib < 0 || writeback_kib < 0 ? -1 : (dirty_kib + writeback_kib) * 1024;
}

int64_t PendingDownloads::UnwrittenBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::ostringstream text;
  text << meminfo.rdbuf();
  return meminfo ? UnwrittenBytesIn(text.str()) : -1;
}

bool PendingDownloads::SyncfsReportsErrorsSinceOpen(std::string_view kernel_release) {
  int major = 0, minor = 0;
  const char* end = kernel_release.data() + kernel_release.size();
  const auto [after_major, major_error] = std::from_chars(kernel_release.data(), end, major);
  if (major_error != std::errc() || after_major == end || *after_major != '.') return false;
  if (std::from_chars(after_major + 1, end, minor).ec != std::errc()) return false;
  return major > 5 || (major == 5 && minor >= 8);
}

bool PendingDownloads::SyncfsReportsErrorsSinceOpen() {
  static const bool reports = [] {
    struct utsname names {};
    return ::uname(&names) == 0 && SyncfsReportsErrorsSinceOpen(names.release);
  }();
  return reports;
}

int64_t PendingDownloads::FileSystemTypeOf(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 ? static_cast<int64_t>(fs.f_type) : 0;
}

bool PendingDownloads::SyncfsKeepsFiles(int64_t file_system_type) {
  switch (file_system_type) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
  }
}

std::vector<int> PendingDownloads::Sync(const std::vector<Entry>& entries, SyncWay way,
                                        const std::function<int64_t(int fd)>& file_system_type,
                                        const std::vector<std::string>& new_folders) {
  // Each file's descriptor dates from before any of the syncs: the one that holds it since it
  // was made, else one opened now. A descriptor reports every write-back error of its file that
  // comes later, and one from before that nobody has seen yet. A file that gave its own back is
  // answered for by the syncfs through the group's descriptor on its file system.
  std::vector<int> errors(entries.size(), 0);
  std::vector<int> descriptors(entries.size(), -1);
  std::vector<bool> opened(entries.size(), false);
  std::vector<bool> by_syncfs(entries.size(), false);    // else on its own
  std::vector<bool> keeps_files(entries.size(), false);  // its file system's syncfs would keep it
  std::vector<dev_t> devices(entries.size(), 0);
  std::map<dev_t, bool> syncfs_keeps;   // for each file system of the group
  std::map<dev_t, int> one_per_device;  // a descriptor on each one syncfs keeps
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    int fd = entry.answered_by ? *entry.answered_by : entry.file.partial_hold.fd();
    if (fd < 0) {
      fd = platform::OpenLocal(entry.file.partial_path, O_RDONLY);
      opened[i] = fd >= 0;
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      errors[i] = errno;
      if (opened[i]) ::close(fd);
      continue;
    }
    descriptors[i] = fd;
    devices[i] = st.st_dev;
    const auto [keeps, first] = syncfs_keeps.try_emplace(st.st_dev, false);
    if (first) keeps->second = SyncfsKeepsFiles(file_system_type(fd));
    keeps_files[i] = keeps->second;
    // (A file that gave its descriptor back is answered for by the syncfs whichever way.)
    by_syncfs[i] = keeps->second && (way == SyncWay::kFileSystem || entry.answered_by);
    if (!by_syncfs[i]) continue;
    if (entry.answered_by)
      one_per_device[st.st_dev] = fd;  // the one that answers for the files that gave theirs back
    else
      one_per_device.emplace(st.st_dev, fd);
  }
  // The record of a file with no name yet goes to disk with the file, and its name in the records
  // folder too: the file is named only once both are there. A syncfs of the records' file system
  // takes them all (the group's own, or one more where the records are elsewhere); else each record
  // is synced with the files on their own, and its folder once.
  std::vector<int> record_fds(entries.size(), -1);
  std::vector<bool> record_by_syncfs(entries.size(), false);
  std::vector<bool> record_keeps(entries.size(), false);
  std::vector<dev_t> record_devices(entries.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const PartialHold& hold = entries[i].file.partial_hold;
    if (errors[i] != 0 || !hold.unnamed || !hold.record || hold.record->descriptor() < 0) continue;
    const int fd = hold.record->descriptor();
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      errors[i] = errno;
      continue;
    }
    record_fds[i] = fd;
    record_devices[i] = st.st_dev;
    const auto [keeps, first] = syncfs_keeps.try_emplace(st.st_dev, false);
    if (first) keeps->second = SyncfsKeepsFiles(file_system_type(fd));
    record_keeps[i] = keeps->second;
    record_by_syncfs[i] = keeps->second && way == SyncWay::kFileSystem;
    if (record_by_syncfs[i]) one_per_device.emplace(st.st_dev, fd);
  }
  // One syncfs per file system writes the whole group's data and metadata together and flushes
  // the device's cache. Through the descriptor that answers for the files that gave theirs back,
  // its answer covers every write-back error there since that descriptor was opened, which our
  // files' are among. Any other file's own error state is asked through its own descriptor:
  // sync_file_range waits for the file's data (written by now) and reports that state, without the
  // journal commit and cache flush an fdatasync of each file would add again (measured: 2 to 4 ms a
  // file on ext4). The files synced on their own all start their write-back first, so that their
  // data goes to the device together and each one's sync finds it written or on its way.
  struct OwnSync {
    std::size_t entry;
    int fd;
    bool data_only;  // an fdatasync will do: its file system's syncfs would keep it
    bool close;
  };
  std::vector<OwnSync> on_their_own;
  std::map<std::string, std::vector<std::size_t>> record_folders;  // each with the entries it holds
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (descriptors[i] >= 0 && !by_syncfs[i]) on_their_own.push_back({i, descriptors[i], keeps_files[i], opened[i]});
    if (record_fds[i] >= 0 && !record_by_syncfs[i]) {
      on_their_own.push_back({i, record_fds[i], record_keeps[i], false});
      record_folders[entries[i].file.partial_hold.record->folder()].push_back(i);
    }
  }
  for (const OwnSync& sync : on_their_own) ::sync_file_range(sync.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  std::map<dev_t, int> syncfs_errors;
  for (const auto& [device, fd] : one_per_device) syncfs_errors[device] = ::syncfs(fd) == 0 ? 0 : errno;
  // A syncfs that failed answers for every file it was to keep: a write-back error there may be
  // any of theirs. Each other one's own errors are asked through its own descriptor.
  const auto answer_of_syncfs = [&](std::size_t i, int fd, dev_t device) {
    if (errors[i] != 0) return;
    errors[i] = syncfs_errors[device];
    if (errors[i] == 0 && !entries[i].answered_by &&
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
            0)
      errors[i] = errno;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (descriptors[i] >= 0 && by_syncfs[i]) {
      answer_of_syncfs(i, descriptors[i], devices[i]);
      if (opened[i]) ::close(descriptors[i]);
    }
    if (record_fds[i] >= 0 && record_by_syncfs[i]) answer_of_syncfs(i, record_fds[i], record_devices[i]);
  }
  // The files (and records) synced on their own, several at once (where no more threads can be
  // had, fewer).
  std::mutex failing;
  std::atomic<std::size_t> next{0};
  const auto sync_the_next = [&] {
    for (std::size_t n; (n = next.fetch_add(1)) < on_their_own.size();) {
      const OwnSync& sync = on_their_own[n];
      if ((sync.data_only ? ::fdatasync(sync.fd) : ::fsync(sync.fd)) != 0) {
        const int error = errno;
        std::lock_guard<std::mutex> lock(failing);
        if (errors[sync.entry] == 0) errors[sync.entry] = error;
      }
      if (sync.close) ::close(sync.fd);
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < std::min(on_their_own.size(), kSyncsAtOnce); ++t) {
      try {
        helpers.emplace_back(sync_the_next);
      } catch (const std::system_error&) {
        break;
      }
    }
    sync_the_next();
  }
  for (const auto& [folder, held] : record_folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
    for (const std::size_t i : held)
      if (errors[i] == 0) errors[i] = error;
  }
  // Here, beside the transfers, rather than as each folder is made: beside a busy disk each such
  // sync waits for seconds.
  for (const std::string& folder : new_folders) {
    if (platform::SyncLocalName(folder) == 0) continue;
    const int error = errno;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (errors[i] == 0 && entries[i].file.local_file.starts_with(folder + "/")) errors[i] = error;
  }
  return errors;
}

std::size_t GroupSyncs::MostDescriptors(uint64_t open_file_limit) {
  constexpr uint64_t kOneGroup = PendingDownloads::kMaxFiles + 8;
  return static_cast<std::size_t>(std::clamp<uint64_t>(open_file_limit / 4, kOneGroup, 16 * kOneGroup));
}

std::size_t GroupSyncs::MostDescriptors() {
  struct rlimit limit {};
  return MostDescriptors(::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024);
}

bool GroupSyncs::Room(std::size_t descriptors) const {
  return syncs_.empty() || descriptors_ + descriptors <= most_descriptors_;
}

void GroupSyncs::Start(const CommittedFiles& entries, PendingDownloads::SyncWay way,
                       std::vector<std::string> new_folders) {
  // The thread gets its own copy of what Sync reads (paths and shared descriptors); the worker
  // goes on adding lines to the entries meanwhile.
  CommittedFiles files;
  files.reserve(entries.size());
  for (const PendingDownloads::Entry& entry : entries) {
    PendingDownloads::Entry copy;
    copy.file.partial_path = entry.file.partial_path;
    copy.file.local_file = entry.file.local_file;
    copy.file.partial_hold.descriptor = entry.file.partial_hold.descriptor;
    copy.file.partial_hold.record = entry.file.partial_hold.record;
    copy.file.partial_hold.unnamed = entry.file.partial_hold.unnamed;
    copy.answered_by = entry.answered_by;
    files.push_back(std::move(copy));
  }
  std::packaged_task<std::vector<int>()> sync([files = std::move(files), way, folders = std::move(new_folders)] {
    return PendingDownloads::Sync(files, way, PendingDownloads::FileSystemTypeOf, folders);
  });
  OneSync& started = syncs_.emplace_back();
  started.result = sync.get_future();
  started.thread = std::jthread(std::move(sync));
  started.descriptors = PendingDownloads::DescriptorsHeld(entries);
  descriptors_ += started.descriptors;
}

bool GroupSyncs::OldestDone() const {
  return !syncs_.empty() && syncs_.front().result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::vector<int> GroupSyncs::TakeOldest() {
  OneSync oldest = std::move(syncs_.front());
  syncs_.pop_front();
  descriptors_ -= oldest.descriptors;
  std::vector<int> errors = oldest.result.get();
  oldest.thread.join();
  return errors;
}

void RecordReleases::Release(std::vector<std::shared_ptr<const void>> records) {
  while (!going_.empty() && going_.front().done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
    WaitForOldest();
  while (!going_.empty() && held_ + records.size() > most_held_) WaitForOldest();
  Going& going = going_.emplace_back();
  going.records = records.size();
  held_ += going.records;
  going.done = std::async(std::launch::async, [records = std::move(records)]() mutable { records.clear(); });
}

void RecordReleases::WaitForOldest() {
  going_.front().done.get();
  held_ -= going_.front().records;
  going_.pop_front();
}

void RecordReleases::WaitForAll() {
  while (!going_.empty()) WaitForOldest();
}

}  // namespace runner
