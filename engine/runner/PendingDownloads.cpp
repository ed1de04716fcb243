#include "engine/runner/PendingDownloads.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/LocalPath.h"

namespace runner {

void PendingDownloads::Add(FileInHand file, bool take_remote_time, std::chrono::steady_clock::time_point now) {
  if (entries_.empty()) first_added_ = now;
  bytes_ += file.size > 0 ? file.size : 0;
  entries_.push_back(Entry{std::move(file), take_remote_time, {}, {}});
}

bool PendingDownloads::Full() const { return entries_.size() >= kMaxFiles || bytes_ >= kMaxBytes; }

bool PendingDownloads::Due(std::chrono::steady_clock::time_point now) const {
  if (entries_.empty()) return false;
  return Full() || now - first_added_ >= kMaxWait;
}

std::vector<PendingDownloads::Entry> PendingDownloads::Take() {
  std::vector<Entry> taken;
  taken.swap(entries_);
  bytes_ = 0;
  return taken;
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

std::vector<int> PendingDownloads::Sync(const std::vector<Entry>& entries,
                                        const std::function<int64_t(int fd)>& file_system_type) {
  // Each file's descriptor dates from before any of the syncs: the one that holds it since it
  // was made, else one opened now. A descriptor reports every write-back error of its file that
  // comes later, and one from before that nobody has seen yet.
  std::vector<int> errors(entries.size(), 0);
  std::vector<int> descriptors(entries.size(), -1);
  std::vector<bool> opened(entries.size(), false);
  std::vector<bool> by_syncfs(entries.size(), false);  // else by an fsync of its own
  std::map<dev_t, bool> syncfs_keeps;                  // for each file system of the group
  std::map<dev_t, int> one_per_device;                 // a descriptor on each one syncfs keeps
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FileInHand& file = entries[i].file;
    int fd = file.partial_hold ? *file.partial_hold : -1;
    if (fd < 0) {
      fd = platform::OpenLocal(file.partial_path, O_RDONLY);
      opened[i] = fd >= 0;
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      errors[i] = errno;
      if (opened[i]) ::close(fd);
      continue;
    }
    descriptors[i] = fd;
    const auto [keeps, first] = syncfs_keeps.try_emplace(st.st_dev, false);
    if (first) keeps->second = SyncfsKeepsFiles(file_system_type(fd));
    by_syncfs[i] = keeps->second;
    if (by_syncfs[i]) one_per_device.emplace(st.st_dev, fd);
  }
  // One syncfs per file system writes the whole group's data and metadata together and flushes
  // the device's cache. Its answer says nothing sure about our files: it reports a write-back
  // error only to the first caller since the error, which may be another program (a backup
  // agent's "sync -f"), and it reports errors of files that are not ours. Each file's own error
  // state is kept apart and is asked through its descriptor: sync_file_range waits for the file's
  // data (written by now) and reports that state, without the journal commit and cache flush an
  // fdatasync of each file would add again (measured: 2 to 4 ms a file on ext4).
  for (const auto& [device, fd] : one_per_device) ::syncfs(fd);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (descriptors[i] < 0) continue;
    const int result =
        by_syncfs[i]
            ? ::sync_file_range(descriptors[i], 0, 0,
                                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
            : ::fsync(descriptors[i]);
    if (result != 0) errors[i] = errno;
    if (opened[i]) ::close(descriptors[i]);
  }
  return errors;
}

void GroupSync::Start(const CommittedFiles& entries) {
  // The thread gets its own copy of what Sync reads (paths and shared descriptors); the worker
  // goes on adding lines to the entries meanwhile.
  CommittedFiles files;
  files.reserve(entries.size());
  for (const PendingDownloads::Entry& entry : entries) {
    PendingDownloads::Entry copy;
    copy.file.partial_path = entry.file.partial_path;
    copy.file.partial_hold = entry.file.partial_hold;
    files.push_back(std::move(copy));
  }
  std::packaged_task<std::vector<int>()> sync([files = std::move(files)] { return PendingDownloads::Sync(files); });
  result_ = sync.get_future();
  thread_ = std::jthread(std::move(sync));
}

bool GroupSync::Done() const {
  return result_.valid() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::vector<int> GroupSync::Take() {
  std::vector<int> errors = result_.get();
  thread_.join();
  return errors;
}

}  // namespace runner
