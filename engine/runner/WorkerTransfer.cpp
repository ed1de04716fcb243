// Moving one queued file: the destination's preparation (source-date variables, transfer type,
// backup, resume position) and the download or upload with restore attempts, then the file's
// time stamp, permissions and counting.
//
// What keeps users' files safe here:
//  - a download goes to a partial file beside the destination, which restore attempts continue
//    and which replaces the destination only when complete, and only while the destination is
//    the file the decision saw; only an appending download whose destination holds fewer bytes
//    than the server's file continues the destination itself;
//  - an append never replaces what it appends to: a destination it cannot continue stays as it
//    is, and an appending download that does not complete cuts the destination back to the
//    length it had before its first attempt; a destination replaced during the download (a
//    rotated log) is the new file's, and is neither continued nor cut back;
//  - a restore attempt continues only bytes that this run wrote: an overwriting upload starts
//    again from 0, an appending one from the size the server reports; text (ASCII) transfers
//    are never continued, and every attempt uses the transfer type chosen for the file;
//  - a backup is made under a name that does not exist yet, and a destination that could not
//    be backed up is not overwritten;
//  - an overwrite of a file the server holds goes under a new name beside it and takes the
//    file's name in one rename once complete: the server's file is replaced only by a complete
//    copy of one version of the source; a copy whose upload completed is never deleted; an
//    upload that never completes leaves no cut copy on the server, and removes only a copy that
//    this run's own STOR wrote and that nobody changed since; a source rewritten while it went
//    is sent again (the copy that went may be torn, and is not kept); one that only grew (the
//    bytes that went are still its start) went as it began, unless an earlier attempt found it
//    rewritten: then only an attempt that finds it unchanged completes it;
//  - a continuation (an append, a restore attempt) goes on only where the other side's last bytes
//    are the bytes before the offset on this side.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "engine/profiles/DateVariables.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/runner/NameLimit.h"
#include "engine/runner/OwnFiles.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/BackgroundFileWriter.h"
#include "platform/FileLockProbe.h"
#include "platform/LastError.h"
#include "platform/LocalPath.h"
#include "platform/Random.h"

namespace {

// The extension of a path's last component, with its dot; "" when the name has none.
std::string ExtensionOfName(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool LocalFileIsLocked(const std::string& path) {
  const std::optional<platform::FileLock> lock = platform::ProbeFileLock(path);
  return lock && *lock != platform::FileLock::None;
}

int64_t LocalSize(const std::string& path) {
  struct stat st {};
  return platform::StatLocal(path, st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The size of a download's local copy: this run's partial file is told by the descriptor held
// since it was made (no walk to its name), the destination it appends to by its name.
int64_t ReceivedSize(const runner::FileInHand& file, const std::string& target) {
  struct stat st {};
  if (target == file.partial_path && file.partial_hold.fd() >= 0)
    return ::fstat(file.partial_hold.fd(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  return LocalSize(target);
}

// The most bytes the server's file can hold for the text copy received so far: its bytes, with
// each line end counted as the CR LF it may have been on the server (a server that keeps LF holds
// fewer). -1 when the copy cannot be read.
int64_t MostServerBytesOfText(const runner::FileInHand& file, const std::string& target) {
  const bool held = target == file.partial_path && file.partial_hold.fd() >= 0;
  const platform::LocalFd opened(held ? -1 : platform::OpenLocal(target, O_RDONLY));
  const int fd = held ? file.partial_hold.fd() : opened.get();
  if (fd < 0) return -1;
  int64_t bytes = 0, line_ends = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    bytes += n;
    line_ends += std::count(buffer, buffer + n, '\n');
  }
  return bytes + line_ends;
}

// Writes the file's data to disk before it is relied on.
bool SyncFile(const std::string& path) {
  const int fd = platform::OpenLocal(path, O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

// A complete copy in its partial file goes to disk before it takes a name: its data, through the
// descriptor held since it was made, and, where the file has no name yet, its record (a power cut
// after it is named must leave a record that names it).
bool SyncPartialFile(const runner::FileInHand& file) {
  const int fd = file.partial_hold.fd();
  if (fd < 0) return SyncFile(file.partial_path);
  if (::fsync(fd) != 0) return false;
  return !file.partial_hold.unnamed || !file.partial_hold.record || file.partial_hold.record->MakeDurable();
}

// A partial file that is not put in place goes. One with no name vanishes with its descriptor.
void DropPartialFile(runner::FileInHand& file) {
  if (!file.partial_path.empty() && !file.partial_hold.unnamed)
    platform::UnlinkLocal(file.partial_path, file.partial_hold.made);
  file.partial_path.clear();
  file.partial_hold.reset();
}

// Whether the destination an appending download writes into is still the file the decision saw
// (its bytes may change, the file may not): a file that replaced it is someone else's. A
// destination that was not there is this run's own.
bool AppendedFileStillNamed(const runner::FileInHand& file) {
  if (!file.destination_seen.exists) return true;
  return runner::LocalIdentityOf(file.local_file).SameFileAs(file.destination_seen);
}

// What a backup name adds to the file's name: the stamp, the n-th counter where the name was
// taken (none for 0), ".bak".
std::string BackupSuffix(const std::string& stamp, int n) {
  return "." + stamp + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".bak";
}

// A local file system with no room left, or the user's quota spent: every further download onto it
// would read its file from the server only to fail the same way.
bool NoRoomLeft(int error) { return error == ENOSPC || error == EDQUOT; }

int32_t Percent(int64_t part, int64_t whole) {
  if (whole > 0) return static_cast<int32_t>(static_cast<double>(part) / static_cast<double>(whole) * 100.0);
  return static_cast<int32_t>(static_cast<double>(part) * 0.01 * 100.0);
}

}  // namespace

namespace runner {

namespace {
// A partial file's name: the destination's, the mark, 12 lower-case hex digits, the extension.
constexpr std::string_view kPartialMark = ".quillbeck-";
constexpr std::size_t kPartialTagDigits = 12;
constexpr std::string_view kPartialExtension = ".part";

std::string PartialName(const std::string& destination, uint64_t tag, std::size_t limit) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%012llx", static_cast<unsigned long long>(tag & 0xffffffffffffULL));
  return NameWithSuffix(destination, std::string(kPartialMark) + digits + std::string(kPartialExtension), limit);
}

uint64_t NewPartialTag() { return platform::RandomUint64(); }
}  // namespace

std::string PartialFilePath(const std::string& destination, uint64_t tag) {
  return PartialName(destination, tag, LocalNameLimit(destination));
}

std::string RemotePartialFilePath(const std::string& destination) {
  return PartialName(destination, NewPartialTag(), kRemoteNameLimit);
}

bool IsPartialFileName(const std::string& name) {
  const std::size_t tail = kPartialMark.size() + kPartialTagDigits + kPartialExtension.size();
  if (name.size() <= tail || !name.ends_with(kPartialExtension)) return false;
  const std::size_t mark = name.size() - tail;
  if (name.compare(mark, kPartialMark.size(), kPartialMark) != 0) return false;
  for (std::size_t i = mark + kPartialMark.size(); i < name.size() - kPartialExtension.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The partial file's record is written before the file is made, and the file takes its name only
// once the record is on disk, so that a run killed at any point (or a power cut) leaves no partial
// file that the next run's clean-up would not know as its own. The file is made with no name, and
// named once its group's sync has put it and its record on disk (NamePartialFile): no sync of its
// own in the transfer's way. Where the file system makes no unnamed files, the record is synced on
// its own before the named file is made. The file's identity joins the record before any byte is
// written, so that the clean-up removes only the file this run made, never one put under its name
// later. The hold keeps the file open (a descriptor from before its data was written, for the
// sync) and the record held; once dropped, the record goes with the file, or stays for the clean-up.
// A copy whose destination is not there takes no partial name at all: made with no name, it is
// linked straight under the destination's (ReplaceDestination), so nothing is ever left for a
// clean-up to find and it needs no record.
bool CreatePartialFile(const std::string& destination, const std::string& records_folder, std::string& name,
                       PartialHold& hold, std::string* failed, bool destination_absent) {
  if (failed) *failed = destination;
  const auto hold_file = [&hold](int fd, const struct stat& st, std::shared_ptr<OwnFileRecord> record, bool unnamed) {
    hold.made = platform::LocalFileId::Of(st);
    hold.record = std::move(record);
    hold.descriptor = std::shared_ptr<const int>(new int(fd), [](const int* p) {
      ::close(*p);
      delete p;
    });
    hold.unnamed = unnamed;
  };
  // The usual permissions apply (0666 less the umask), as for any new file.
  constexpr mode_t kMode = 0666;
  if (destination_absent) {
    name = PartialFilePath(destination, NewPartialTag());
    const int fd = platform::MakeUnnamedLocalFile(name, kMode);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      hold_file(fd, st, nullptr, true);
      return true;
    }
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (fd >= 0 || !platform::UnnamedFilesRefused(error)) {
      errno = error;
      return false;
    }
  }
  for (int tries = 0; tries < 100; ++tries) {
    name = PartialFilePath(destination, NewPartialTag());
    auto record = std::make_shared<OwnFileRecord>();
    if (!record->Write(records_folder, kLocalPlace, name)) {
      if (failed) *failed = records_folder;
      return false;
    }
    int fd = platform::MakeUnnamedLocalFile(name, kMode);
    const bool unnamed = fd >= 0;
    if (!unnamed && platform::UnnamedFilesRefused(errno)) {
      if (!record->MakeDurable()) {
        const int error = errno;
        record->Finish();
        if (failed) *failed = records_folder;
        errno = error;
        return false;
      }
      fd = platform::OpenLocal(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kMode);
    }
    if (fd < 0) {
      const int error = errno;
      record->Finish();
      if (error == EEXIST) continue;
      errno = error;
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !record->WriteMadeFile(st)) {
      const int error = errno;
      ::close(fd);
      if (!unnamed) platform::UnlinkLocal(name);
      record->Finish();
      errno = error;
      return false;
    }
    hold_file(fd, st, std::move(record), unnamed);
    return true;
  }
  errno = EEXIST;
  return false;
}

bool NamePartialFile(const std::string& name, PartialHold& hold) {
  if (!hold.unnamed) return true;
  if (platform::LinkUnnamedLocalFile(hold.fd(), name) != 0) return false;
  hold.unnamed = false;
  return true;
}

LeftPartialFiles RemoveLeftPartialFiles(const std::string& records_folder, const std::string& folder) {
  LeftPartialFiles left;
  for (const std::unique_ptr<OwnFileRecord>& claim : ClaimLeftFiles(records_folder, kLocalPlace, folder + "/")) {
    const std::string& path = claim->path();
    // The file is looked at and removed in the same folder, opened once.
    std::string name;
    const platform::LocalFd parent = platform::OpenLocalParent(path, name);
    struct stat st {};
    if (parent && ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (!claim->made()) {
        // Its run ended before it wrote which file it made: this may be anyone's file.
        if (IsLocalFileAsMade(st, std::nullopt)) left.kept.push_back(path);
      } else if (IsLocalFileAsMade(st, claim->made())) {  // anything else now under that name stays
        if (::unlinkat(parent.get(), name.c_str(), 0) != 0 && errno != ENOENT) continue;
        left.removed.push_back(path);
      }
    } else if (errno != ENOENT) {
      continue;  // not looked at: the record stays for a later run
    }
    claim->Finish();
  }
  return left;
}

}  // namespace runner

std::string TzeFTPClientThread::FileStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock().WallNow());
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &parts);
  return text;
}

std::string TzeFTPClientThread::TemporaryDestinationName(const std::string& path, bool local) {
  const std::size_t limit = local ? runner::LocalNameLimit(path) : runner::kRemoteNameLimit;
  const std::string stamp = "." + FileStamp();
  std::string extension = ExtensionOfName(path);
  // An extension too long to be repeated (with room for a counter) is left off.
  if (stamp.size() + 4 + extension.size() >= limit) extension.clear();
  std::string name = runner::NameWithSuffix(path, stamp + extension, limit);
  for (int n = 1; local && runner::LocalPresence(name) != runner::Presence::Absent && n < 1000; ++n)
    name = runner::NameWithSuffix(path, stamp + "-" + std::to_string(n) + extension, limit);
  return name;
}

void TzeFTPClientThread::CountFile(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (file.counted || abort_requested) return;
  file.counted = true;
  ++run.files_processed;
  if (transport->transfer_broken) {
    ++run.files_failed;
    NoteRunFailure();
    return;
  }
  ++run.files_succeeded;
  file.counted_success = true;
  files_transferred = true;
  file.item->Transferred = true;
  // The entry names the file where it now is (a date-named folder, a temporary name), so that the
  // checks after the queue look at the copy that was made.
  run.queue.SetPaths(*file.item, file.local_file, file.remote_file);
}

void TzeFTPClientThread::CountFileFailedAfterError(RuleRun& run) {
  runner::FileInHand& file = run.file;
  transport->transfer_broken = true;  // %result% says "Failed!", and the counters agree
  if (file.item) file.item->Transferred = false;
  if (abort_requested) return;
  NoteRunFailure();
  if (!file.counted) {
    file.counted = true;
    ++run.files_processed;
    ++run.files_failed;
  } else if (file.counted_success) {
    // Counted once: the success it was first counted as becomes a failure.
    file.counted_success = false;
    --run.files_succeeded;
    ++run.files_failed;
  }
}

void TzeFTPClientThread::FailFile(RuleRun& run) {
  transport->transfer_broken = true;
  CountFile(run);
}

// ---------------------------------------------------------------------------------------------
// Destination preparation

bool TzeFTPClientThread::MakeLocalBackup(const std::string& path, const std::string& stamp) {
  // A hard link keeps the old copy under the backup name while the destination stays in place
  // until the new copy replaces it; link() never replaces an existing name.
  const std::size_t limit = runner::LocalNameLimit(path);
  for (int n = 0; n < 1000; ++n) {
    const std::string name = runner::NameWithSuffix(path, BackupSuffix(stamp, n), limit);
    NoteOwnLocalChange(name);
    if (platform::LinkLocal(path, name) == 0) {
      if (profile->detailed_log) WriteLog(log_date_time, " File successfully backed up as " + name);
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV) {
      // File systems without hard links: a copy, walked the same way, which also refuses an
      // existing name.
      if (platform::CopyLocal(path, name) == 0) {
        if (profile->detailed_log) WriteLog(log_date_time, " File successfully backed up as " + name);
        return true;
      }
      if (errno == EEXIST) continue;
      LogSystemError(errno, path, true);
      return false;
    }
    LogSystemError(errno, path, true);
    return false;
  }
  LogSystemError(EEXIST, path, true);
  return false;
}

bool TzeFTPClientThread::BackUpBeforeReplace(runner::FileInHand& file) {
  if (!file.backup_on_replace || runner::LocalPresence(file.local_file) != runner::Presence::Present) return true;
  if (profile->detailed_log) WriteLog(log_date_time, " Attempt to backup file " + file.local_file);
  if (!MakeLocalBackup(file.local_file, FileStamp())) return false;
  file.backup_on_replace = false;  // once, also when the rename is tried again
  return true;
}

bool TzeFTPClientThread::MakeRemoteBackup(const std::string& path, const std::string& stamp) {
  const int32_t ts = log_date_time;
  const std::string folder = profiles::ExtractPathToLastDelimiter(path, "/");
  const auto entries = RemoteFolderEntries(folder);
  if (!entries) {
    // Without a listing neither the file nor a free backup name is known.
    WriteLog(ts, " [Error] Unable to backup file " + path);
    return false;
  }
  const bool exists = entries->count(TextAfterLastDelimiter(path, "/")) > 0;
  std::string name = runner::NameWithSuffix(path, BackupSuffix(stamp, 0), runner::kRemoteNameLimit);
  for (int n = 1; entries->count(TextAfterLastDelimiter(name, "/")) && n < 1000; ++n)
    name = runner::NameWithSuffix(path, BackupSuffix(stamp, n), runner::kRemoteNameLimit);
  // Never over a file made under the backup name since the listing.
  const int32_t renamed = RenameOntoFreeRemoteName(path, name);
  if (renamed == 0) {
    if (profile->detailed_log) WriteLog(ts, " File successfully backed up as " + name);
    return true;
  }
  WriteLog(ts,
           " [Error] Unable to backup file " + path +
               (renamed == TBaseTransport::kNameTaken ? ": another file took the name " + name + " meanwhile" : ""));
  // Nothing to keep when the file is not there; a file that is there is not overwritten.
  return !exists;
}

bool TzeFTPClientThread::PrepareDestination(RuleRun& run) {
  runner::FileInHand& file = run.file;
  const bool download = file.item->TransferMode == 0;
  if (!ExpandSourceDateFolder(run, download)) return false;
  ChooseTransferType(file, download);
  if (file.skip_file) return false;
  SendProgress(0);
  if (!BackUpDestination(run, download)) return false;
  if (!PrepareAppend(run, download)) return false;
  output_.TransferStarting(download ? file.remote_file : file.local_file,
                           download ? file.local_file : file.remote_file);
  ApplyBandwidthLimit(download);
  return true;
}

bool TzeFTPClientThread::ExpandSourceDateFolder(RuleRun& run, bool download) {
  runner::FileInHand& file = run.file;
  std::string& destination = download ? file.local_file : file.remote_file;
  if (!profiles::HasSourceDateVariables(destination)) return true;
  if (profile->detailed_log) WriteLog(log_date_time, " Replacing source date variables in destination path...");
  if (download) {
    file.source_file_time = file.remote_time;
    GetRemoteFileTime(file.remote_file, file.source_file_time);
  } else {
    file.source_file_time = platform::DateTime();
    GetLocalFileTime(file.local_file, file.source_file_time);
  }
  const std::string folder_before = profiles::ExtractPathToLastDelimiter(destination, "/");
  destination = profiles::ExpandSourceDateVariables(destination, file.source_file_time);
  if (download) file.destination_seen = runner::LocalIdentityOf(destination);  // the path decided on now
  const std::string folder = profiles::ExtractPathToLastDelimiter(destination, "/");
  if (folder == folder_before || folder.empty()) return true;
  if (!download) {
    transport->ForceDirectories(run.rule ? run.rule->initial_server_files : std::string(), file.remote_file);
    return true;
  }
  if (platform::MakeLocalFolders(folder, 0777, &unsynced_folders_) == 0) return true;
  LogSystemError(errno, folder, true);
  FailFile(run);
  return false;
}

void TzeFTPClientThread::ChooseTransferType(runner::FileInHand& file, bool download) {
  if (profile->transfer_type == 1)
    file.binary = true;
  else if (profile->transfer_type == 2)
    file.binary = false;
  else
    file.binary = !IsTextExtension(ExtensionOfName(download ? file.remote_file : file.local_file));
  transport->SetTransferType(file.binary);
}

bool TzeFTPClientThread::SizesAgree(const std::string& local_path, int64_t local_size, int64_t remote_size) {
  if (local_size == remote_size) return true;
  const bool text =
      !profiles::IsSftp(profile->protocol_type) &&
      (profile->transfer_type == 2 || (profile->transfer_type != 1 && IsTextExtension(ExtensionOfName(local_path))));
  if (!text || local_size < 0 || remote_size < 0) return false;
  const int fd = platform::OpenLocal(local_path, O_RDONLY);
  if (fd < 0) return false;
  int64_t bare_lf = 0, cr_lf = 0;
  char previous = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') ++(previous == '\r' ? cr_lf : bare_lf);
      previous = buffer[i];
    }
  }
  ::close(fd);
  return remote_size == local_size + bare_lf || remote_size == local_size - cr_lf;
}

bool TzeFTPClientThread::BackUpDestination(RuleRun& run, bool download) {
  if (run.dest_file_exists != profiles::deBackup) return true;
  runner::FileInHand& file = run.file;
  if (download) {
    // Taken when the new copy replaces the old one (BackUpBeforeReplace).
    file.backup_on_replace = true;
    return true;
  }
  const std::string stamp = FileStamp();
  if (profile->detailed_log) WriteLog(log_date_time, " Attempt to backup file " + file.remote_file);
  if (MakeRemoteBackup(file.remote_file, stamp)) return true;
  FailFile(run);
  return false;
}

// A destination that already holds as many bytes as the source or more has nothing to take: it
// is the user's file and stays exactly as it is (the file is not counted). Otherwise a binary
// transfer continues after the destination's bytes. An append never replaces what it appends to:
// a destination with bytes that cannot be continued (a text transfer, whose line ends differ on
// the two sides; a server that does not resume) stays as it is, and the file fails.
bool TzeFTPClientThread::PrepareAppend(RuleRun& run, bool download) {
  runner::FileInHand& file = run.file;
  file.position = 0;
  file.resume = false;
  if (run.dest_file_exists != profiles::deAppend) return true;
  struct stat named {};
  if (download && platform::StatLocal(file.local_file, named, false) == 0 && S_ISLNK(named.st_mode)) {
    // Written through, the bytes would go to whatever file the link names, in this folder or not.
    WriteLog(log_date_time, " [Error] Local file " + file.local_file +
                                " is a link: it is not appended to through the link, and is kept as it is.");
    FailFile(run);
    return false;
  }
  const int64_t size = file.size;
  const int64_t existing = download ? LocalSize(file.local_file) : RemoteFileSizeNow(file.remote_file);  // -1: none
  if (existing >= 0 && existing >= size) {
    WriteLog(log_date_time, std::string(download ? " Local file " : " Server file ") +
                                (download ? file.local_file : file.remote_file) +
                                " is as long as the source or longer (" + std::to_string(existing) + " of " +
                                std::to_string(size) + " bytes); nothing to append, it is kept as it is.");
    return false;
  }
  if (existing > 0 && (!file.binary || !transport->IsResumeSupported())) {
    WriteLog(log_date_time, std::string(download ? " [Error] Local file " : " [Error] Server file ") +
                                (download ? file.local_file : file.remote_file) + " cannot be appended to " +
                                (file.binary ? "(the server does not resume transfers)"
                                             : "in text (ASCII) mode, whose line ends differ on the two sides") +
                                "; it is kept as it is.");
    FailFile(run);
    return false;
  }
  if (!file.binary || !transport->IsResumeSupported()) return true;
  if (download) {
    // The destination itself is continued when it holds some bytes; a missing one is fetched
    // into a partial file, so that a failed download leaves no empty file where there was none.
    file.resume = existing > 0;
    // The desktop program's dialog shows no resume measure; the transfer continues all the same.
    if (existing >= 0 && ShowsQueueProgress()) {
      SendProgress(Percent(existing, size));
      file.position = existing;
    }
  } else if (existing > 0) {
    file.resume = true;
    file.position = existing;
    SendProgress(Percent(existing, size));
  }
  return true;
}

// The limit the log announces is the one the transfer keeps to.
void TzeFTPClientThread::ApplyBandwidthLimit(bool download) {
  const int32_t limit = download ? profile->down_band_limit : profile->uplo_band_limit;
  if (limit != 0 && profile->detailed_log)
    WriteLog(log_date_time, " Bandwidth limited up to " + std::to_string(limit) + " Kb per second");
  transport->rate_limit = limit > 0 ? int64_t(limit) * 1024 : 0;
  transport->rate_wait_cancelled = [this] { return abort_requested.load() || Terminated(); };
}

int64_t TzeFTPClientThread::RemoteFileSizeNow(const std::string& remote_path) {
  const auto entries = RemoteFolderEntries(profiles::ExtractPathToLastDelimiter(remote_path, "/"));
  if (!entries) return -1;
  const auto it = entries->find(TextAfterLastDelimiter(remote_path, "/"));
  return it == entries->end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------------------------
// The attempts

bool TzeFTPClientThread::StartAttempt(const RuleRun& run, int32_t& attempt) {
  if (abort_requested) {
    if (server_status == profiles::tsPaused) WriteLog(log_date_time, " Pausing transfer...");
    return false;
  }
  if (attempt > retry_count) return false;
  ++attempt;
  if (attempt >= 2) {
    WriteLog(log_date_time, " Attempt " + std::to_string(attempt - 1) + " of " + std::to_string(retry_count) +
                                " to restore file transfer within " + std::to_string(retry_delay) + " seconds.");
    if (!Pause(3000)) return false;
    if (!transport->connected) transport->Reconnect();
    if (transport->connected) transport->SetTransferType(run.file.binary);
  }
  transport->transfer_broken = false;
  if (!transport->connected) transport->transfer_broken = true;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Downloads
//
// An attempt moves the bytes and says how it ended (FetchDownload); SettleDownloadAttempt is the
// one place that decides what that end leaves on disk and whether another attempt follows:
//  - complete: the partial file replaces the destination (now, or with its group), or the bytes
//    appended to the destination are made durable;
//  - broken: this run's partial file waits for the next attempt to continue it, and bytes
//    appended to the destination are cut back to its first length;
//  - not a continuation, or misplaced after one: the destination keeps the bytes it had;
//  - superseded on the local side (the destination changed, or was replaced, meanwhile): the
//    file now there is kept as it is and the downloaded copy dropped.
// A partial file that no attempt completed goes when the attempts end.

void TzeFTPClientThread::DownloadStep(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (!file.resume && !OpenPartialFile(run)) return;
  if (file.partial_path.empty()) file.append_base = LocalSize(file.local_file);
  int32_t attempt = 0;
  bool tried = false;  // an attempt reached the server (its lines name the file)
  while (StartAttempt(run, attempt)) {
    // The destination is written, renamed over and stamped by this run (also under a temporary name).
    NoteOwnLocalChange(file.local_file);
    if (!transport->transfer_broken) {
      CheckDownloadDestinationLock(run, attempt);
      ReportRunState(profiles::tsDownloading);
    }
    if (transport->transfer_broken) continue;
    tried = true;
    if (SettleDownloadAttempt(run, FetchDownload(run, attempt))) break;
  }
  if (file.skip_file) return;  // nothing to append: not moved, not counted
  if (attempt == 0) transport->transfer_broken = true;
  if (!tried && transport->transfer_broken && !abort_requested)
    WriteLog(log_date_time, " [Error] File " + file.remote_file + " not downloaded: no connection to the server.");
  if (file.awaits_commit) {
    DeferDownload(run);
    return;
  }
  DropPartialFile(file);
  FinishDownload(run);
  CountFile(run);
}

// The partial file: a new, unique name beside the destination, so that its bytes are only ever
// this run's. False (the file failed) when it cannot be made.
bool TzeFTPClientThread::OpenPartialFile(RuleRun& run) {
  runner::FileInHand& file = run.file;
  // Partial files that a run cut short left in this folder are removed the first time this rule
  // writes there.
  const std::string folder = std::filesystem::path(file.local_file).parent_path().string();
  if (run.partials_cleared.insert(folder).second) {
    const runner::LeftPartialFiles left = runner::RemoveLeftPartialFiles(OwnFilesFolder(), folder);
    for (const std::string& path : left.removed) {
      NoteOwnLocalChange(path);
      WriteLog(log_date_time, " Removed partial file " + path + " left by an earlier run.");
    }
    for (const std::string& path : left.kept)
      WriteLog(log_date_time,
               " Kept " + path + ": an earlier run named it but ended before recording which file it made.");
  }
  std::string name;
  std::string failed;
  if (!runner::CreatePartialFile(file.local_file, OwnFilesFolder(), name, file.partial_hold, &failed,
                                 !file.destination_seen.exists)) {
    const int error = errno;
    LogSystemError(error, failed, true);
    StopDownloadsWhenNoRoom(run, error, file.local_file);
    FailFile(run);
    return false;
  }
  file.partial_path = name;
  NoteOwnLocalChange(name);
  return true;
}

std::string TzeFTPClientThread::UnableToWriteInto(const std::string& path, int error) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return "Unable to write into local folder " + folder + "/: " + platform::ErrorText(error);
}

// Said once, when it happens: the folder and the error. The files left are not read from the server
// (as lftp, rsync and rclone stop): each fails with this cause (FailDownloadWithoutRoom).
bool TzeFTPClientThread::StopDownloadsWhenNoRoom(RuleRun& run, int error, const std::string& path) {
  if (!NoRoomLeft(error)) return false;
  if (!run.no_room_left.empty()) return true;
  run.no_room_left = UnableToWriteInto(path, error);
  WriteLog(log_date_time, " [Error] " + run.no_room_left + ". The rule's remaining downloads are not tried.");
  return true;
}

bool TzeFTPClientThread::FailDownloadWithoutRoom(RuleRun& run) {
  if (run.no_room_left.empty()) return false;
  WriteLog(log_date_time, " [Error] File " + run.file.remote_file + " not downloaded: " + run.no_room_left + ".");
  FailFile(run);
  return true;
}

// A destination that another program holds locked is not replaced. At the first attempt a
// destination the decision found missing a moment ago is not looked for again: one made since is
// not the file the decision saw, and is kept when the copy would take its place
// (DestinationAsDecided).
void TzeFTPClientThread::CheckDownloadDestinationLock(RuleRun& run, int32_t attempt) {
  runner::FileInHand& file = run.file;
  if (attempt == 1 && !file.destination_seen.exists) return;
  if (runner::LocalPresence(file.local_file) != runner::Presence::Present || !LocalFileIsLocked(file.local_file))
    return;
  transport->transfer_broken = true;
  LogSystemError(EAGAIN, file.local_file, true);
  if (run.rule && run.rule->use_temp_destination_file) {
    file.local_file = TemporaryDestinationName(file.local_file, true);
    run.queue.SetLocalPath(*file.item, file.local_file);
    file.append_base = -1;  // a new name: no bytes of its own
    file.destination_seen = runner::LocalIdentityOf(file.local_file);
    WriteLog(log_date_time, " Destination file is locked! Try to download file as " + file.local_file);
  }
}

// The transfer of one attempt, and how it ended; its lines say what happened on the way.
TzeFTPClientThread::DownloadEnd TzeFTPClientThread::FetchDownload(RuleRun& run, int32_t attempt) {
  const int32_t ts = log_date_time;
  runner::FileInHand& file = run.file;
  if (!profile->detailed_log) WriteLog(ts, " Downloading file " + file.remote_file + " to " + file.local_file);
  // Without a partial file the download continues the destination, which holds the file's first
  // bytes (an append); this run's own partial file is continued after a break.
  const bool in_place = file.partial_path.empty();
  const std::string target = in_place ? file.local_file : file.partial_path;
  const bool resume =
      in_place || (attempt > 1 && file.binary && transport->IsResumeSupported() && ReceivedSize(file, target) > 0);
  int64_t server_size = -1;
  int32_t result = -1;
  // This run's partial file takes the bytes through the descriptor held since it was made.
  const platform::HeldDownloadTarget held(in_place ? std::string() : target, file.partial_hold.fd());
  try {
    result = transport->DownloadFile(file.remote_file, target, resume);
    TakeTimeAskedWithDownload(run);
    // This run's own partial copy that cannot be continued, or whose continuation went past the
    // server's file, is fetched again from its start.
    if (!in_place && resume &&
        (result == TBaseTransport::kNothingToContinue || result == TBaseTransport::kNotAContinuation ||
         (result == 0 && ContinuationOverran(file, target, server_size))))
      result = transport->DownloadFile(file.remote_file, target, false);
  } catch (...) {
    result = -1;
  }
  if (transport->went_as_binary) file.binary = true;  // not 8-bit text: its bytes are the server's
  // A destination replaced meanwhile (rotated, saved by an editor as a new file) did not take the
  // bytes, or took them after bytes that are not the server's.
  if (in_place && !AppendedFileStillNamed(file)) return DownloadEnd::DestinationReplaced;
  if (result == TBaseTransport::kNotAContinuation) return DownloadEnd::NotAContinuation;
  if (result == TBaseTransport::kNothingToContinue) return DownloadEnd::NothingToAppend;
  if (result == TBaseTransport::kSourceGone) return DownloadEnd::SourceMissing;
  if (result == TBaseTransport::kSourceRefused) {
    // Gone only where a listing of its folder shows it gone: a file there that may not be read is
    // no missing source.
    if (ListedWithout(file.remote_file)) return DownloadEnd::SourceMissing;
    if (!abort_requested) WriteLog(ts, " [Error] File transfer broken.");
    return DownloadEnd::Broken;
  }
  if (result != 0) {
    if (!abort_requested) WriteLog(ts, " [Error] File transfer broken.");
    return DownloadEnd::Broken;
  }
  if (file.binary && !file.size_approximate && ReceivedSize(file, target) < file.size) {
    // Fewer bytes than the listing showed: the copy is cut short (the server's end of the
    // connection may report success for bytes that never arrived). (A size in blocks is no byte
    // count: such a download that ended cleanly is whole.)
    WriteLog(ts, " [Error] File transfer broken. Received " + std::to_string(ReceivedSize(file, target)) + " of " +
                     std::to_string(file.size) + " bytes.");
    return DownloadEnd::Broken;
  }
  // A text copy has no byte count of its own, but even with every line end counted as CR LF it
  // cannot hold fewer bytes than the server listed: then it is cut short as a binary one is.
  if (!file.binary && !in_place && !profiles::IsSftp(profile->protocol_type) && file.size >= 0 &&
      !file.size_approximate && MostServerBytesOfText(file, target) < file.size) {
    WriteLog(ts, " [Error] File transfer broken. Received " + std::to_string(ReceivedSize(file, target)) +
                     " bytes of text, fewer than the " + std::to_string(file.size) + " bytes listed.");
    return DownloadEnd::Broken;
  }
  if (in_place && file.append_base > 0 && ContinuationOverran(file, target, server_size)) {
    WriteLog(ts, " [Error] Local file " + file.local_file + " is longer than the server's file after appending (" +
                     std::to_string(LocalSize(target)) + " of " + std::to_string(server_size) +
                     " bytes): the server's bytes did not continue it where it ended (the server ignored the "
                     "offset, or its file changed). It is cut back to its " +
                     std::to_string(file.append_base) + " bytes.");
    return DownloadEnd::Misplaced;
  }
  if (!profile->detailed_log) WriteLog(ts, " Download complete.");
  return DownloadEnd::Complete;
}

bool TzeFTPClientThread::ListedWithout(const std::string& remote_path) {
  const std::optional<std::map<std::string, int64_t>> entries =
      RemoteFolderEntries(profiles::ExtractPathToLastDelimiter(remote_path, "/"));
  return entries && !entries->count(TextAfterLastDelimiter(remote_path, "/"));
}

// After a continuation: a local copy longer than the server's file now holds bytes that are not
// the server's file's after its end (a server that ignored the offset sent its file from the
// start, and content that repeats passed the comparison of the bytes asked again). `server_size`
// takes the server's size; one it does not tell proves nothing.
bool TzeFTPClientThread::ContinuationOverran(const runner::FileInHand& file, const std::string& target,
                                             int64_t& server_size) {
  server_size = transport->FileSizeNow(file.remote_file);
  return server_size >= 0 && ReceivedSize(file, target) > server_size;
}

// What an attempt's end leaves on disk; true when the file is done with, false when another
// attempt follows. transfer_broken says whether the file failed.
bool TzeFTPClientThread::SettleDownloadAttempt(RuleRun& run, DownloadEnd end) {
  const int32_t ts = log_date_time;
  runner::FileInHand& file = run.file;
  const bool in_place = file.partial_path.empty();
  transport->transfer_broken = true;
  switch (end) {
    case DownloadEnd::Complete: return in_place ? KeepDownloadWrittenInPlace(run) : TakeCompleteDownload(run);
    case DownloadEnd::Broken: {
      // Appended bytes of a broken attempt may be a server's wrong ones: the destination goes back
      // to what it held before the first attempt, and the next attempt asks again.
      const bool not_cut_back = in_place && !CutBackAppendedBytes(file);
      return StopDownloadsWhenNoRoom(run, transport->local_write_error, transport->local_write_file) || not_cut_back;
    }
    case DownloadEnd::Misplaced: CutBackAppendedBytes(file); return true;
    case DownloadEnd::NotAContinuation:
      WriteLog(ts, " [Error] Local file " + file.local_file +
                       " cannot be continued: the server's file does not hold its last bytes where they end (the "
                       "server ignored the offset, or the file was replaced); it is kept as it is.");
      return true;
    case DownloadEnd::NothingToAppend:
      // An appending download never replaces what it appends to: a server file that is no longer
      // than the local one now (rotated or replaced since the listing) leaves it as it is.
      if (transport->resume_source_size < 0) {
        WriteLog(ts, " [Error] Local file " + file.local_file + " cannot be continued; it is kept as it is.");
        return true;
      }
      WriteLog(ts, " Local file " + file.local_file + " is as long as the source or longer (" +
                       std::to_string(LocalSize(file.local_file)) + " of " +
                       std::to_string(transport->resume_source_size) +
                       " bytes); nothing to append, it is kept as it is.");
      file.skip_file = true;
      transport->transfer_broken = false;
      return true;
    case DownloadEnd::SourceMissing:
      // The source is gone: no retry, and the file counts as failed.
      WriteLog(ts, " [Error] File not found!");
      run.source_missing = true;
      return true;
    case DownloadEnd::DestinationReplaced:
      WriteLog(ts, " [Error] Local file " + file.local_file +
                       " was replaced during the download; the file now there is kept as it is.");
      return true;
  }
  return true;
}

// A complete copy in the partial file replaces the destination, with its group or now; false when
// another attempt should try again (its bytes did not reach the disk).
bool TzeFTPClientThread::TakeCompleteDownload(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (CanDeferDownload(run)) {
    // Synced and put in place with its group (DeferDownload).
    file.awaits_commit = true;
    transport->transfer_broken = false;
    return true;
  }
  if (!SyncPartialFile(file)) {
    const int error = errno;
    LogSystemError(error, file.local_file, true);
    return StopDownloadsWhenNoRoom(run, error, file.local_file);
  }
  // The new folders on the file's way have their names on disk before it takes its own.
  for (auto folder = unsynced_folders_.begin(); folder != unsynced_folders_.end();) {
    if (!file.local_file.starts_with(*folder + "/")) {
      ++folder;
    } else if (platform::SyncLocalName(*folder) == 0) {
      folder = unsynced_folders_.erase(folder);
    } else {
      const int error = errno;
      LogSystemError(error, *folder, true);
      return StopDownloadsWhenNoRoom(run, error, file.local_file);
    }
  }
  if (!ReplaceDestination(file)) return true;  // the file fails; the old copy stays, without a backup
  // The new name is on disk before anything (a source deletion) relies on it.
  if (platform::SyncLocalName(file.local_file) != 0) {
    LogSystemError(errno, file.local_file, true);
    return true;
  }
  transport->transfer_broken = false;
  return true;
}

// The complete copy in the partial file, on disk with its record, takes the destination's name,
// while the destination is still the file the decision saw, after a backup where the rule keeps
// one: a copy with no name yet takes its partial file's name first. A copy with no name and no
// record (its destination was not there) is linked straight under the destination's name, never
// over a file put there since. Each step that fails says why, and the partial file goes. False
// when the old copy stays.
bool TzeFTPClientThread::ReplaceDestination(runner::FileInHand& file) {
  // The check, the naming and the rename are local steps on one file in a row; a backup (which may
  // copy the whole file) is not one of them.
  std::optional<platform::LocalStepsScope> steps;
  if (!file.backup_on_replace) steps.emplace();
  bool placed = DestinationAsDecided(file);
  if (placed && file.partial_hold.unnamed && !file.partial_hold.record) {
    if (platform::LinkUnnamedLocalFile(file.partial_hold.fd(), file.local_file) != 0) {
      LogSystemError(errno, file.local_file, true);
      placed = false;
    }
  } else if (placed) {
    if (!runner::NamePartialFile(file.partial_path, file.partial_hold)) {
      LogSystemError(errno, file.partial_path, true);
      placed = false;
    } else if (!BackUpBeforeReplace(file)) {
      placed = false;
    } else if (platform::RenameLocal(file.partial_path, file.local_file, file.partial_hold.made) != 0) {
      LogSystemError(errno, file.local_file, true);
      placed = false;
    }
  }
  if (!placed) DropPartialFile(file);
  file.partial_path.clear();
  file.partial_hold.reset();
  return placed;
}

// A download written straight into the destination (appended to its bytes): true once they are
// on disk (and a write-back error seen) before anything relies on them; else the destination is
// cut back to what it held, and the file fails.
bool TzeFTPClientThread::KeepDownloadWrittenInPlace(RuleRun& run) {
  runner::FileInHand& file = run.file;
  if (SyncFile(file.local_file)) {
    transport->transfer_broken = false;
  } else {
    LogSystemError(errno, file.local_file, true);
    CutBackAppendedBytes(file);
  }
  return true;
}

// The destination is still what the decision saw: a local file saved, replaced or made there
// during the download (a user's edit) is kept, and the downloaded copy is not put in place.
bool TzeFTPClientThread::DestinationAsDecided(const runner::FileInHand& file) {
  if (runner::LocalIdentityOf(file.local_file) == file.destination_seen) return true;
  WriteLog(log_date_time, " [Error] Local file " + file.local_file +
                              " changed during the download; it is kept as it is and the downloaded copy is dropped.");
  return false;
}

// The destination of an appending download goes back to the bytes it held before the first
// attempt (a file that was not there is removed); false, with its line, when it cannot.
bool TzeFTPClientThread::CutBackAppendedBytes(const runner::FileInHand& file) {
  const std::string& target = file.local_file;
  if (file.append_base >= 0 ? LocalSize(target) == file.append_base
                            : runner::LocalPresence(target) == runner::Presence::Absent)
    return true;
  const bool cut = file.append_base >= 0 ? platform::TruncateLocal(target, file.append_base) == 0
                                         : platform::UnlinkLocal(target) == 0;
  if (!cut) LogSystemError(errno, target, true);
  return cut;
}

void TzeFTPClientThread::FinishDownload(RuleRun& run) {
  runner::FileInHand& file = run.file;
  // The explorer shows the new file, or takes it back for editing when the download completed.
  if (edit_mode) {
    profiles::CustomRuleInfo info;
    info.remote_file_name = file.remote_file;
    info.local_file_name = file.local_file;
    output_.EditRemoteFile(info, !abort_requested && !stop_requested && !transport->transfer_broken);
  } else {
    output_.RefreshExplorer(true);
  }
  // The local copy takes the remote time.
  if (run.compare_by_time && !abort_requested && !transport->transfer_broken) {
    GetLocalFileTime(file.local_file, file.local_file_time);
    GetRemoteFileTime(file.remote_file, file.remote_time);
    // A time of 0 means no time is known: the file keeps its own.
    if (!abort_requested && file.remote_time.Value() != 0.0) SetLocalFileTime(file.local_file, file.remote_time);
  }
}

// ---------------------------------------------------------------------------------------------
// Downloads put in place a group at a time

// Only a download whose remaining steps touch nothing but the local copy, the counters, the
// variables and (to delete it) its source waits: a per-file mail, an after-file program or command
// list and the explorer's editing each want the file in place at once, so those rules keep the
// per-file path.
bool TzeFTPClientThread::CanDeferDownload(const RuleRun& run) const {
  if (edit_mode || run.rule_mode != profiles::rmDownload || run.file.partial_path.empty()) return false;
  if (run.run_after_complete && !run.run_after_complete_param3) return false;
  if (run.run_ftp_script_after_complete && !run.run_ftp_script_after_complete_param1) return false;
  if (run.rule && RunsTaskActions()) {
    const int32_t mail = run.rule->is_send_email_new;
    if (mail == profiles::emOnSuccess || mail == profiles::emOnFailure || mail == profiles::emOnBoth) return false;
  }
  return true;
}

void TzeFTPClientThread::DeferDownload(RuleRun& run) {
  runner::FileInHand& file = run.file;
  // The server's time is asked now, in the place FinishDownload asks it; it is set once the copy
  // is in place.
  const bool take_remote_time = run.compare_by_time && !abort_requested;
  try {
    if (take_remote_time) GetRemoteFileTime(file.remote_file, file.remote_time);
  } catch (...) {
    // The file fails (ProcessQueueItem's guard) and the old copy stays.
    file.awaits_commit = false;
    DropPartialFile(file);
    throw;
  }
  pending_run_ = &run;
  pending_downloads_.Add(file, take_remote_time, clock().SteadyNow());
  file.partial_hold.reset();  // the group holds it now
  FinishPendingDownloadsWhenDue();
}

void TzeFTPClientThread::CommitPendingDownloads() {
  SettleGroupsAtSession(true, false);
  CommitGroup(SourceDeletion::kLater);
}

// In the middle of a transfer: a due group starts its sync, and synced ones are put in place
// unless their sources are to go (the next place between files deletes them with them).
void TzeFTPClientThread::CommitPendingDownloadsWhenDue() {
  const bool synced = syncing_.OldestDone() && pending_run_ && !pending_run_->del_after_upload;
  const bool due = pending_downloads_.Due(clock().SteadyNow()) && !syncing_.Running();
  if (!synced && !due) return;
  SettleGroupsAtSession(true, false);
  if (synced) PlaceSyncedGroups(SourceDeletion::kLater, SyncWait::kBeside, true);
  if (due) CommitGroup(SourceDeletion::kLater, SyncWait::kBeside);
}

void TzeFTPClientThread::FinishPendingDownloads() {
  SettleGroupsAtSession(true, true);
  DeleteWaitingSources();
  CommitGroup(SourceDeletion::kHere);
  SettleGroupsAtSession(true, true);
}

void TzeFTPClientThread::FinishPendingDownloadsWhenDue(std::size_t files_left) {
  SettleGroupsAtSession(false, true);
  DeleteWaitingSources();
  // With a deletion session at work, a group also closes when few files are left: little is left
  // to delete once the last transfer is over.
  constexpr std::size_t kFewFilesLeft = 64;
  const bool few_left = files_left == kFewFilesLeft && deletion_session_ && deletion_session_->Usable();
  // Where the next download's port is no longer opened ahead, the group waiting for the server's
  // waits goes in place now.
  if (placing_ && !PlacesInServerWaits()) FinishPlacing(SourceDeletion::kHereOrAlongside);
  PlaceSyncedGroups(SourceDeletion::kHereOrAlongside, SyncWait::kBeside, true);
  // A group whose files keep their descriptors (no name yet) grows no further than the syncs may
  // hold beside it (a process that may open few files): it is committed once the bound is reached.
  const bool no_room =
      syncing_.Running() && !pending_downloads_.Empty() && !syncing_.Room(pending_downloads_.DescriptorsHeld());
  if (!pending_downloads_.Due(clock().SteadyNow()) && !(few_left && !pending_downloads_.Empty()) && !no_room) return;
  // A group before is still being written to disk: this one grows meanwhile, until the two hold as
  // many descriptors as syncing groups may. One sync at a time: each one's journal commit holds up
  // every metadata change on the file system (beside a busy disk, for a second or more), so syncs
  // that overlap held up this worker's creates and renames nearly all along.
  if (syncing_.Running() && !few_left && syncing_.Room(pending_downloads_.DescriptorsHeld())) return;
  CommitGroup(SourceDeletion::kHereOrAlongside, sync_groups_beside_transfers_ ? SyncWait::kBeside : SyncWait::kHere);
}

// While a committed group's files are in hand, one after the other: the file that was in hand and
// the transfer's failure flag wait aside. The files were complete before any abort that came
// since, so they are finished as such; the abort comes back after.
class TzeFTPClientThread::CommitScope {
 public:
  CommitScope(TzeFTPClientThread& worker, RuleRun& run)
      : worker_(worker),
        run_(run),
        in_hand_(std::move(run.file)),
        broken_(worker.transport->transfer_broken),
        aborted_(worker.abort_requested.exchange(false)) {
    worker_.committing_downloads_ = true;
  }
  ~CommitScope() {
    worker_.file_lines_ = nullptr;
    if (aborted_) worker_.abort_requested = true;
    run_.file = std::move(in_hand_);
    worker_.transport->transfer_broken = broken_;
    worker_.committing_downloads_ = false;
  }
  CommitScope(const CommitScope&) = delete;
  CommitScope& operator=(const CommitScope&) = delete;

 private:
  TzeFTPClientThread& worker_;
  RuleRun& run_;
  runner::FileInHand in_hand_;
  bool broken_;
  bool aborted_;
};

// This group's data goes to disk, beside the next transfers or waited for here. The groups before
// it are put in place where their syncs are done (the one going in place in the server's waits
// finished first), and waited for where the syncing groups hold as many descriptors as they may.
void TzeFTPClientThread::CommitGroup(SourceDeletion deletion, SyncWait wait) {
  if (committing_downloads_ || !pending_run_) return;
  PlaceSyncedGroups(deletion, SyncWait::kBeside);
  FinishPlacing(deletion);
  if (!pending_downloads_.Empty()) {
    while (!syncing_.Room(pending_downloads_.DescriptorsHeld())) PlaceOldestGroup(deletion);
    const runner::PendingDownloads::SyncWay way = pending_downloads_.Way();
    syncing_groups_.push_back(pending_downloads_.Take());
    syncing_.Start(syncing_groups_.back(), way, std::exchange(unsynced_folders_, {}));
  }
  if (wait == SyncWait::kHere) PlaceSyncedGroups(deletion, SyncWait::kHere);
}

void TzeFTPClientThread::PlaceSyncedGroups(SourceDeletion deletion, SyncWait wait, bool in_server_waits) {
  while (syncing_.Running() && !committing_downloads_ && pending_run_ &&
         (wait == SyncWait::kHere || syncing_.OldestDone())) {
    PlaceOldestGroup(deletion, in_server_waits && wait == SyncWait::kBeside);
    if (placing_) return;  // its files go in place while the server opens the next downloads
  }
}

// The oldest syncing group, once its sync is done, goes in place: at once, or (`in_server_waits`,
// where the rule and the transport allow it) a few files at a time in the server's waits. The
// group before it is finished first: groups go in place in queue order.
void TzeFTPClientThread::PlaceOldestGroup(SourceDeletion deletion, bool in_server_waits) {
  if (!syncing_.Running() || committing_downloads_ || !pending_run_) return;
  FinishPlacing(deletion);
  PlacingGroup group;
  group.sync_errors = syncing_.TakeOldest();
  group.files = std::move(syncing_groups_.front());
  syncing_groups_.pop_front();
  group.placed.assign(group.files.size(), false);
  for (const runner::PendingDownloads::Entry& entry : group.files)
    group.records.push_back(entry.file.partial_hold.record);
  placing_ = std::move(group);
  if (!(in_server_waits && PlacesInServerWaits())) FinishPlacing(deletion);
}

// A rule that deletes its sources has the group's folders synced once all its names are there,
// before any source goes: its groups go in place whole.
bool TzeFTPClientThread::PlacesInServerWaits() const {
  return !pending_run_->del_after_upload && transport && transport->OpensNextDownloadAhead();
}

// The transport's work while the server opens a download: the placing group's next files, until
// the server answers. Working on past the answer would hold the server up (one may wait for this
// side to close the data connection before it goes on); what is left goes in place before the
// next group's sync.
void TzeFTPClientThread::PlaceWhileServerOpens(const std::function<bool()>& answered) {
  if (!placing_ || committing_downloads_ || !pending_run_) return;
  try {
    PlaceNextFiles(answered);
    if (placing_->next == placing_->files.size()) EndPlacing(SourceDeletion::kLater);
  } catch (...) {
    // Each file's failure was told and counted (ForEachCommittedFile); the rest goes in place at
    // the next place between files that finishes the group.
  }
}

void TzeFTPClientThread::FinishPlacing(SourceDeletion deletion) {
  if (!placing_ || committing_downloads_ || !pending_run_) return;
  if (placing_->next < placing_->files.size()) PlaceNextFiles(nullptr);
  EndPlacing(deletion);
}

// The placing group's next copies take their names, until `enough` says so (without it, all of
// them). The records go aside a few at a time as their files are placed: letting them go
// (on a thread of its own) then keeps pace with the renames instead of starting after the last
// one. A rule that keeps its sources finishes each file at once.
void TzeFTPClientThread::PlaceNextFiles(const std::function<bool()>& enough) {
  PlacingGroup& group = *placing_;
  RuleRun& run = *pending_run_;
  const bool finish_each = !run.del_after_upload;
  if (group.next == group.files.size() || (enough && enough())) return;
  CommitScope scope(*this, run);
  do {
    const std::size_t i = group.next++;
    ForEachCommittedFile(run, group.files, {i}, [&](std::size_t) {
      group.placed[i] = PutDownloadInPlace(run, group.sync_errors[i]);
      if (finish_each) FinishPlacedDownload(run, group.placed[i], group.files[i].take_remote_time);
    });
    if (group.next - group.released >= runner::RecordReleases::kReleasedTogether) ReleasePlacedRecords(group.next);
  } while (group.next < group.files.size() && !(enough && enough()));
}

void TzeFTPClientThread::ReleasePlacedRecords(std::size_t end) {
  PlacingGroup& group = *placing_;
  ReleaseRecordsAside({std::make_move_iterator(group.records.begin() + static_cast<std::ptrdiff_t>(group.released)),
                       std::make_move_iterator(group.records.begin() + static_cast<std::ptrdiff_t>(end))});
  group.released = end;
}

// Once every copy of the placing group has its name: a rule that deletes its sources has the names
// on disk too before any source goes. Each file's lines are written in queue order: its own steps'
// lines, then those that came after it.
void TzeFTPClientThread::EndPlacing(SourceDeletion deletion) {
  if (placing_->released < placing_->records.size()) ReleasePlacedRecords(placing_->records.size());
  runner::CommittedFiles files = std::move(placing_->files);
  std::vector<bool> placed = std::move(placing_->placed);
  placing_.reset();
  RuleRun& run = *pending_run_;
  const bool deleting = run.del_after_upload && deletion != SourceDeletion::kLater;
  std::vector<std::size_t> sources;
  if (run.del_after_upload) {
    CommitScope scope(*this, run);
    SyncGroupFolders(run, files, placed);
    ForEachCommittedFile(run, files,
                         [&](std::size_t i) { FinishPlacedDownload(run, placed[i], files[i].take_remote_time); });
    if (deleting) sources = SourcesThatMayGo(run, files);
  }
  if (deleting && HandSourcesAlongside(run, files, sources, deletion)) return;
  SettleGroupsAtSession(true, deleting);  // the lines of the groups before come first
  if (deleting) {
    CommitScope scope(*this, run);
    DeleteSourcesHere(run, files, sources);
  }
  EmitGroupLines(files);
  if (run.del_after_upload && !deleting)
    sources_to_delete_.insert(sources_to_delete_.end(), std::make_move_iterator(files.begin()),
                              std::make_move_iterator(files.end()));
}

// The records of a group's files, now each placed or dropped, go aside (RecordReleases).
void TzeFTPClientThread::ReleaseRecordsAside(std::vector<std::shared_ptr<const void>> records) {
  records_going_.Release(std::move(records));
}

void TzeFTPClientThread::EmitGroupLines(runner::CommittedFiles& files) {
  for (runner::PendingDownloads::Entry& entry : files) {
    for (const runner::PendingDownloads::HeldLine& line : entry.own) EmitLogLine(line.text, line.line);
    for (const runner::PendingDownloads::HeldLine& line : entry.after) EmitLogLine(line.text, line.line);
    entry.own.clear();
    entry.after.clear();
  }
}

// The sources of a group committed where the server could not be asked.
void TzeFTPClientThread::DeleteWaitingSources() {
  if (sources_to_delete_.empty() || committing_downloads_ || !pending_run_) return;
  SettleGroupsAtSession(true, true);
  RuleRun& run = *pending_run_;
  runner::CommittedFiles files = std::move(sources_to_delete_);
  sources_to_delete_.clear();
  std::vector<std::size_t> sources;
  {
    CommitScope scope(*this, run);
    sources = SourcesThatMayGo(run, files);
  }
  // A stop cut this session off: the second session deletes them, where one is open.
  if (StoppedWithoutSession() && HandSourcesAlongside(run, files, sources, SourceDeletion::kHere)) return;
  {
    CommitScope scope(*this, run);
    DeleteSourcesHere(run, files, sources);
  }
  EmitGroupLines(files);
}

// Between files, a group's sources go to the deletion session. At the end of the files, with a
// deletion session open, it takes the first half and this session the rest, side by side; all of
// them after a stop cut this session off. False where this session deletes them all.
bool TzeFTPClientThread::HandSourcesAlongside(RuleRun& run, runner::CommittedFiles& files,
                                              const std::vector<std::size_t>& sources, SourceDeletion deletion) {
  const bool shared = deletion == SourceDeletion::kHere && !StoppedWithoutSession();
  if (deletion == SourceDeletion::kHere &&
      !(deletion_session_ && deletion_session_->Usable() && (sources.size() > 1 || !shared)))
    return false;
  const std::size_t alongside = shared ? sources.size() / 2 : sources.size();
  const std::vector<std::size_t> here(sources.begin() + static_cast<std::ptrdiff_t>(alongside), sources.end());
  if (!HandToDeletionSession(run, files, {sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(alongside)}))
    return false;
  if (!here.empty()) {
    CommitScope scope(*this, run);
    DeleteSourcesHere(run, groups_at_session_.back().files, here);
  }
  return true;
}

// A group's sources go to the deletion session, opened with the rule's first such group: an FTP
// rule's own run only (the explorer's transfers put questions to a user, which a second session
// must not). False where the run's own session deletes them.
bool TzeFTPClientThread::HandToDeletionSession(RuleRun& run, runner::CommittedFiles& files,
                                               const std::vector<std::size_t>& copied) {
  if (explorer_transfer_ || profiles::IsSftp(profile->protocol_type)) return false;
  if (!deletion_session_ && copied.empty()) return false;
  std::vector<runner::SourceToDelete> sources;
  for (std::size_t i : copied) {
    const runner::FileInHand& file = files[i].file;
    // The second session stands in the login folder: a name relative to another folder stays here.
    if (file.remote_file.empty() || file.remote_file[0] != '/') return false;
    sources.push_back(SourceOf(run, file));
  }
  if (!deletion_session_)  // once a rule: one that failed or was lost stays, not usable
    deletion_session_ = std::make_unique<runner::DeletionSession>(DeletionSessionTransport(), log_date_time);
  if (!deletion_session_->Usable()) {
    SayWhyDeletionsComeBack();  // it may have failed before it was given anything
    return false;
  }
  deletion_session_->Submit(std::move(sources));
  groups_at_session_.push_back({std::move(files), copied});
  return true;
}

// The second session's transport is set up as the run's own, from copies: it is made on the
// session's thread.
runner::DeletionSession::MakeTransport TzeFTPClientThread::DeletionSessionTransport() const {
  auto settings = std::make_shared<profiles::CustomFtpServer>(*profile);
  return [make = transports_, settings, folder = data_folder, stamp = int32_t{log_date_time}]() {
    std::unique_ptr<TBaseTransport> made = make(settings->protocol_type);
    if (made) runner::SetUpForServer(*made, *settings, folder, stamp);
    return made;
  };
}

void TzeFTPClientThread::SettleGroupsAtSession(bool wait, bool between_files) {
  if (groups_at_session_.empty() || committing_downloads_ || !pending_run_) return;
  RuleRun& run = *pending_run_;
  while (!groups_at_session_.empty()) {
    std::optional<std::vector<runner::DeletionSession::Outcome>> outcomes = deletion_session_->TakeOldest(wait);
    if (!outcomes) return;
    GroupAtSession group = std::move(groups_at_session_.front());
    groups_at_session_.pop_front();
    std::vector<std::size_t> unsettled;
    {
      CommitScope scope(*this, run);
      ForEachCommittedFile(run, group.files, group.sources, [&](std::size_t k) {
        const runner::DeletionSession::Outcome& outcome = (*outcomes)[k];
        if (outcome.settled) {
          for (const auto& [time_stamp_flag, text] : outcome.lines) WriteLog(time_stamp_flag, text);
        } else {
          if (unsettled.empty()) SayWhyDeletionsComeBack();
          unsettled.push_back(group.sources[k]);
        }
      });
      if (between_files) DeleteSourcesHere(run, group.files, unsettled);
    }
    EmitGroupLines(group.files);
    // In the middle of a transfer the server cannot be asked: these sources wait for the next
    // place between files.
    if (!between_files)
      for (std::size_t i : unsettled) sources_to_delete_.push_back(std::move(group.files[i]));
  }
}

// Once a rule: why sources given to the deletion session are deleted here (nothing is said of a
// session that was not open yet when its deletions were wanted).
void TzeFTPClientThread::SayWhyDeletionsComeBack() {
  if (deletion_session_failure_told_) return;
  const std::string open_failure = deletion_session_->OpenFailure();
  if (!open_failure.empty())
    WriteLog(log_date_time, " A second connection to delete sources alongside the transfers could not be opened (" +
                                open_failure + "); they are deleted on this connection.");
  else if (deletion_session_->Lost())
    WriteLog(log_date_time,
             " The second connection deleting sources alongside the transfers was lost; they are deleted on this "
             "connection.");
  else
    return;
  deletion_session_failure_told_ = true;
}

// At the end of a rule's files, once every group is settled.
void TzeFTPClientThread::EndDeletionSession() {
  groups_at_session_.clear();
  deletion_session_.reset();
  deletion_session_failure_told_ = false;
}

void TzeFTPClientThread::ForEachCommittedFile(RuleRun& run, runner::CommittedFiles& files,
                                              const std::vector<std::size_t>& which,
                                              const std::function<void(std::size_t)>& step) {
  for (std::size_t k = 0; k < which.size(); ++k) {
    runner::PendingDownloads::Entry& entry = files[which[k]];
    run.file = std::move(entry.file);
    file_lines_ = &entry.own;
    try {
      step(k);
    } catch (...) {
      WriteLog(log_date_time, " [Error] Transfer queue exception!!!");
      CountFileFailedAfterError(run);
    }
    file_lines_ = nullptr;
    entry.file = std::move(run.file);
  }
}

void TzeFTPClientThread::ForEachCommittedFile(RuleRun& run, runner::CommittedFiles& files,
                                              const std::function<void(std::size_t)>& step) {
  std::vector<std::size_t> all(files.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  ForEachCommittedFile(run, files, all, step);
}

// A copy of the group takes its name; false when the old copy stays.
bool TzeFTPClientThread::PutDownloadInPlace(RuleRun& run, int sync_error) {
  runner::FileInHand& file = run.file;
  file.awaits_commit = false;
  if (sync_error == 0) return ReplaceDestination(file);
  LogSystemError(sync_error, file.local_file, true);
  StopDownloadsWhenNoRoom(run, sync_error, file.local_file);
  DropPartialFile(file);
  return false;
}

// Each folder that took names of the group is written to disk once, after all of them: the names
// are there before a source deletion relies on them. The files of a folder that could not be synced
// fail, each with its line.
void TzeFTPClientThread::SyncGroupFolders(RuleRun& run, runner::CommittedFiles& files, std::vector<bool>& placed) {
  std::vector<std::size_t> placed_files;
  for (std::size_t i = 0; i < placed.size(); ++i)
    if (placed[i]) placed_files.push_back(i);
  std::map<std::string, int> folder_errors;  // folder: 0 once on disk, else the errno of its failure
  ForEachCommittedFile(run, files, placed_files, [&](std::size_t k) {
    const std::string& path = run.file.local_file;
    const auto [folder, first] = folder_errors.try_emplace(std::filesystem::path(path).parent_path().string(), 0);
    if (first && platform::SyncLocalName(path) != 0) folder->second = errno;
    if (folder->second == 0) return;
    LogSystemError(folder->second, path, true);
    placed[placed_files[k]] = false;
  });
}

// The steps of a download after its transfer, for a file of a committed group once the copy is in
// its place (or not): FinishDownload's, CountFile's and RecordFileOutcome's work.
void TzeFTPClientThread::FinishPlacedDownload(RuleRun& run, bool placed, bool take_remote_time) {
  runner::FileInHand& file = run.file;
  // Not placed (or its name not on disk): the file failed.
  transport->transfer_broken = !placed;
  output_.RefreshExplorer(true);
  if (take_remote_time && placed) {
    GetLocalFileTime(file.local_file, file.local_file_time);
    if (file.remote_time.Value() != 0.0) SetLocalFileTime(file.local_file, file.remote_time);
  }
  CountFile(run);
  RecordFileOutcome(run);
}

// ---------------------------------------------------------------------------------------------
// Uploads
//
// An attempt moves the bytes and says how it ended (UploadAttempt); SettleUploadAttempt is the one
// place that decides what comes of that end, and LeaveServerCopy what the attempts left on the
// server once none follows. The way the copy reaches its destination is chosen in one place
// (ChooseUploadWayFor); an overwrite of a file the server holds is mostly sent under a partial
// file's name beside it, which takes the file's name once complete:
//  - complete: the source went whole, as it was when the attempt began. A source that only grew
//    meanwhile (the same file, longer) went as it began: a consistent copy of its start, and the
//    upload is done, with a line that says so; but once an attempt found the source shrunk or
//    rewritten, a longer source may be its next version being written, and only one found
//    unchanged completes the file;
//  - superseded (it completed, but the source shrank or was rewritten meanwhile, so the copy may
//    mix old and new bytes, or hold only the start): sent again; the copy is no copy of the
//    source and never takes the destination's name; when no attempt completes, the server's file
//    stays as it was before the upload and the file fails with a line that says so;
//  - broken: sent again (an overwriting rule from 0, an appending one after what the server
//    holds); when no attempt completes, the cut copy this run's overwriting attempts left is
//    removed, unless another writer changed it since;
//  - not a continuation (the server's file does not end with the source's bytes there): the
//    server's file stays as it is, and the file fails.

void TzeFTPClientThread::UploadStep(RuleRun& run) {
  runner::FileInHand& file = run.file;
  ServerCopy copy;
  copy.way = ChooseUploadWayFor(run, false);
  if (copy.way == runner::UploadWay::kStaged || copy.way == runner::UploadWay::kSteppedAside)
    copy.staging = runner::RemotePartialFilePath(file.remote_file);
  int32_t attempt = 0;
  bool tried = false;  // an attempt reached the server (its lines name the file)
  while (StartAttempt(run, attempt)) {
    if (transport->transfer_broken) continue;
    tried = true;
    if (attempt > 1 && !PlaceRestoreAttempt(run)) break;
    std::string target = copy.staging.empty() ? file.remote_file : copy.staging;
    if (!copy.staging.empty() && !RecordStagedCopy(copy)) break;
    UploadEnd end = UploadAttempt(run, target, copy);
    if (Refused(end) && !copy.staging.empty() && !abort_requested) {
      // A folder where existing files may be written but no new one made: the file goes over the
      // server's file itself, as an upload without a new name does.
      WriteLog(log_date_time, " The server refused the new file " + copy.staging + "; the file is sent over " +
                                  file.remote_file + " itself.");
      copy.staging.clear();
      if (copy.staging_record) copy.staging_record->Finish();  // nothing was made under that name
      copy.staging_record.reset();
      target = file.remote_file;
      if (!transport->connected) transport->Reconnect();
      if (transport->connected) end = UploadAttempt(run, target, copy);
    }
    if (SettleUploadAttempt(run, end, target, copy)) break;
  }
  if (attempt == 0) transport->transfer_broken = true;
  if (!tried && transport->transfer_broken && !abort_requested)
    WriteLog(log_date_time, " [Error] File " + file.local_file + " not uploaded: no connection to the server.");
  FinishUpload(run, copy);
}

// A restore attempt: an appending upload continues after what the server holds now; any other
// starts again from 0, since what the server holds may be the old file. False (the file failed)
// when the server's file is longer than the source: another writer's bytes, which sending the file
// from 0 would replace.
bool TzeFTPClientThread::PlaceRestoreAttempt(RuleRun& run) {
  runner::FileInHand& file = run.file;
  file.position = 0;
  if (!file.resume) return true;
  const int64_t remote = RemoteFileSizeNow(file.remote_file);
  const int64_t source = LocalSize(file.local_file);
  if (remote > source) {
    WriteLog(log_date_time, " [Error] Server file " + file.remote_file + " is longer than the source now (" +
                                std::to_string(remote) + " of " + std::to_string(source) +
                                " bytes); it cannot be appended to and is kept as it is.");
    transport->transfer_broken = true;
    return false;
  }
  if (remote > 0) file.position = remote;
  return true;
}

// Whether an upload is to replace a file on the server: where the listing showed a file under the
// destination's name, or its path is not the listed one (a dated folder, which may hold it). An
// appending upload continues the server's file itself.
bool TzeFTPClientThread::Overwrites(const RuleRun& run) const {
  const runner::FileInHand& file = run.file;
  if (file.resume || run.dest_file_exists == profiles::deAppend || !file.item) return false;
  return file.item->RemoteExists || file.remote_file != file.item->RemotePath();
}

runner::ServerWrites& TzeFTPClientThread::ServerWritesFor(const std::string& remote_file) {
  return server_writes_.In(profiles::ExtractPathToLastDelimiter(remote_file, "/"));
}

runner::UploadWay TzeFTPClientThread::ChooseUploadWayFor(const RuleRun& run, bool replacement_refused) {
  const runner::FileInHand& file = run.file;
  const std::string folder = profiles::ExtractPathToLastDelimiter(file.remote_file, "/");
  const runner::ServerWrites& seen = server_writes_.In(folder);
  const bool overwrites = Overwrites(run);
  const runner::UploadWay way =
      runner::ChooseUploadWay(overwrites, seen, replacement_refused, run.rule && run.rule->use_temp_destination_file);
  // Told once a folder: the ways the server's own answers chose there.
  const bool renames_refused = seen.rename_over == runner::ServerAnswer::kRefused;
  if (way == runner::UploadWay::kSteppedAside && server_writes_.FirstTold(folder, way)) {
    WriteLog(log_date_time, " The server renames only onto free names in " + folder +
                                " and takes a file sent over another there: an upload over a file steps the old "
                                "file aside for the complete new copy.");
  } else if (way == runner::UploadWay::kDirect && overwrites && renames_refused &&
             server_writes_.FirstTold(folder, way)) {
    WriteLog(log_date_time, " The server renames only onto free names in " + folder +
                                ": an upload over a file there is sent over the file itself, and the server's "
                                "answer to that decides whether it is replaced.");
  }
  return way;
}

// The transfer of one attempt to `target` (the destination, or its staging name), and how it
// ended. The source as the attempt begins to read it is kept in file.sent_source; an attempt
// that finds it shrunk, replaced or rewritten marks `copy`.
TzeFTPClientThread::UploadEnd TzeFTPClientThread::UploadAttempt(RuleRun& run, const std::string& target,
                                                                ServerCopy& copy) {
  const int32_t ts = log_date_time;
  runner::FileInHand& file = run.file;
  file.sent_source = runner::LocalIdentityOf(file.local_file);
  ReportRunState(profiles::tsUploading);
  if (!profile->detailed_log) WriteLog(ts, " Uploading file " + file.local_file + " to " + target);
  const bool resume = file.position > 0;
  int32_t result = -1;
  transport->upload_end = -1;
  try {
    if (profile->cwd_before_stor) {
      const std::string folder = profiles::ExtractPathToLastDelimiter(target, "/");
      if (transport->ChangeDirectory(folder) != 1) {
        // Never upload the bare name into whatever folder happens to be current.
        WriteLog(ts, " [Error] Unable to change directory to " + folder);
        return UploadEnd::FolderNotEntered;
      }
      result = transport->UploadFile(file.local_file, TextAfterLastDelimiter(target, "/"), resume, file.position);
    } else {
      result = transport->UploadFile(file.local_file, target, resume, file.position);
    }
  } catch (...) {
    result = -1;
  }
  if (transport->went_as_binary) file.binary = true;  // not 8-bit text: the server has its bytes
  if (result == TBaseTransport::kNotAContinuation) return UploadEnd::NotAContinuation;
  if (result != 0) {
    if (transport->upload_end >= 0) return UploadEnd::Cut;
    return result >= 550 ? UploadEnd::Refused : UploadEnd::NotOpened;
  }
  const runner::LocalIdentity now = runner::LocalIdentityOf(file.local_file);
  // A source that ended early while it was read was cut short or rewritten, whatever its size and
  // time say now.
  if (now == file.sent_source && !transport->upload_source_shrank) return UploadEnd::Complete;
  // The transport sends the file's bytes up to its size at the start, so a file that only grew
  // went as it began: the bytes that went are still there, unchanged. One cut short, or rewritten
  // meanwhile (longer or not), may have gone torn. After an attempt that found the source
  // rewritten, a longer file may be its next version half written: not taken as grown.
  const bool grew = !copy.source_rewritten && now.SameFileAs(file.sent_source) && now.size > file.sent_source.size &&
                    !transport->upload_source_shrank && transport->upload_sent.StillIn(file.local_file);
  if (grew) return UploadEnd::Grew;
  copy.source_rewritten = true;
  return UploadEnd::Superseded;
}

// The server refused to open the file for writing (FTP's transport ends its session on it, so the
// reply code tells a refusal from a failure).
bool TzeFTPClientThread::Refused(UploadEnd end) {
  return end == UploadEnd::Refused || (end == UploadEnd::NotOpened && transport->GetLastReplyCode() >= 550);
}

// What an attempt's end comes to; true when the file is done with, false when another attempt
// follows. `copy` keeps what the attempts left on the server; transfer_broken says whether the
// file failed.
bool TzeFTPClientThread::SettleUploadAttempt(RuleRun& run, UploadEnd end, const std::string& target, ServerCopy& copy) {
  const int32_t ts = log_date_time;
  runner::FileInHand& file = run.file;
  transport->transfer_broken = true;
  if (target == copy.stray && transport->upload_end >= 0) copy.stray.clear();  // written over, or continued
  switch (end) {
    case UploadEnd::Complete:
    case UploadEnd::Grew:
      if (!copy.staging.empty() && !PutStagedCopyInPlace(run, copy)) return true;
      if (!profile->detailed_log) WriteLog(ts, " Upload complete.");
      if (end == UploadEnd::Grew)
        WriteLog(ts, " Local file " + file.local_file +
                         " grew during the upload; the server's copy is the file as it was when the upload began.");
      transport->transfer_broken = false;
      return true;
    case UploadEnd::Superseded:
      WriteLog(ts, " [Error] Local file " + file.local_file +
                       " changed during the upload; the server's copy may not be the file as it is now.");
      // No copy of one version of the source: it never takes the destination's name, and goes
      // unless a later attempt writes over it (an appending rule keeps what arrived).
      copy.stray = target;
      copy.stray_end = transport->upload_end;
      copy.stray_whole = false;
      return false;  // sent again
    case UploadEnd::Cut:
      copy.stray = target;
      copy.stray_end = transport->upload_end;
      copy.stray_whole = false;
      break;
    case UploadEnd::NotAContinuation:
      if (transport->continuation_refusal.empty()) {
        WriteLog(ts, " [Error] Server file " + file.remote_file +
                         " cannot be continued: its last bytes are not those of " + file.local_file +
                         " at the same place (it was replaced or changed); it is kept as it is.");
      } else {
        WriteLog(ts, " [Error] Server file " + file.remote_file +
                         " cannot be continued: the server would not send back its last bytes, to show that they are "
                         "those of " +
                         file.local_file + " at the same place (" + transport->continuation_refusal +
                         "); it is kept as it is.");
      }
      return true;
    case UploadEnd::FolderNotEntered: return false;  // its line is written
    case UploadEnd::Refused:
    case UploadEnd::NotOpened: break;
  }
  if (!abort_requested) WriteLog(ts, " [Error] File transfer broken.");
  const bool refused = Refused(end);
  if (refused && target == file.remote_file && Overwrites(run))
    ServerWritesFor(target).store_over = runner::ServerAnswer::kRefused;
  if (refused && !abort_requested && ChooseUploadWayFor(run, true) == runner::UploadWay::kTemporaryName) {
    // The destination was refused: the next attempt uploads under a new name, from 0.
    file.remote_file = TemporaryDestinationName(file.remote_file, false);
    run.queue.SetRemotePath(*file.item, file.remote_file);
    WriteLog(ts, " Destination file is locked! Try to upload file as " + file.remote_file);
    file.position = 0;
    file.resume = false;
    copy.staging.clear();  // a new name: nothing there to keep
  }
  return false;
}

// A staged copy that completed takes the destination's name, replacing the file there in one step
// (or, where the server renames only onto free names but took a file sent over another in this
// folder, in the steps of ReplaceStepAside). A rename refused over the file is no answer to
// whether it may be replaced: the file is then sent over it, as the user asked, and the server's
// answer to that decides (SendOverDestination). False (the file failed) when the copy takes no
// name: it is then a stray, and the destination keeps its file. A rename over a file needs only
// the right to write its folder: for a rule that answers a refused destination with a temporary
// name, or asks for the check, the server is asked first whether this user may write the file
// itself; where it refuses (a read-only or locked file), the file stays and the staged copy takes
// a temporary name instead, or, with temporary names off, the file fails.
bool TzeFTPClientThread::PutStagedCopyInPlace(RuleRun& run, ServerCopy& copy) {
  runner::FileInHand& file = run.file;
  copy.staged_end = transport->upload_end;
  // A rule that keeps a backup moved the file away first: nothing stands under the name to ask
  // about, and FTP's check (APPE) would make an empty file there.
  const bool moved_away = run.dest_file_exists == profiles::deBackup;
  const bool check = run.rule && (run.rule->use_temp_destination_file || run.rule->check_destination_writable);
  if (check && !moved_away && WriteCheckRefuses(file.remote_file, copy)) {
    if (run.rule->use_temp_destination_file) return PutStagedCopyUnderTemporaryName(run, copy);
    WriteLog(log_date_time,
             " [Error] The server would not let " + file.remote_file + " be written over; it is kept as it is.");
    // The run's failure names the refusal, not whatever last went wrong in the session.
    transport->last_failure = {TransportFailureKind::kPermission, file.remote_file};
    LeaveStagedCopyOut(copy);
    return false;
  }
  runner::ServerWrites& seen = ServerWritesFor(file.remote_file);
  if (copy.way == runner::UploadWay::kStaged) {
    if (transport->ReplaceFile(copy.staging, file.remote_file) == 0) {
      seen.rename_over = runner::ServerAnswer::kAccepted;
      if (copy.staging_record) copy.staging_record->Finish();
      return true;
    }
    if (transport->connected) {
      seen.rename_over = runner::ServerAnswer::kRefused;
      copy.way = ChooseUploadWayFor(run, false);
    }
  }
  if (copy.way == runner::UploadWay::kSteppedAside && ReplaceStepAside(file, copy)) {
    if (copy.staging_record) copy.staging_record->Finish();
    return true;
  }
  if (copy.way == runner::UploadWay::kDirect && transport->connected) return SendOverDestination(run, copy);
  WriteLog(log_date_time, " [Error] The server would not rename " + copy.staging + " over " + file.remote_file +
                              ": the new copy cannot take its place.");
  LeaveStagedCopyOut(copy);
  return false;
}

// The write check's answer for the destination. A refusal proves something only where the server
// makes the check at all: asked once a session of the staged copy, a file this user has just
// written, a refusal there says the server refuses the check itself (a command denied, as vsftpd's
// cmds_denied does), and a check the server refuses or does not know proves nothing: the copy
// goes to its destination as the rule says.
bool TzeFTPClientThread::WriteCheckRefuses(const std::string& destination, const ServerCopy& copy) {
  const TBaseTransport::WriteAnswer answer = transport->MayWriteFile(destination);
  if (answer != TBaseTransport::WriteAnswer::kRefused) {
    if (answer == TBaseTransport::WriteAnswer::kUnknown && transport->connected &&
        server_writes_.write_check == runner::ServerAnswer::kUnknown) {
      server_writes_.write_check = runner::ServerAnswer::kRefused;
      WriteLog(log_date_time,
               " The server gives no answer to the check whether a file may be written; files go to "
               "their destination as the rule says.");
    }
    return false;
  }
  if (server_writes_.write_check == runner::ServerAnswer::kUnknown) {
    const TBaseTransport::WriteAnswer own = transport->MayWriteFile(copy.staging);
    if (own == TBaseTransport::WriteAnswer::kWritable) {
      server_writes_.write_check = runner::ServerAnswer::kAccepted;
    } else if (transport->connected) {
      server_writes_.write_check = runner::ServerAnswer::kRefused;
      WriteLog(log_date_time, " The server refuses the check whether a file may be written even for the new copy " +
                                  copy.staging +
                                  "; it proves nothing, and files go to their destination as the rule "
                                  "says.");
    }
  }
  return server_writes_.write_check == runner::ServerAnswer::kAccepted;
}

// Where the server renames only onto free names and has not yet shown in this folder that it
// takes a file sent over another: the file is sent over the destination itself, the write the
// user asked for. Taken whole, the staged copy goes; refused, the destination stays as it is and
// the staged copy takes a temporary name where the rule asks for one; broken off after the server
// took it, the whole staged copy steps in for the cut one.
bool TzeFTPClientThread::SendOverDestination(RuleRun& run, ServerCopy& copy) {
  runner::FileInHand& file = run.file;
  runner::ServerWrites& seen = ServerWritesFor(file.remote_file);
  file.position = 0;
  const UploadEnd end = UploadAttempt(run, file.remote_file, copy);
  if (end == UploadEnd::Complete || end == UploadEnd::Grew) {
    seen.store_over = runner::ServerAnswer::kAccepted;
    if (transport->DeleteFile(copy.staging)) {
      if (copy.staging_record) copy.staging_record->Finish();
    } else {
      WriteLog(log_date_time, " [Error] The new copy beside the file could not be removed: " + copy.staging);
    }
    return true;
  }
  if (Refused(end)) {
    seen.store_over = runner::ServerAnswer::kRefused;
    if (!transport->connected && !abort_requested && !Terminated()) transport->Reconnect();
    if (ChooseUploadWayFor(run, true) == runner::UploadWay::kTemporaryName && transport->connected)
      return PutStagedCopyUnderTemporaryName(run, copy);
    WriteLog(log_date_time,
             " [Error] The server would not let " + file.remote_file + " be written over; it is kept as it is.");
    LeaveStagedCopyOut(copy);
    return false;
  }
  if (transport->upload_end >= 0) seen.store_over = runner::ServerAnswer::kAccepted;
  if (!transport->connected && !abort_requested && !Terminated()) transport->Reconnect();
  if (seen.store_over == runner::ServerAnswer::kAccepted && transport->connected && ReplaceStepAside(file, copy)) {
    if (copy.staging_record) copy.staging_record->Finish();
    return true;
  }
  WriteLog(log_date_time, " [Error] File " + file.remote_file + " could not be written over.");
  LeaveStagedCopyOut(copy);
  return false;
}

// The destination is not to be replaced: the complete staged copy takes a temporary name beside
// it, as an upload refused there goes under one. False (the file failed) when the server refuses
// that rename.
bool TzeFTPClientThread::PutStagedCopyUnderTemporaryName(RuleRun& run, ServerCopy& copy) {
  runner::FileInHand& file = run.file;
  const std::string temporary = TemporaryDestinationName(file.remote_file, false);
  if (transport->Rename(copy.staging, temporary) != 0) {
    WriteLog(log_date_time, " [Error] Destination file " + file.remote_file + " is locked, and the server would not " +
                                "rename " + copy.staging + " to " + temporary + ".");
    LeaveStagedCopyOut(copy);
    return false;
  }
  WriteLog(log_date_time, " Destination file is locked! Try to upload file as " + temporary);
  file.remote_file = temporary;
  run.queue.SetRemotePath(*file.item, file.remote_file);
  if (copy.staging_record) copy.staging_record->Finish();
  return true;
}

// A complete staged copy that took no name: a stray, removed with what the attempts left.
void TzeFTPClientThread::LeaveStagedCopyOut(ServerCopy& copy) {
  copy.stray = copy.staging;
  copy.stray_end = copy.staged_end;
  copy.stray_whole = true;
}

// The staged copy's record is written before an attempt writes there: a run killed meanwhile
// leaves a copy that the next listing of its folder knows as this engine's. False (the file
// failed) when it cannot be written.
bool TzeFTPClientThread::RecordStagedCopy(ServerCopy& copy) {
  if (copy.staging_record && copy.staging_record->held()) return true;
  auto record = std::make_shared<runner::OwnFileRecord>();
  if (!record->Write(OwnFilesFolder(), ServerPlace(), copy.staging)) {
    LogSystemError(errno, OwnFilesFolder(), true);
    transport->transfer_broken = true;
    return false;
  }
  copy.staging_record = record;
  return true;
}

// Where the server renames only onto free names but took a file sent over another in this folder:
// the server's file steps aside under a backup name of its own, the staged copy takes its name,
// and the file set aside goes. Should the staged copy not take the name, the file set aside comes
// back. The step aside is recorded first, as the lock probe's rename is: a run that ends between
// the steps leaves a record by which the next run puts the file back where its name is free, or
// removes it where the new copy stands (PutBackProbedFiles), and no rule lists it meanwhile.
// False when the server's file could not step aside, or is back in its place.
bool TzeFTPClientThread::ReplaceStepAside(const runner::FileInHand& file, const ServerCopy& copy) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "-%06x", static_cast<unsigned>(platform::RandomUint64() & 0xffffffU));
  const std::string aside =
      runner::NameWithSuffix(file.remote_file, "." + FileStamp() + tag + kStepAsideEnd, runner::kRemoteNameLimit);
  runner::OwnFileRecord record;
  if (!record.Write(OwnFilesFolder(), ServerPlace(), aside, file.remote_file)) {
    LogSystemError(errno, OwnFilesFolder(), true);
    return false;
  }
  if (transport->Rename(file.remote_file, aside) != 0) {
    record.Finish();
    return false;
  }
  WriteLog(log_date_time, " The server's file " + file.remote_file + " steps aside as " + aside + " for the new copy.");
  if (transport->Rename(copy.staging, file.remote_file) != 0) {
    if (transport->Rename(aside, file.remote_file) == 0) {
      record.Finish();
      WriteLog(log_date_time, " The server's file is back under its name " + file.remote_file + ".");
    } else {
      // The record stays: the next run puts it back.
      WriteLog(log_date_time, " [Error] The server's file " + file.remote_file + " is kept as " + aside);
    }
    return false;
  }
  if (transport->DeleteFile(aside))
    record.Finish();
  else
    WriteLog(log_date_time, " [Error] The server's file before the upload could not be removed: " + aside);
  return true;
}

bool TzeFTPClientThread::IsStepAsideName(const std::string& path) { return path.ends_with(kStepAsideEnd); }

// Once no further attempt comes: the server's time and permissions for a copy that completed,
// what the attempts left on the server for one that did not, and the counting.
void TzeFTPClientThread::FinishUpload(RuleRun& run, const ServerCopy& copy) {
  runner::FileInHand& file = run.file;
  output_.RefreshExplorer(false);
  if (transport->GetLastReplyCode() > 399) transport->transfer_broken = true;
  const bool ok = !abort_requested && !transport->transfer_broken;
  if (!ok) {
    transport->transfer_broken = true;
    LeaveServerCopy(file, copy, run.dest_file_exists == profiles::deAppend);
  }
  // A source that changed since its upload began is not the file the server holds.
  const bool source_as_sent = runner::LocalIdentityOf(file.local_file) == file.sent_source;
  if (use_mdtm && run.compare_by_time && ok && source_as_sent) {
    // The local source takes the time the server gave the new copy, and only that time.
    GetLocalFileTime(file.local_file, file.local_file_time);
    platform::DateTime server_time = file.remote_time;
    if (ReadMdtmTime(file.remote_file, server_time)) {
      file.remote_time = server_time;
      if (!abort_requested) SetLocalFileTime(file.local_file, file.remote_time);
    }
  }
  if (run.chmod && ok) transport->ChangeMode(file.remote_file, run.chmod_value);
  if (ok) run.queue.SetUploadedSource(*file.item, file.sent_source);
  CountFile(run);
}

// What the attempts of an upload that did not complete leave on the server. A copy whose transfer
// completed stays (the last complete one, when every attempt found the source changed). A cut copy
// goes: a reader there would take it for the file, and a synchronisation would take its fresh time
// for a newer copy and fetch it over the whole local file; so does a staged copy that could not
// take its place. Only a copy this run wrote goes (an upload that began overwriting the file, from
// 0), and only while the server's file is no longer than what this run sent: a file that grew
// since is another writer's. An appending rule keeps what arrived at the destination, to continue
// it next time.
void TzeFTPClientThread::LeaveServerCopy(const runner::FileInHand& file, const ServerCopy& copy, bool appending) {
  if (copy.source_rewritten && !abort_requested) {
    WriteLog(log_date_time,
             " [Error] Local file " + file.local_file + " changed while it was uploaded; " +
                 (copy.staging.empty() ? std::string("the server holds no complete copy of it.")
                                       : "the server's file " + file.remote_file + " stays as it was before."));
  }
  if (copy.stray.empty() || (appending && copy.stray == file.remote_file)) return;
  if (!transport->connected && !abort_requested && !Terminated()) transport->Reconnect();
  if (!transport->connected) return;
  const int64_t now = RemoteFileSizeNow(copy.stray);
  if (now >= 0 && now <= copy.stray_end) {
    WriteLog(log_date_time, (copy.stray_whole ? " Removing the new copy that could not take its place: "
                                              : " Removing the incomplete copy on the server: ") +
                                copy.stray);
    if (transport->DeleteFile(copy.stray) && copy.stray == copy.staging && copy.staging_record)
      copy.staging_record->Finish();
  } else if (now > copy.stray_end) {
    WriteLog(log_date_time, " The server's copy changed since the upload broke; it is left as it is: " + copy.stray);
  } else {
    // Not told: another client's file may stand under the name now.
    const std::string line =
        " The server does not show the size of its copy since the upload broke; it is left as it is: ";
    WriteLog(log_date_time, line + copy.stray);
  }
}
