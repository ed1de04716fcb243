#include "engine/runner/PendingDownloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace runner {

namespace {

int FsyncPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

void PendingDownloads::Add(FileInHand file, bool take_remote_time, std::chrono::steady_clock::time_point now) {
  if (entries_.empty()) first_added_ = now;
  bytes_ += file.size > 0 ? file.size : 0;
  entries_.push_back(Entry{std::move(file), take_remote_time, {}});
}

bool PendingDownloads::Due(std::chrono::steady_clock::time_point now) const {
  if (entries_.empty()) return false;
  return entries_.size() >= kMaxFiles || bytes_ >= kMaxBytes || now - first_added_ >= kMaxWait;
}

std::vector<PendingDownloads::Entry> PendingDownloads::Take() {
  std::vector<Entry> taken;
  taken.swap(entries_);
  bytes_ = 0;
  return taken;
}

std::vector<int> PendingDownloads::Sync(const std::vector<Entry>& entries) {
  // A descriptor reports a write-back error that nobody has seen yet, also one that happened
  // before it was opened, so opening after the writes is enough (as for fsync).
  std::vector<int> errors(entries.size(), 0);
  std::map<dev_t, std::vector<std::size_t>> by_device;
  std::map<dev_t, int> descriptors;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int fd = ::open(entries[i].file.partial_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      errors[i] = errno;
      if (fd >= 0) ::close(fd);
      continue;
    }
    by_device[st.st_dev].push_back(i);
    if (!descriptors.emplace(st.st_dev, fd).second) ::close(fd);
  }
  for (const auto& [device, indexes] : by_device) {
    const int fd = descriptors[device];
    const bool synced = ::syncfs(fd) == 0;
    ::close(fd);
    if (synced) continue;
    for (std::size_t i : indexes) errors[i] = FsyncPath(entries[i].file.partial_path);
  }
  return errors;
}

}  // namespace runner
