// The per-file work of the worker: the head of each queued file, the decision whether and which
// way it moves, the source lock checks, and the steps that follow every file (outcome variables,
// source deletion). Destination preparation and the transfer are in WorkerTransfer.cpp, the
// comparisons in WorkerCompare.cpp, the per-file mail and after-file actions in WorkerFileActions.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/FileLockProbe.h"

namespace {

// Opens a local source for reading the way a reader sharing the file would: false when it
// cannot be read, or a program holds it under an exclusive lock. errno tells why.
bool CanReadLocalSource(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  const std::optional<platform::FileLock> lock = platform::ProbeFileLock(path);
  if (lock && *lock == platform::FileLock::Exclusive) {
    errno = EAGAIN;
    return false;
  }
  return true;
}

}  // namespace

void TzeFTPClientThread::ProcessQueueItem(const RuleWorkingValues& values, int32_t index) {
  const int32_t ts = log_date_time;
  if (server_status == profiles::tsPaused) {
    WriteLog(ts, " Pausing transfer...");
    return;
  }
  if (stop_requested) {
    WriteLog(ts, " Aborting transfer...");
    return;
  }
  ReportRunState(profiles::tsComparing);
  abort_requested = false;
  need_transfer = true;
  transport->transfer_broken = false;
  if (!transfer_queue || index < 0 || index >= static_cast<int32_t>(transfer_queue->size())) return;
  tTransferQueueItem* item = (*transfer_queue)[index].get();
  if (!item) return;

  file_in_hand = runner::FileInHand();
  file_in_hand.item = item;
  local_file_time = platform::DateTime();
  remote_file = item->RemotePath;
  local_file = item->LocalPath;
  remote_time = item->RemoteTime;
  transport->transfer_size = item->RemoteSize;
  skip_file = false;

  // Every step of a file runs inside a guard: a failure there marks the file failed (never a
  // success, never a source deletion) and the worker goes on with the next file.
  try {
    switch (values.rule_mode) {
      case profiles::rmDownload: DecideDownload(values); break;
      case profiles::rmUpload: DecideUpload(values); break;
      case profiles::rmSynchronize: DecideSynchronise(values); break;
      default: break;
    }
    if (item->TransferMode == 1) transport->transfer_size = GetLocalFileSize(local_file);
    if (transport->transfer_size == -1) return;
    transport->transferred = 0;
    if (item->TransferMode == 0 || item->TransferMode == 1) {
      if (PrepareDestination(values)) {
        if (item->TransferMode == 0)
          DownloadStep(values);
        else
          UploadStep(values);
      }
    }
  } catch (...) {
    if (ShowsQueueProgress()) ResetProgress();
    WriteLog(ts, " [Error] Transfer queue exception!!!");
    CountFileFailedAfterError();
  }

  // The steps that follow every file, each on its own guard.
  auto guarded = [&](auto step) {
    try {
      step();
    } catch (...) {
      WriteLog(ts, " [Error] Transfer queue exception!!!");
    }
  };
  guarded([&] { RecordFileOutcome(); });
  guarded([&] { SendFileMail(values); });
  guarded([&] { RunAfterFileActions(values); });
  guarded([&] { DeleteSourceAfterTransfer(values); });
}

// ---------------------------------------------------------------------------------------------
// The decision

void TzeFTPClientThread::CompareByMode(int32_t rule_mode) {
  const bool detailed = profile->detailed_log;
  const int32_t ts = log_date_time;
  switch (compare_mode) {
    case profiles::cmMd5:
      if (detailed) WriteLog(ts, " Compare files by MD5 hash.");
      skip_file = CompareByMd5(md5_command, remote_file, local_file);
      break;
    case profiles::cmSize:
      if (detailed) WriteLog(ts, " Compare files by size...");
      skip_file = CompareBySize(rule_mode, local_file,
                                rule_mode == profiles::rmDownload ? transport->transfer_size.load()
                                                                  : GetLocalFileSize(local_file));
      break;
    case profiles::cmTimestamp:
      if (detailed) WriteLog(ts, " Compare files by timestamp...");
      GetLocalFileTime(local_file, local_file_time);
      GetRemoteFileTime(remote_file, remote_time);
      skip_file = CompareByTimestamp(rule_mode, profiles::stMirrorBoth, remote_time, local_file_time, false,
                                     local_file, remote_file);
      break;
    default:
      break;
  }
}

void TzeFTPClientThread::DecideDownload(const RuleWorkingValues& values) {
  tTransferQueueItem& item = *file_in_hand.item;
  PrepareLocalFolder();
  file_in_hand.local_folder_failed = skip_file;
  if (skip_file) {
    // No folder to download into: the file has failed (the error line is written).
    item.TransferMode = 2;
    FailFile();
    return;
  }
  CompareByMode(profiles::rmDownload);
  item.TransferMode = skip_file ? 2 : 0;
  if (item.TransferMode == 0 && values.rule && values.rule->check_source_is_locked) CheckRemoteSourceLock();
}

void TzeFTPClientThread::EnsureRemoteFolder(const RuleWorkingValues& values) {
  const std::string folder = profiles::ExtractPathToLastDelimiter(remote_file, "/");
  if (folder == transport->existing_folder) return;
  if (transport->ForceDirectories(values.rule ? values.rule->initial_server_files : std::string(), remote_file) != 0)
    compare_mode = 0;
}

void TzeFTPClientThread::DecideUpload(const RuleWorkingValues& values) {
  tTransferQueueItem& item = *file_in_hand.item;
  EnsureRemoteFolder(values);
  skip_file = false;
  if (!CanReadLocalSource(local_file)) {
    LogSystemError(errno, local_file, true);
    rule_source_unavailable_ = true;
    skip_file = true;
  } else {
    CompareByMode(profiles::rmUpload);
  }
  item.TransferMode = skip_file ? 2 : 1;
  if (item.TransferMode == 1 && values.rule && values.rule->check_source_is_locked) CheckLocalSourceLock();
}

void TzeFTPClientThread::DecideSynchronise(const RuleWorkingValues& values) {
  tTransferQueueItem& item = *file_in_hand.item;
  const bool detailed = profile->detailed_log;
  const int32_t ts = log_date_time;
  skip_file = false;
  EnsureRemoteFolder(values);
  PrepareLocalFolder();
  file_in_hand.local_folder_failed = skip_file;
  if (detailed) WriteLog(ts, " Compare files by timestamp...");
  GetLocalFileTime(local_file, local_file_time);
  GetRemoteFileTime(remote_file, remote_time);
  const profiles::CustomFtpRule* rule = values.rule;
  skip_file = CompareByTimestamp(profiles::rmSynchronize, rule ? rule->SynchronizationType : 0, remote_time,
                                 local_file_time, rule && rule->SynchronizationDelete, local_file, remote_file);
  if (skip_file) {
    item.TransferMode = 2;
  } else {
    // The newer side is copied; a side that exists but whose time is unknown gives no direction
    // (it might be the newer one).
    using runner::Presence;
    const Presence local = file_in_hand.local, remote = file_in_hand.remote;
    const bool local_time_known = local == Presence::Present && local_file_time.Value() != 0.0;
    const bool remote_time_known = remote == Presence::Present && remote_time.Value() != 0.0;
    int32_t mode = 2;
    if (remote == Presence::Present && local == Presence::Absent)
      mode = 0;
    else if (local == Presence::Present && remote == Presence::Absent)
      mode = 1;
    else if (local_time_known && remote_time_known)
      mode = remote_time > local_file_time ? 0 : remote_time < local_file_time ? 1 : 2;
    // A download needs its local folder: without it the file has failed.
    if (mode == 0 && file_in_hand.local_folder_failed) {
      mode = 2;
      FailFile();
    }
    item.TransferMode = mode;
    if (detailed) {
      WriteLog(ts, mode == 0   ? " Need to be download"
                   : mode == 1 ? " Need to be upload"
                               : " Can't understand comparision rezult.");
    }
  }
  if (rule && rule->check_source_is_locked) {
    if (item.TransferMode == 0) CheckRemoteSourceLock();
    else if (item.TransferMode == 1) CheckLocalSourceLock();
  }
}

// ---------------------------------------------------------------------------------------------
// Source lock checks

void TzeFTPClientThread::CheckRemoteSourceLock() {
  const int32_t ts = log_date_time;
  tTransferQueueItem& item = *file_in_hand.item;
  WriteLog(ts, " Checking whether the source file is locked....");
  // A locked file cannot be renamed: the probe renames it and back. The probe name must not
  // exist, or the rename could replace another file on the server.
  std::time_t now = std::chrono::system_clock::to_time_t(clock().WallNow());
  std::tm parts{};
  localtime_r(&now, &parts);
  const std::string folder = profiles::ExtractPathToLastDelimiter(remote_file, "/");
  const auto names = RemoteFolderEntries(folder);
  std::string probe;
  if (names) {
    const std::string base = remote_file + std::to_string(parts.tm_hour) + std::to_string(parts.tm_min) +
                             std::to_string(parts.tm_sec);
    for (int n = 0; n < 100 && probe.empty(); ++n) {
      const std::string candidate = n == 0 ? base : base + "_" + std::to_string(n);
      if (!names->count(TextAfterLastDelimiter(candidate, "/"))) probe = candidate;
    }
  }
  if (probe.empty()) {
    WriteLog(ts, " Unable to check Source file is locked!");
    return;
  }
  const int32_t result = transport->Rename(remote_file, probe);
  if (result == 0) {
    if (transport->Rename(probe, remote_file) != 0 && transport->Rename(probe, remote_file) != 0) {
      // The file now stands under the probe name: it is not moved, and the log says where it is.
      WriteLog(ts, " [Error] Unable to rename " + probe + " back to " + remote_file);
      item.TransferMode = 2;
    }
    return;
  }
  if ((result >= 400 && result <= 499) || result == 550) {
    WriteLog(ts, " Source file is locked! Skip this file.");
    rule_source_unavailable_ = true;
    item.TransferMode = 2;
  } else if (result >= 500) {
    WriteLog(ts, " Unable to check Source file is locked!");
  }
}

void TzeFTPClientThread::CheckLocalSourceLock() {
  WriteLog(log_date_time, " Checking whether the source file is locked....");
  if (runner::LocalPresence(local_file) != runner::Presence::Present) return;
  std::string error;
  const std::optional<platform::FileLock> lock = platform::ProbeFileLock(local_file, &error);
  if (lock && *lock == platform::FileLock::None) return;
  file_in_hand.item->TransferMode = 2;
  WriteLog(log_date_time, " Source file is locked! Skip this file.");
  rule_source_unavailable_ = true;
  LogSystemError(EAGAIN, local_file, true);
}

std::optional<std::map<std::string, int64_t>> TzeFTPClientThread::RemoteFolderEntries(const std::string& folder) {
  // The listing's own attempt counter and failure flag are not the file's.
  const int32_t attempts = transport->restore_attempts;
  const bool broken = transport->transfer_broken;
  const int32_t state = server_status;
  const bool listed = ListRemoteFolder(folder) && last_listing_result == 1;
  transport->restore_attempts = attempts;
  transport->transfer_broken = broken;
  // The listing reports "preparing the queue"; the file in hand goes on under its own state.
  if (server_status != state) ReportRunState(state);
  if (!listed) return std::nullopt;
  std::map<std::string, int64_t> entries;
  for (int32_t i = 0; i < transport->GetListingCount(); ++i)
    entries[transport->ListingItemName(i)] = transport->ListingItemSize(i);
  return entries;
}

// ---------------------------------------------------------------------------------------------
// After every file

void TzeFTPClientThread::RecordFileOutcome() {
  const tTransferQueueItem* item = file_in_hand.item;
  ResetVariables();
  SetDateVariables(run_started_at);
  const int32_t mode = item ? item->TransferMode : 2;
  if (mode == 0) {
    SetSourceDateVariables(remote_time);
    variable_values.Set("action", "Download");
  } else if (mode == 1) {
    // The source's own time when the decision did not read it.
    platform::DateTime source = local_file_time;
    if (source.Value() == 0.0) GetLocalFileTime(local_file, source);
    SetSourceDateVariables(source);
    variable_values.Set("action", "Upload");
  }
  variable_values.Set("result", transport->transfer_broken ? "Failed!" : "Success!");
  SetLocalFileVariables(local_file, true);
  SetRemoteFileVariables(remote_file, true);
}

bool TzeFTPClientThread::WillDeleteSource(const RuleWorkingValues& values) const {
  const tTransferQueueItem* item = file_in_hand.item;
  // Only a file that this run moved completely loses its source.
  if (!values.delete_source || abort_requested || transport->transfer_broken || !item || !item->Transferred)
    return false;
  if (values.rule_mode == profiles::rmDownload) return item->TransferMode == 0;
  if (values.rule_mode == profiles::rmUpload) return item->TransferMode == 1;
  return false;
}

void TzeFTPClientThread::DeleteSourceAfterTransfer(const RuleWorkingValues& values) {
  if (!WillDeleteSource(values)) return;
  const int32_t ts = log_date_time;
  if (file_in_hand.item->DestinationCaseTwin) {
    WriteLog(ts, " [Error] Source file not deleted: another file's name differs only in letter case.");
    return;
  }
  if (values.rule_mode == profiles::rmDownload) {
    if (values.delete_without_compare) {
      transport->DeleteFile(remote_file);
      return;
    }
    if (GetLocalFileSize(local_file) == transport->transfer_size) {
      if (profile->detailed_log) WriteLog(ts, " Source and destination file sizes is identical. Deleting source file...");
      transport->DeleteFile(remote_file);
    } else {
      WriteLog(ts, " [Error] Unable to delete source file! Source and destination file sizes is different.");
    }
    return;
  }
  // Uploads: with the size check the source is deleted after the queue, against a fresh listing.
  if (values.delete_without_compare) {
    NoteOwnLocalChange(local_file);
    ::unlink(local_file.c_str());
  }
}
