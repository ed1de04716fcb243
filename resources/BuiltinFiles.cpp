#include "resources/BuiltinFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/KernelNames.h"

namespace quil_builtin {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// settings.xml will hold mail passwords: its owner only, or in service mode the service's group
// too (the desktop program of a member reads it). The others follow the umask.
bool IsSecret(std::string_view name) { return name == kDefaultSettings; }

platform::ObjectAccess SecretAccess(bool serviceMode) {
  return platform::AccessFor(serviceMode ? platform::KernelNamespace::Global : platform::KernelNamespace::Local);
}

// A built-in file written beside its target, not yet synced: under a temporary name, or with no
// name at all (O_TMPFILE) until it is linked in place.
struct StagedFile {
  std::string name;  // the built-in file's name
  std::string temp;  // the temporary file's path; "" for a file with no name
  int fd = -1;       // open on the file until it is synced (with no name, until it is linked)
  bool ok() const { return fd >= 0; }
};

// A file with no name is linked in place through /proc (linkat with AT_EMPTY_PATH needs a
// privilege); without /proc the files get temporary names.
bool UnnamedFilesCanBeLinked() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// Writes the bytes to a new file beside `target` (fd -1 on failure, errno set): one with no name
// where `unnamed` and the file system allows it, else one under a temporary name.
StagedFile StageTemporary(const std::filesystem::path& target, std::string_view name, std::string_view bytes,
                          bool serviceMode, bool unnamed) {
  static std::atomic<unsigned> counter{0};
  const mode_t mode = IsSecret(name) ? 0600 : 0644;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp;
    int fd = -1;
    if (unnamed && UnnamedFilesCanBeLinked())
      fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
      temp = (target.parent_path() /
              ("." + std::string(name) + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++)))
                 .string();
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    }
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    bool ok = true;
    if (IsSecret(name)) {
      // Exactly this mode, whatever the umask; the group before any byte is written.
      const platform::ObjectAccess access = SecretAccess(serviceMode);
      if (access.group != static_cast<gid_t>(-1)) (void)!::fchown(fd, static_cast<uid_t>(-1), access.group);
      ok = ::fchmod(fd, access.mode) == 0;
    }
    if (!(ok && WriteAll(fd, bytes))) {
      const int saved = errno;
      ::close(fd);
      if (!temp.empty()) ::unlink(temp.c_str());
      errno = saved;
      return {};
    }
    return {std::string(name), temp, fd};
  }
  errno = EEXIST;
  return {};
}

// Syncs every staged file and closes it; a file whose sync failed is removed and left out (its
// errno in `errors`). The syncs of a group run side by side: on a disk busy with another
// program's data each one waits long for the disk, and waits taken together end about as soon
// as one.
std::vector<StagedFile> SyncStaged(std::vector<StagedFile> staged, std::vector<std::pair<std::string, int>>& errors) {
  std::vector<int> failures(staged.size(), 0);
  auto sync = [&](size_t i) { failures[i] = ::fsync(staged[i].fd) == 0 ? 0 : errno; };
  if (staged.size() == 1) {
    sync(0);
  } else {
    std::vector<std::jthread> syncs;
    for (size_t i = 0; i < staged.size(); ++i) syncs.emplace_back(sync, i);
  }
  std::vector<StagedFile> synced;
  for (size_t i = 0; i < staged.size(); ++i) {
    StagedFile& file = staged[i];
    // A file with no name stays open until it is linked: closed, it would be gone.
    if (failures[i] == 0 && (file.temp.empty() || ::close(file.fd) == 0)) {
      if (!file.temp.empty()) file.fd = -1;
      synced.push_back(std::move(file));
      continue;
    }
    const int error = failures[i] != 0 ? failures[i] : errno;
    if (file.temp.empty())
      ::close(file.fd);
    else
      ::unlink(file.temp.c_str());
    errors.emplace_back(file.name, error);
  }
  return synced;
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// Gives a synced file the name `target` unless a file of that name is there; a link never
// replaces, so a file that appeared since the caller looked wins. Folders on file systems
// without hard links fall back to a rename after a look. The temporary name goes either way.
WriteResult PlaceIfMissing(StagedFile& file, const std::filesystem::path& target) {
  if (file.temp.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
    const int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW);
    const int saved = errno;
    ::close(file.fd);
    file.fd = -1;
    if (rc == 0) return WriteResult::kWritten;
    errno = saved;
    return saved == EEXIST ? WriteResult::kAlreadyThere : WriteResult::kFailed;
  }
  const std::string& temp = file.temp;
  int rc = ::link(temp.c_str(), target.c_str());
  if (rc != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
    if (Exists(target))
      errno = EEXIST;
    else
      rc = ::rename(temp.c_str(), target.c_str());
  }
  const int saved = errno;
  ::unlink(temp.c_str());
  if (rc == 0) return WriteResult::kWritten;
  errno = saved;
  return saved == EEXIST ? WriteResult::kAlreadyThere : WriteResult::kFailed;
}

WriteResult Replace(std::string_view name, const std::filesystem::path& folder, bool serviceMode) {
  const std::string_view bytes = Find(name);
  if (bytes.empty()) return WriteResult::kNotBuiltIn;
  const std::filesystem::path target = folder / std::string(name);
  StagedFile staged = StageTemporary(target, name, bytes, serviceMode, /*unnamed=*/false);
  if (!staged.ok()) return WriteResult::kFailed;
  std::vector<std::pair<std::string, int>> errors;
  std::vector<StagedFile> synced = SyncStaged({std::move(staged)}, errors);
  if (synced.empty()) {
    errno = errors.front().second;
    return WriteResult::kFailed;
  }
  if (::rename(synced.front().temp.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(synced.front().temp.c_str());
    errno = saved;
    return WriteResult::kFailed;
  }
  SyncFolder(folder);
  return WriteResult::kWritten;
}

// The files that background groups are writing now, as lexically normal paths (one entry per
// group that writes it).
struct FilesBeingWritten {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;
};

FilesBeingWritten& BeingWritten() {
  static FilesBeingWritten files;
  return files;
}

}  // namespace

WriteResult WriteToFolder(std::string_view name, const std::filesystem::path& folder, bool serviceMode) {
  return Replace(name, folder, serviceMode);
}

WriteResult WriteToFolderIfMissing(std::string_view name, const std::filesystem::path& folder, bool serviceMode) {
  const std::array<std::string_view, 1> names{name};
  WriteResults results = WriteToFolderIfMissing(names, folder, serviceMode);
  errno = results.front().error;
  return results.front().result;
}

WriteResults WriteToFolderIfMissing(std::span<const std::string_view> names, const std::filesystem::path& folder,
                                    bool serviceMode) {
  WriteResults results(names.size());
  std::vector<StagedFile> staged;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view bytes = Find(names[i]);
    if (bytes.empty()) {
      results[i].result = WriteResult::kNotBuiltIn;
    } else if (Exists(folder / std::string(names[i]))) {
      results[i].result = WriteResult::kAlreadyThere;
    } else {
      StagedFile file = StageTemporary(folder / std::string(names[i]), names[i], bytes, serviceMode, /*unnamed=*/true);
      if (!file.ok())
        results[i] = {WriteResult::kFailed, errno};
      else
        staged.push_back(std::move(file));
    }
  }
  auto slotOf = [&](const std::string& name) -> WriteOutcome& {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return results[i];
    return results.front();  // not reached: every staged name is one of `names`
  };
  std::vector<std::pair<std::string, int>> errors;
  bool temporaryNames = false;
  for (StagedFile& file : SyncStaged(std::move(staged), errors)) {
    WriteOutcome& outcome = slotOf(file.name);
    temporaryNames = temporaryNames || !file.temp.empty();
    outcome.result = PlaceIfMissing(file, folder / file.name);
    outcome.error = outcome.result == WriteResult::kWritten ? 0 : errno;
  }
  for (const auto& [name, error] : errors) slotOf(name) = {WriteResult::kFailed, error};
  // A name lost to a power cut leaves its file absent, never half written, and a missing file is
  // written again at the next start: the names need no sync of their own, and beside a busy disk
  // it would be one more long wait. Temporary names are another matter: their removal is synced,
  // once for the group, so that none is left behind in the folder.
  if (temporaryNames) SyncFolder(folder);
  return results;
}

BackgroundGroupWrite::BackgroundGroupWrite(std::span<const std::string_view> names, const std::filesystem::path& folder,
                                           bool serviceMode, Done done) {
  for (std::string_view name : names) {
    if (Find(name).empty() || Exists(folder / std::string(name))) continue;
    names_.emplace_back(name);
    marked_.push_back((folder / std::string(name)).lexically_normal());
  }
  if (names_.empty()) return;
  {
    FilesBeingWritten& files = BeingWritten();
    std::lock_guard lock(files.mutex);
    files.paths.insert(files.paths.end(), marked_.begin(), marked_.end());
  }
  thread_ = std::jthread([this, folder, serviceMode, done = std::move(done)] {
    const std::vector<std::string_view> names(names_.begin(), names_.end());
    const WriteResults results = WriteToFolderIfMissing(names, folder, serviceMode);
    if (done) done(names, results);
    FilesBeingWritten& files = BeingWritten();
    std::lock_guard lock(files.mutex);
    for (const std::filesystem::path& path : marked_)
      files.paths.erase(std::find(files.paths.begin(), files.paths.end(), path));
  });
}

BackgroundGroupWrite::~BackgroundGroupWrite() {
  if (thread_.joinable()) thread_.join();
}

std::string_view ContentBeingWritten(const std::filesystem::path& path) {
  const std::filesystem::path normal = path.lexically_normal();
  FilesBeingWritten& files = BeingWritten();
  std::lock_guard lock(files.mutex);
  if (std::find(files.paths.begin(), files.paths.end(), normal) == files.paths.end()) return {};
  return Find(normal.filename().string());
}

}  // namespace quil_builtin
