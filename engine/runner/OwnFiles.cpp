// A record is "<place>\0<path>\0" (NUL is in no path), then, once a local file is made,
// "<device>:<inode>\0"; a renamed user's file's record is "<place>\0<path>\0\0<renamed from>\0". Each
// is in a file of its own, named by a random number, so that runs of several
// tasks write and remove theirs without sharing a file. A run's flock on its records says that it
// lives; the lock goes with the process however it ends.
#include "engine/runner/OwnFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "engine/profiles/ProfileTypes.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/Random.h"

namespace runner {

namespace {

constexpr const char* kRecordExtension = ".rec";

// Whether flock failed because the file system offers no locks, not because another holds one.
bool LocksRefusedHere(int error) { return error == ENOLCK || error == EOPNOTSUPP; }

bool StillNamed(const std::string& path, int fd) {
  struct stat held {
  }, named{};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

// Whether a record just locked still has its name: a clean-up that took its lock before this run
// did (it found the record empty) removed it, and nothing else removes or renames a record that
// this run holds locked.
bool StillLinked(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

std::string NewRecordName() {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(platform::RandomUint64()));
  return std::string(digits) + kRecordExtension;
}

// A server's file is not seen again until a later run lists its folder: its record is on disk
// before the file is made. A local partial file has no name until its record is on disk, made
// durable with the file's own data (PendingDownloads::Sync, MakeDurable): no sync of its own here.
bool SyncedRecords(const std::string& place) { return place != kLocalPlace; }

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

struct Content {
  std::string place, path;
  std::optional<MadeFile> made;
  std::string renamed_from;
};

std::string MadeFileText(const MadeFile& made) {
  return std::to_string(made.device) + ":" + std::to_string(made.inode) + '\0';
}

// "<device>:<inode>" as MadeFileText writes it; nullopt for anything else.
std::optional<MadeFile> ParseMadeFile(const std::string& text) {
  const char* const end = text.data() + text.size();
  unsigned long long device = 0, inode = 0;
  const auto [colon, device_error] = std::from_chars(text.data(), end, device);
  if (device_error != std::errc() || colon == end || *colon != ':') return std::nullopt;
  const auto [rest, inode_error] = std::from_chars(colon + 1, end, inode);
  if (inode_error != std::errc() || rest != end) return std::nullopt;
  return MadeFile{static_cast<dev_t>(device), static_cast<ino_t>(inode)};
}

// The record's place, path and the file's identity; nullopt for a record whose place and path are
// not yet (or never) written whole. An identity cut short is none.
std::optional<Content> ReadContent(int fd) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = 0; bytes.size() < 65536;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  std::vector<std::string> fields;
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    fields.push_back(bytes.substr(start, end - start));
  if (fields.size() < 2 || fields.size() > 4) return std::nullopt;
  Content content{fields[0], fields[1], std::nullopt, {}};
  if (fields.size() == 3) content.made = ParseMadeFile(fields[2]);
  if (fields.size() == 4) {
    if (!fields[2].empty() || fields[3].empty()) return std::nullopt;
    content.renamed_from = fields[3];
  }
  return content;
}

bool InFolder(const std::string& path, const std::string& folder) {
  if (folder.empty()) return true;
  const size_t slash = path.rfind('/');
  return slash != std::string::npos && path.compare(0, slash + 1, folder) == 0 && slash + 1 == folder.size();
}

// Every record file in the folder, by path; none in a folder others could have written them to.
std::vector<std::string> RecordPaths(const std::string& records_folder) {
  std::vector<std::string> paths;
  if (records_folder.empty() || !IsOwnRecordsFolder(records_folder)) return paths;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(records_folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(kRecordExtension)) paths.push_back(it->path().string());
  }
  return paths;
}

// Opens a record for reading it (or claiming it, with O_RDWR): only a regular file of this user
// is taken (another member cannot make one in our folder, nor a FIFO that would hold the run).
int OpenOwnRecord(const std::string& record, int flags) {
  const int fd = ::open(record.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A folder (not a link) of this user that no one else may write to.
bool IsPrivateFolderOfOurs(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

std::string Unslashed(std::string folder) {
  while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder;
}

}  // namespace

std::string RecordsFolderOf(const std::string& data_folder) {
  struct stat st {};
  const bool owner = ::stat(data_folder.c_str(), &st) != 0 || st.st_uid == ::geteuid();
  return data_folder + (owner ? std::string("Unfinished/") : "Unfinished-" + std::to_string(::geteuid()) + "/");
}

bool IsOwnRecordsFolder(const std::string& records_folder, std::string* why) {
  struct stat st {};
  if (::lstat(Unslashed(records_folder).c_str(), &st) != 0) {
    if (why) *why = "the records folder " + records_folder + " cannot be looked at";
    return false;
  }
  if (IsPrivateFolderOfOurs(st)) return true;
  if (why) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *why = "the records folder " + records_folder + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "no folder") +
           " of uid " + std::to_string(st.st_uid) + ", mode " + mode + "; this engine (uid " +
           std::to_string(::geteuid()) + ") trusts only a folder of its own that no one else may write to";
  }
  return false;
}

bool SettleRecordsFolder(const std::string& data_folder, std::string* error) {
  const std::string folder = Unslashed(RecordsFolderOf(data_folder));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || IsOwnRecordsFolder(folder + "/")) return true;
  if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    if (::chmod(folder.c_str(), st.st_mode & 07755) == 0) return true;
    if (error) *error = "Unable to make the records folder " + folder + "/ private: " + platform::ErrorText(errno);
    return false;
  }
  // Its owner's engine keeps its records under its own name: his records stay his.
  const std::string stem = "Unfinished-" + std::to_string(st.st_uid);
  std::string why;
  if (!platform::MoveAside(folder, stem, "", &why).empty()) return true;
  if (error) *error = "The records folder " + folder + "/ is not this engine's and cannot be moved aside: " + why;
  return false;
}

std::string ServerPlace(const profiles::CustomFtpServer& profile) {
  return std::string(profiles::IsSftp(profile.protocol_type) ? "sftp://" : "ftp://") + profile.server_user_name + "@" +
         profile.server_ip + ":" + std::to_string(profile.server_port);
}

OwnFileRecord::~OwnFileRecord() { Release(); }

bool OwnFileRecord::Write(const std::string& records_folder, const std::string& place, const std::string& path,
                          const std::string& renamed_from) {
  Release();
  place_ = place;
  path_ = path;
  renamed_from_ = renamed_from;
  made_.reset();
  if (records_folder.empty()) return true;
  // A missing folder is made below; anything else at its name must be ours alone.
  struct stat folder {};
  if (::lstat(Unslashed(records_folder).c_str(), &folder) == 0 && !IsPrivateFolderOfOurs(folder)) {
    errno = EACCES;  // a record there could be replaced by another user
    return false;
  }
  std::string content = place + '\0' + path + '\0';
  if (!renamed_from.empty()) content += '\0' + renamed_from + '\0';
  for (int tries = 0; tries < 100; ++tries) {
    const std::string record = records_folder + NewRecordName();
    const int fd = ::open(record.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // The folder is made only when missing: not again for each of a run's many files.
      // Its name is on disk in the data folder before any record in it relies on it.
      if (errno == ENOENT && tries == 0 && platform::CreateFolders(records_folder, 0700)) {
        if (!SyncFolder(std::filesystem::path(Unslashed(records_folder)).parent_path().string())) return false;
        continue;
      }
      return false;
    }
    // Locked before it is written: a clean-up that took the lock first finds it empty and removes
    // it, and this run then finds its name gone and makes another.
    const bool locked = ::flock(fd, LOCK_EX) == 0 || LocksRefusedHere(errno);
    bool written = locked && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    if (written && SyncedRecords(place)) written = ::fsync(fd) == 0 && SyncFolder(records_folder);
    const int error = errno;
    const bool still_named = StillLinked(fd);
    if (written && still_named) {
      fd_ = fd;
      folder_ = records_folder;
      record_ = record;
      written_ = content.size();
      return true;
    }
    if (still_named) ::unlink(record.c_str());
    ::close(fd);
    if (!written) {
      errno = error;
      return false;
    }
  }
  errno = EEXIST;
  return false;
}

bool OwnFileRecord::WriteMadeFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && WriteMadeFile(st);
}

bool OwnFileRecord::WriteMadeFile(const struct stat& st) {
  const MadeFile made{st.st_dev, st.st_ino};
  if (fd_ >= 0) {
    const std::string text = MadeFileText(made);
    if (::pwrite(fd_, text.data(), text.size(), static_cast<off_t>(written_)) != static_cast<ssize_t>(text.size()) ||
        (SyncedRecords(place_) && ::fsync(fd_) != 0))
      return false;
    written_ += text.size();
  }
  made_ = made;
  return true;
}

bool OwnFileRecord::MakeDurable() const { return fd_ < 0 || (::fdatasync(fd_) == 0 && SyncFolder(folder_)); }

void OwnFileRecord::Finish() {
  if (fd_ < 0) return;
  ::unlink(record_.c_str());
  ::close(fd_);
  fd_ = -1;
}

void OwnFileRecord::Release() {
  if (fd_ < 0) return;
  struct stat st {};
  if (place_ == kLocalPlace && ::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) ::unlink(record_.c_str());
  ::close(fd_);
  fd_ = -1;
}

bool IsLocalFileAsMade(const struct stat& st, const std::optional<MadeFile>& made) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() &&
         (!made || *made == MadeFile{st.st_dev, st.st_ino});
}

bool IsLocalFileAsMade(const std::string& path, const std::optional<MadeFile>& made) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && IsLocalFileAsMade(st, made);
}

std::map<std::string, std::optional<MadeFile>> RecordedFiles(const std::string& records_folder,
                                                             const std::string& place, const std::string& folder) {
  std::map<std::string, std::optional<MadeFile>> paths;
  for (const std::string& record : RecordPaths(records_folder)) {
    const int fd = OpenOwnRecord(record, O_RDONLY);
    if (fd < 0) continue;
    const std::optional<Content> content = ReadContent(fd);
    ::close(fd);
    if (content && content->place == place && content->renamed_from.empty() && InFolder(content->path, folder))
      paths[content->path] = content->made;
  }
  return paths;
}

std::map<std::string, std::string> RecordedServerFiles(const std::string& records_folder, const std::string& folder) {
  std::map<std::string, std::string> paths;
  for (const std::string& record : RecordPaths(records_folder)) {
    const int fd = ::open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    const std::optional<Content> content = ReadContent(fd);
    ::close(fd);
    if (content && content->place != kLocalPlace && InFolder(content->path, folder))
      paths[content->path] = content->place;
  }
  return paths;
}

bool IsRecordedFile(const std::string& records_folder, const std::string& place, const std::string& path) {
  return RecordedFiles(records_folder, place).count(path) > 0;
}

std::vector<std::unique_ptr<OwnFileRecord>> ClaimLeftRecords(const std::string& records_folder,
                                                             const std::string& place, const std::string& folder,
                                                             bool renames) {
  std::vector<std::unique_ptr<OwnFileRecord>> claimed;
  for (const std::string& record : RecordPaths(records_folder)) {
    const int fd = OpenOwnRecord(record, O_RDWR);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool no_locks = LocksRefusedHere(errno);
      ::close(fd);
      // Without locks nothing tells a record of a run that lives now: none is claimed.
      if (no_locks) return {};
      continue;  // held by a run that lives
    }
    const std::optional<Content> content = StillNamed(record, fd) ? ReadContent(fd) : std::nullopt;
    if (!content) {
      // Never written whole: its run made no file under it (the record comes first).
      if (StillNamed(record, fd)) ::unlink(record.c_str());
      ::close(fd);
      continue;
    }
    if (content->place != place || content->renamed_from.empty() == renames || !InFolder(content->path, folder)) {
      ::close(fd);
      continue;
    }
    auto claim = std::make_unique<OwnFileRecord>();
    claim->fd_ = fd;
    claim->folder_ = records_folder;
    claim->record_ = record;
    claim->place_ = content->place;
    claim->path_ = content->path;
    claim->made_ = content->made;
    claim->renamed_from_ = content->renamed_from;
    claimed.push_back(std::move(claim));
  }
  return claimed;
}

std::vector<std::unique_ptr<OwnFileRecord>> ClaimLeftFiles(const std::string& records_folder, const std::string& place,
                                                           const std::string& folder) {
  return ClaimLeftRecords(records_folder, place, folder, false);
}

std::vector<std::unique_ptr<OwnFileRecord>> ClaimLeftRenames(const std::string& records_folder,
                                                             const std::string& place) {
  return ClaimLeftRecords(records_folder, place, {}, true);
}

}  // namespace runner
