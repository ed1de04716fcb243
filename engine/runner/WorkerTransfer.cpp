// Moving one queued file: the destination's preparation (source-date variables, transfer type,
// backup, resume position) and the download or upload with restore attempts, then the file's
// time stamp, permissions and counting.
//
// What keeps users' files safe here:
//  - a download goes to a partial file beside the destination, which restore attempts continue
//    and which replaces the destination only when complete; only an appending download whose
//    destination holds fewer bytes than the server's file continues the destination itself;
//  - a restore attempt continues only bytes that this run wrote: an overwriting upload starts
//    again from 0, an appending one from the size the server reports; text (ASCII) transfers
//    are never continued, and every attempt uses the transfer type chosen for the file;
//  - a backup is made under a name that does not exist yet, and a destination that could not
//    be backed up is not overwritten;
//  - an upload that never completes leaves no cut copy on the server, and removes only a copy
//    that this run's own STOR wrote and that nobody changed since.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <ctime>
#include <filesystem>

#include "engine/profiles/DateVariables.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/FileLockProbe.h"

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
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Writes the file's data to disk before it replaces the destination.
bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Creates a new, empty file beside `path` under a name no other file has: path + "." + random
// hex + ".part". The usual permissions apply (0666 less the umask), as for any new file.
bool CreatePartialFile(const std::string& path, std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  for (int tries = 0; tries < 100; ++tries) {
    name = runner::PartialFilePath(path, random());
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

int32_t Percent(int64_t part, int64_t whole) {
  if (whole > 0) return static_cast<int32_t>(static_cast<double>(part) / static_cast<double>(whole) * 100.0);
  return static_cast<int32_t>(static_cast<double>(part) * 0.01 * 100.0);
}

}  // namespace

namespace runner {

namespace {
constexpr std::size_t kPartialTagDigits = 12;
constexpr std::string_view kPartialExtension = ".part";
}  // namespace

std::string PartialFilePath(const std::string& destination, uint64_t tag) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%012llx", static_cast<unsigned long long>(tag & 0xffffffffffffULL));
  return destination + suffix + std::string(kPartialExtension);
}

bool IsPartialFileName(const std::string& name) {
  const std::size_t tail = 1 + kPartialTagDigits + kPartialExtension.size();
  if (name.size() <= tail || !name.ends_with(kPartialExtension)) return false;
  const std::size_t dot = name.size() - tail;
  if (name[dot] != '.') return false;
  for (std::size_t i = dot + 1; i < dot + 1 + kPartialTagDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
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
  const std::string base = path + "." + FileStamp();
  const std::string extension = ExtensionOfName(path);
  std::string name = base + extension;
  for (int n = 1; local && runner::LocalPresence(name) != runner::Presence::Absent && n < 1000; ++n)
    name = base + "-" + std::to_string(n) + extension;
  return name;
}

void TzeFTPClientThread::CountFile() {
  runner::FileInHand& file = file_in_hand;
  if (file.counted || abort_requested) return;
  file.counted = true;
  ++files_processed;
  if (transport->transfer_broken) {
    ++files_failed;
    return;
  }
  ++files_succeeded;
  file.counted_success = true;
  files_transferred = true;
  file.item->Transferred = true;
  // The entry names the file where it now is (a date-named folder, a temporary name), so that the
  // checks after the queue look at the copy that was made.
  file.item->LocalPath = local_file;
  file.item->RemotePath = remote_file;
}

void TzeFTPClientThread::CountFileFailedAfterError() {
  runner::FileInHand& file = file_in_hand;
  transport->transfer_broken = true;  // %result% says "Failed!", and the counters agree
  if (file.item) file.item->Transferred = false;
  if (abort_requested) return;
  if (!file.counted) {
    file.counted = true;
    ++files_processed;
    ++files_failed;
  } else if (file.counted_success) {
    // Counted once: the success it was first counted as becomes a failure.
    file.counted_success = false;
    --files_succeeded;
    ++files_failed;
  }
}

void TzeFTPClientThread::FailFile() {
  transport->transfer_broken = true;
  CountFile();
}

// ---------------------------------------------------------------------------------------------
// Destination preparation

bool TzeFTPClientThread::MakeLocalBackup(const std::string& path, const std::string& stamp) {
  // A hard link keeps the old copy under the backup name while the destination stays in place
  // until the new copy replaces it; link() never replaces an existing name.
  const std::string base = path + "." + stamp;
  for (int n = 0; n < 1000; ++n) {
    const std::string name = n == 0 ? base + ".bak" : base + "-" + std::to_string(n) + ".bak";
    NoteOwnLocalChange(name);
    if (::link(path.c_str(), name.c_str()) == 0) {
      if (profile->detailed_log) WriteLog(log_date_time, " File successfully backed up as " + name);
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV) {
      // File systems without hard links: a copy, which also refuses an existing name.
      std::error_code ec;
      if (std::filesystem::copy_file(path, name, std::filesystem::copy_options::none, ec)) {
        if (profile->detailed_log) WriteLog(log_date_time, " File successfully backed up as " + name);
        return true;
      }
      if (ec == std::errc::file_exists) continue;
      LogSystemError(ec.value(), path, true);
      return false;
    }
    LogSystemError(errno, path, true);
    return false;
  }
  LogSystemError(EEXIST, path, true);
  return false;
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
  std::string name = path + "." + stamp + ".bak";
  for (int n = 1; entries->count(TextAfterLastDelimiter(name, "/")) && n < 1000; ++n)
    name = path + "." + stamp + "-" + std::to_string(n) + ".bak";
  if (transport->Rename(path, name) == 0) {
    if (profile->detailed_log) WriteLog(ts, " File successfully backed up as " + name);
    return true;
  }
  WriteLog(ts, " [Error] Unable to backup file " + path);
  // Nothing to keep when the file is not there; a file that is there is not overwritten.
  return !exists;
}

bool TzeFTPClientThread::PrepareDestination(const RuleWorkingValues& values) {
  const int32_t ts = log_date_time;
  const bool detailed = profile->detailed_log;
  runner::FileInHand& file = file_in_hand;
  tTransferQueueItem& item = *file.item;
  const bool download = item.TransferMode == 0;
  std::string& destination = download ? local_file : remote_file;

  // 1. Source-date variables in the destination path; the folder they name is made.
  if (profiles::HasSourceDateVariables(destination)) {
    if (detailed) WriteLog(ts, " Replacing source date variables in destination path...");
    if (download) {
      source_file_time = remote_time;
      GetRemoteFileTime(remote_file, source_file_time);
    } else {
      source_file_time = platform::DateTime();
      GetLocalFileTime(local_file, source_file_time);
    }
    const std::string folder_before = profiles::ExtractPathToLastDelimiter(destination, "/");
    destination = profiles::ExpandSourceDateVariables(destination, source_file_time);
    const std::string folder = profiles::ExtractPathToLastDelimiter(destination, "/");
    if (folder != folder_before && !folder.empty()) {
      if (download) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
          LogSystemError(ec.value(), folder, true);
          FailFile();
          return false;
        }
      } else {
        transport->ForceDirectories(values.rule ? values.rule->initial_server_files : std::string(), remote_file);
      }
    }
  }

  // 2. Transfer type, kept for every attempt of this file.
  if (profile->transfer_type == 1)
    file.binary = true;
  else if (profile->transfer_type == 2)
    file.binary = false;
  else
    file.binary = !IsTextExtension(ExtensionOfName(download ? remote_file : local_file));
  transport->SetTransferType(file.binary);

  // 3.
  if (skip_file) return false;
  // 4.
  SendProgress(0);

  // 5. Backup.
  if (values.dest_exists_action == profiles::deBackup) {
    if (download) {
      if (runner::LocalPresence(local_file) == runner::Presence::Present) {
        const std::string stamp = FileStamp();
        if (detailed) WriteLog(ts, " Attempt to backup file " + local_file);
        if (!MakeLocalBackup(local_file, stamp)) {
          FailFile();
          return false;
        }
      }
    } else {
      const std::string stamp = FileStamp();
      if (detailed) WriteLog(ts, " Attempt to backup file " + remote_file);
      if (!MakeRemoteBackup(remote_file, stamp)) {
        FailFile();
        return false;
      }
    }
  }

  // 6. Appending. A destination that already holds as many bytes as the source or more has
  // nothing to take: it is the user's file and stays exactly as it is (the file is not counted).
  // Otherwise a binary transfer continues after the destination's bytes when they are a
  // possible beginning of the file; text transfers are never continued.
  file.position = 0;
  file.resume = false;
  if (values.dest_exists_action == profiles::deAppend) {
    const int64_t size = transport->transfer_size;
    const int64_t existing = download ? LocalSize(local_file) : RemoteFileSizeNow(remote_file);  // -1: none
    if (existing >= 0 && existing >= size) {
      WriteLog(ts, std::string(download ? " Local file " : " Server file ") + (download ? local_file : remote_file) +
                       " is as long as the source or longer (" + std::to_string(existing) + " of " +
                       std::to_string(size) + " bytes); nothing to append, it is kept as it is.");
      return false;
    }
    if (file.binary && transport->IsResumeSupported()) {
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
    }
  }

  output_.TransferStarting(download ? remote_file : local_file, download ? local_file : remote_file);

  // 7. Bandwidth: the limit the log announces is the one the transfer keeps to.
  const int32_t limit = download ? profile->down_band_limit : profile->uplo_band_limit;
  if (limit != 0 && detailed) WriteLog(ts, " Bandwidth limited up to " + std::to_string(limit) + " Kb per second");
  transport->rate_limit = limit > 0 ? int64_t(limit) * 1024 : 0;
  transport->rate_wait_cancelled = [this] { return abort_requested.load() || Terminated(); };
  return true;
}

int64_t TzeFTPClientThread::RemoteFileSizeNow(const std::string& remote_path) {
  const auto entries = RemoteFolderEntries(profiles::ExtractPathToLastDelimiter(remote_path, "/"));
  if (!entries) return -1;
  const auto it = entries->find(TextAfterLastDelimiter(remote_path, "/"));
  return it == entries->end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------------------------
// The attempts

bool TzeFTPClientThread::StartAttempt(int32_t& attempt) {
  if (abort_requested) {
    if (server_status == profiles::tsPaused) WriteLog(log_date_time, " Pausing transfer...");
    return false;
  }
  if (attempt > retry_count) return false;
  ++attempt;
  transport->restore_attempts = attempt;
  if (attempt >= 2) {
    WriteLog(log_date_time, " Attempt " + std::to_string(attempt - 1) + " of " + std::to_string(retry_count) +
                                " to restore file transfer within " + std::to_string(retry_delay) + " seconds.");
    if (!Pause(3000)) return false;
    if (!transport->connected) transport->Reconnect();
    if (transport->connected) transport->SetTransferType(file_in_hand.binary);
  }
  transport->transfer_broken = false;
  if (!transport->connected) transport->transfer_broken = true;
  return true;
}

void TzeFTPClientThread::DownloadStep(const RuleWorkingValues& values) {
  const int32_t ts = log_date_time;
  const bool detailed = profile->detailed_log;
  runner::FileInHand& file = file_in_hand;
  tTransferQueueItem& item = *file.item;
  const bool use_temp_name = values.rule && values.rule->use_temp_destination_file;

  // The partial file: a new, unique name beside the destination, so that its bytes are only
  // ever this run's.
  if (!file.resume) {
    std::string name;
    if (!CreatePartialFile(local_file, name)) {
      LogSystemError(errno, local_file, true);
      FailFile();
      return;
    }
    file.partial_path = name;
  }

  int32_t attempt = 0;
  while (StartAttempt(attempt)) {
    // The destination is written, renamed over and stamped by this run (also under a temporary name).
    NoteOwnLocalChange(local_file);
    if (!transport->transfer_broken) {
      // A destination that another program holds locked is not replaced.
      if (runner::LocalPresence(local_file) == runner::Presence::Present && LocalFileIsLocked(local_file)) {
        transport->transfer_broken = true;
        LogSystemError(EAGAIN, local_file, true);
        if (use_temp_name) {
          local_file = TemporaryDestinationName(local_file, true);
          item.LocalPath = local_file;
          WriteLog(ts, " Destination file is locked! Try to download file as " + local_file);
        }
      }
      ReportRunState(profiles::tsDownloading);
    }
    if (transport->transfer_broken) continue;

    if (!detailed) WriteLog(ts, " Downloading file " + remote_file + " to " + local_file);
    const bool partial = !file.partial_path.empty();
    const std::string target = partial ? file.partial_path : local_file;
    bool resume = false;
    if (!partial)
      resume = true;  // the destination holds the file's first bytes
    else
      resume = attempt > 1 && file.binary && transport->IsResumeSupported() && LocalSize(target) > 0;
    int32_t result = -1;
    try {
      result = transport->DownloadFile(remote_file, target, resume);
    } catch (...) {
      result = -1;
    }
    if (result == 0 && file.binary && LocalSize(target) < transport->transfer_size) {
      // Fewer bytes than the listing showed: the copy is cut short (the server's end of the
      // connection may report success for bytes that never arrived). Continued like a break.
      WriteLog(ts, " [Error] File transfer broken. Received " + std::to_string(LocalSize(target)) + " of " +
                       std::to_string(transport->transfer_size.load()) + " bytes.");
      transport->transfer_broken = true;
      continue;
    }
    if (result == 0) {
      if (!detailed) WriteLog(ts, " Download complete.");
      if (partial) {
        // The complete copy replaces the destination in one step.
        if (!SyncFile(target) || ::rename(target.c_str(), local_file.c_str()) != 0) {
          LogSystemError(errno, local_file, true);
          transport->transfer_broken = true;
          continue;
        }
        file.partial_path.clear();
      }
      transport->transfer_broken = false;
      break;
    }
    transport->transfer_broken = true;
    if (result == 550) {
      // The source is gone: no retry, and the file counts as failed.
      WriteLog(ts, " [Error] File not found!");
      rule_source_missing_ = true;
      break;
    }
    if (!abort_requested) WriteLog(ts, " [Error] File transfer broken.");
  }
  if (attempt == 0) transport->transfer_broken = true;
  if (!file.partial_path.empty()) {
    ::unlink(file.partial_path.c_str());
    file.partial_path.clear();
  }

  // Finishing. The explorer shows the new file, or takes it back for editing.
  if (edit_mode) {
    profiles::CustomRuleInfo info;
    info.remote_file_name = remote_file;
    info.local_file_name = local_file;
    output_.EditRemoteFile(info);
  } else {
    output_.RefreshExplorer(true);
  }
  // The local copy takes the remote time.
  if (compare_by_time && !abort_requested && !transport->transfer_broken) {
    GetLocalFileTime(local_file, local_file_time);
    GetRemoteFileTime(remote_file, remote_time);
    // A time of 0 means no time is known: the file keeps its own.
    if (!abort_requested && remote_time.Value() != 0.0) SetLocalFileTime(local_file, remote_time);
  }
  CountFile();
}

void TzeFTPClientThread::UploadStep(const RuleWorkingValues& values) {
  const int32_t ts = log_date_time;
  const bool detailed = profile->detailed_log;
  runner::FileInHand& file = file_in_hand;
  tTransferQueueItem& item = *file.item;
  const bool use_temp_name = values.rule && values.rule->use_temp_destination_file;
  // Where this run's attempts left the server's file: -1 while none opened it for writing.
  int64_t left_end = -1;

  int32_t attempt = 0;
  while (StartAttempt(attempt)) {
    if (transport->transfer_broken) continue;
    if (attempt > 1) {
      // A restore attempt: an appending upload continues from what the server holds now; any
      // other starts again from 0, since what the server holds may be the old file.
      file.position = 0;
      if (file.resume) {
        const int64_t remote = RemoteFileSizeNow(remote_file);
        if (remote > 0 && remote <= transport->transfer_size) file.position = remote;
      }
    }
    ReportRunState(profiles::tsUploading);
    if (!detailed) WriteLog(ts, " Uploading file " + local_file + " to " + remote_file);
    const bool resume = file.position > 0;
    int32_t result = -1;
    transport->upload_end = -1;
    try {
      if (profile->cwd_before_stor) {
        const std::string folder = profiles::ExtractPathToLastDelimiter(remote_file, "/");
        if (transport->ChangeDirectory(folder) != 1) {
          // Never upload the bare name into whatever folder happens to be current.
          WriteLog(ts, " [Error] Unable to change directory to " + folder);
          transport->transfer_broken = true;
          continue;
        }
        result = transport->UploadFile(local_file, TextAfterLastDelimiter(remote_file, "/"), resume, file.position);
      } else {
        result = transport->UploadFile(local_file, remote_file, resume, file.position);
      }
    } catch (...) {
      result = -1;
    }
    if (transport->upload_end >= 0) left_end = transport->upload_end;
    if (result == 0) {
      if (!detailed) WriteLog(ts, " Upload complete.");
      transport->transfer_broken = false;
      break;
    }
    if (!abort_requested) WriteLog(ts, " [Error] File transfer broken.");
    if (use_temp_name && !abort_requested && result >= 550) {
      remote_file = TemporaryDestinationName(remote_file, false);
      item.RemotePath = remote_file;
      WriteLog(ts, " Destination file is locked! Try to upload file as " + remote_file);
      file.position = 0;
      file.resume = false;
      left_end = -1;
    }
    transport->transfer_broken = true;
  }
  if (attempt == 0) transport->transfer_broken = true;

  // Finishing.
  output_.RefreshExplorer(false);
  if (transport->GetLastReplyCode() > 399) transport->transfer_broken = true;
  const bool ok = !abort_requested && !transport->transfer_broken;
  if (!ok && left_end >= 0 && values.dest_exists_action != profiles::deAppend) {
    // A cut copy is removed: a reader there would take it for the file, and a synchronisation
    // would take its fresh time for a newer copy and fetch it over the whole local file. Only
    // a copy this run wrote goes (an upload that began overwriting the file, from 0), and only
    // while the server's file is no longer than what this run sent: a file that grew since is
    // another writer's. An appending rule keeps what arrived, to continue it next time.
    if (!transport->connected && !abort_requested && !Terminated()) transport->Reconnect();
    if (transport->connected) {
      const int64_t now = RemoteFileSizeNow(remote_file);
      if (now >= 0 && now <= left_end) {
        WriteLog(ts, " Removing the incomplete copy on the server: " + remote_file);
        transport->DeleteFile(remote_file);
      } else if (now > left_end) {
        WriteLog(ts, " The server's copy changed since the upload broke; it is left as it is: " + remote_file);
      }
    }
  }
  if (!ok) transport->transfer_broken = true;
  if (use_mdtm && compare_by_time && ok) {
    // The local source takes the time the server gave the new copy, and only that time.
    GetLocalFileTime(local_file, local_file_time);
    platform::DateTime server_time = remote_time;
    if (ReadMdtmTime(remote_file, server_time)) {
      remote_time = server_time;
      if (!abort_requested) SetLocalFileTime(local_file, remote_time);
    }
  }
  if (chmod && ok) transport->ChangeMode(remote_file, chmod_value);
  CountFile();
}
