// The per-file work of the worker: the head of each queued file, the decision whether and which
// way it moves, the source lock checks, and the steps that follow every file (outcome variables,
// source deletion). Destination preparation and the transfer are in WorkerTransfer.cpp, the
// comparisons in WorkerCompare.cpp, the per-file mail and after-file actions in WorkerFileActions.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/FileLockProbe.h"
#include "platform/LocalPath.h"

namespace {

// Opens a local source for reading the way a reader sharing the file would: false when it
// cannot be read, or a program holds it under an exclusive lock. errno tells why.
bool CanReadLocalSource(const std::string& path) {
  const int fd = platform::OpenLocal(path, O_RDONLY);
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

void TzeFTPClientThread::ProcessQueueItem(RuleRun& run, int32_t index) {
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
  transport->transfer_broken = false;
  if (index < 0 || index >= static_cast<int32_t>(run.queue.size())) return;
  tTransferQueueItem* item = &run.queue[static_cast<size_t>(index)];

  run.file = runner::FileInHand();
  runner::FileInHand& file = run.file;
  file.item = item;
  file.queue_index = index;
  file.remote_file = item->RemotePath();
  file.local_file = item->LocalPath();
  file.remote_time = item->RemoteTime;
  file.remote_time_date_only = item->RemoteTimeDateOnly;
  file.remote_time_zone_unknown = item->RemoteTimeZoneUnknown;
  file.remote_time_slack_minutes = item->RemoteTimeSlackMinutes;
  file.size = item->RemoteSize;
  file.size_approximate = item->RemoteSizeApproximate;
  // Taken before the decision looks at the local file.
  file.destination_seen = runner::LocalIdentityOf(file.local_file);

  // Every step of a file runs inside a guard: a failure there marks the file failed (never a
  // success, never a source deletion) and the worker goes on with the next file.
  try {
    switch (run.rule_mode) {
      case profiles::rmDownload: DecideDownload(run); break;
      case profiles::rmUpload: DecideUpload(run); break;
      case profiles::rmSynchronize: DecideSynchronise(run); break;
      default: break;
    }
    NoteCompareOutcome(run);
    if (item->TransferMode == 0 && FailDownloadWithoutRoom(run)) item->TransferMode = 2;
    if (item->TransferMode == 1) file.size = GetLocalFileSize(file.local_file);
    if (file.size == -1) return;
    transport->BeginFileTransfer(file.size);
    if (item->TransferMode == 0 || item->TransferMode == 1) {
      if (PrepareDestination(run)) {
        if (item->TransferMode == 0)
          DownloadStep(run);
        else
          UploadStep(run);
      }
    }
  } catch (...) {
    if (ShowsQueueProgress()) ResetProgress();
    WriteLog(ts, " [Error] Transfer queue exception!!!");
    CountFileFailedAfterError(run);
  }

  // A download waiting in the pending group takes its next steps when the group is committed.
  if (file.awaits_commit) return;

  // The steps that follow every file, each on its own guard.
  auto guarded = [&](auto step) {
    try {
      step();
    } catch (...) {
      WriteLog(ts, " [Error] Transfer queue exception!!!");
    }
  };
  guarded([&] { RecordFileOutcome(run); });
  guarded([&] { SendFileMail(run); });
  guarded([&] { RunAfterFileActions(run); });
  guarded([&] { DeleteSourceAfterTransfer(run); });
}

// ---------------------------------------------------------------------------------------------
// The decision

void TzeFTPClientThread::CompareByMode(RuleRun& run, int32_t rule_mode) {
  const bool detailed = profile->detailed_log;
  const int32_t ts = log_date_time;
  runner::FileInHand& file = run.file;
  switch (run.smart_transfer_type) {
    case profiles::cmMd5:
      if (detailed) WriteLog(ts, " Compare files by MD5 hash.");
      file.skip_file = CompareByMd5(run.xmd5_command, file.remote_file, file.local_file);
      if (file.skip_file) file.need_transfer = false;
      break;
    case profiles::cmSize:
      if (detailed) WriteLog(ts, " Compare files by size...");
      file.skip_file = CompareBySize(rule_mode, file.local_file, file.size);
      if (file.skip_file) file.need_transfer = false;
      break;
    case profiles::cmTimestamp:
      if (detailed) WriteLog(ts, " Compare files by timestamp...");
      GetLocalFileTime(file.local_file, file.local_file_time);
      GetRemoteTimeForCompare(run);
      if (!RemoteTimeServes(run)) break;
      file.skip_file = CompareByTimestamp(run, rule_mode, profiles::stMirrorBoth, file.remote_time,
                                          file.local_file_time, false, file.local_file, file.remote_file);
      break;
    default: break;
  }
}

void TzeFTPClientThread::DecideDownload(RuleRun& run) {
  tTransferQueueItem& item = *run.file.item;
  if (FailDownloadWithoutRoom(run)) {
    item.TransferMode = 2;
    return;
  }
  PrepareLocalFolder(run);
  run.file.local_folder_failed = run.file.skip_file;
  if (run.file.skip_file) {
    // No folder to download into: the file has failed (the error line is written), unless a link
    // that is not followed stands in the way.
    item.TransferMode = 2;
    if (!run.file.local_folder_refused) FailFile(run);
    return;
  }
  CompareByMode(run, profiles::rmDownload);
  item.TransferMode = run.file.skip_file ? 2 : 0;
  if (item.TransferMode == 0 && run.del_after_upload) AskTimeOfSourceToDelete(run);
  if (item.TransferMode == 0 && run.rule && run.rule->check_source_is_locked) CheckRemoteSourceLock(run);
}

void TzeFTPClientThread::EnsureRemoteFolder(RuleRun& run) {
  const std::string folder = profiles::ExtractPathToLastDelimiter(run.file.remote_file, "/");
  if (folder == transport->existing_folder) return;
  if (transport->ForceDirectories(run.rule ? run.rule->initial_server_files : std::string(), run.file.remote_file) != 0)
    run.smart_transfer_type = 0;
}

void TzeFTPClientThread::DecideUpload(RuleRun& run) {
  tTransferQueueItem& item = *run.file.item;
  EnsureRemoteFolder(run);
  run.file.skip_file = false;
  if (!CanReadLocalSource(run.file.local_file)) {
    LogLocalError(run, errno, run.file.local_file);
    run.source_unavailable = true;
    run.file.skip_file = true;
  } else {
    CompareByMode(run, profiles::rmUpload);
  }
  item.TransferMode = run.file.skip_file ? 2 : 1;
  if (item.TransferMode == 1 && run.rule && run.rule->check_source_is_locked) CheckLocalSourceLock(run);
}

void TzeFTPClientThread::DecideSynchronise(RuleRun& run) {
  runner::FileInHand& file = run.file;
  tTransferQueueItem& item = *file.item;
  const bool detailed = profile->detailed_log;
  const int32_t ts = log_date_time;
  file.skip_file = false;
  const profiles::CustomFtpRule* rule = run.rule;
  // A mirror changes nothing on the side it mirrors from, not even a folder. (A file moves to
  // that side only when it holds the file already, so its folder is there.)
  const int32_t sync_type = rule ? rule->SynchronizationType : profiles::stMirrorBoth;
  if (sync_type != profiles::stMirrorRemote) EnsureRemoteFolder(run);
  if (sync_type != profiles::stMirrorLocal) PrepareLocalFolder(run);
  file.local_folder_failed = file.skip_file;
  if (detailed) WriteLog(ts, " Compare files by timestamp...");
  GetLocalFileTime(file.local_file, file.local_file_time);
  GetRemoteTimeForCompare(run);
  if (!RemoteTimeServes(run)) {
    item.TransferMode = 2;
    return;
  }
  SettleRemoteTime(run);
  file.skip_file =
      CompareByTimestamp(run, profiles::rmSynchronize, rule ? rule->SynchronizationType : 0, file.remote_time,
                         file.local_file_time, rule && rule->SynchronizationDelete, file.local_file, file.remote_file);
  if (file.skip_file) {
    item.TransferMode = 2;
  } else {
    // The newer side is copied; a side that exists but whose time is unknown gives no direction
    // (it might be the newer one).
    using runner::Presence;
    const Presence local = file.local, remote = file.remote;
    const bool local_time_known = local == Presence::Present && file.local_file_time.Value() != 0.0;
    const bool remote_time_known = remote == Presence::Present && file.remote_time.Value() != 0.0;
    const std::optional<runner::TimeSpan> span = runner::RemoteTimeSpan(file);
    int32_t mode = 2;
    if (remote == Presence::Present && local == Presence::Absent)
      mode = 0;
    else if (local == Presence::Present && remote == Presence::Absent) {
      // Sent as new over a copy the listing did not show, it would replace a newer one unseen.
      if (sync_type == profiles::stMirrorBoth && ServerHoldsUnlistedFile(run))
        FailFile(run);
      else
        mode = 1;
    } else if (local_time_known && remote_time_known && span) {
      // The server's copy is from some moment of the span, so only a local time outside it (and
      // the tolerance) tells which copy is newer.
      if (RemoteTimeUndecided(run))
        NoteUndecidedFile(run);
      else
        mode = file.local_file_time < span->start ? 0 : 1;
    } else if (local_time_known && remote_time_known)
      mode = file.remote_time > file.local_file_time ? 0 : file.remote_time < file.local_file_time ? 1 : 2;
    // A download needs its local folder: without it the file has failed.
    if (mode == 0 && file.local_folder_failed) {
      mode = 2;
      if (!file.local_folder_refused) FailFile(run);
    }
    // A downloaded copy takes the server's time: its own, not a listed day or a time in an unknown
    // zone, which the next run's listing may read otherwise.
    if (mode == 0 && run.compare_by_time) AskExactRemoteTime(run);
    item.TransferMode = mode;
    if (detailed) {
      WriteLog(ts, mode == 0   ? " Need to be download"
                   : mode == 1 ? " Need to be upload"
                               : " Can't understand comparision rezult.");
    }
  }
  if (rule && rule->check_source_is_locked) {
    if (item.TransferMode == 0)
      CheckRemoteSourceLock(run);
    else if (item.TransferMode == 1)
      CheckLocalSourceLock(run);
  }
}

// A file whose listed time cannot tell which copy is newer is left as it is on both sides; the
// rule says once what would let such files be compared (FinishRuleQueue).
void TzeFTPClientThread::NoteUndecidedFile(RuleRun& run) {
  ++run.undecided_files;
  if (run.file.remote_time_date_only)
    ++run.undecided_by_day;
  else if (run.file.remote_time_zone_unknown)
    ++run.undecided_by_zone;
  else
    ++run.undecided_by_hour;
  if (profile->detailed_log)
    WriteLog(log_date_time,
             " File " + run.file.remote_file + " skipped: the server's time for it cannot tell which copy is newer.");
}

// ---------------------------------------------------------------------------------------------
// Source lock checks

void TzeFTPClientThread::CheckRemoteSourceLock(RuleRun& run) {
  const int32_t ts = log_date_time;
  tTransferQueueItem& item = *run.file.item;
  WriteLog(ts, " Checking whether the source file is locked....");
  // A locked file cannot be renamed: the probe renames it and back. The probe name must not
  // exist, or the rename could replace another file on the server.
  std::time_t now = std::chrono::system_clock::to_time_t(clock().WallNow());
  std::tm parts{};
  localtime_r(&now, &parts);
  const std::string folder = profiles::ExtractPathToLastDelimiter(run.file.remote_file, "/");
  const auto names = RemoteFolderEntries(folder);
  std::string probe;
  if (names) {
    const std::string base = run.file.remote_file + std::to_string(parts.tm_hour) + std::to_string(parts.tm_min) +
                             std::to_string(parts.tm_sec);
    for (int n = 0; n < 100 && probe.empty(); ++n) {
      const std::string candidate = n == 0 ? base : base + "_" + std::to_string(n);
      if (!names->count(TextAfterLastDelimiter(candidate, "/"))) probe = candidate;
    }
  }
  // Recorded before the rename: a run that ends before the rename back leaves the file under the
  // probe name, and the record has the next run put it back (PutBackProbedFiles).
  runner::OwnFileRecord record;
  if (!probe.empty() && !record.Write(OwnFilesFolder(), ServerPlace(), probe, run.file.remote_file)) {
    LogSystemError(errno, OwnFilesFolder(), true);
    probe.clear();
  }
  if (probe.empty()) {
    WriteLog(ts, " Unable to check Source file is locked!");
    return;
  }
  // A file another client made under the probe name since the listing is not replaced.
  const int32_t result = RenameOntoFreeRemoteName(run.file.remote_file, probe);
  if (result == 0) {
    // Not back: the file is not moved, and the log says where it is.
    if (!RenameProbedFileBack(probe, run.file.remote_file, record)) item.TransferMode = 2;
    return;
  }
  // Refused: nothing was renamed. With no answer it may have been: the record stays.
  if (transport->connected) record.Finish();
  if (result == TBaseTransport::kNameTaken) {
    WriteLog(ts, " Unable to check Source file is locked!");
  } else if ((result >= 400 && result <= 499) || result == 550) {
    WriteLog(ts, " Source file is locked! Skip this file.");
    run.source_unavailable = true;
    item.TransferMode = 2;
  } else if (result >= 500) {
    WriteLog(ts, " Unable to check Source file is locked!");
  }
}

bool TzeFTPClientThread::RenameProbedFileBack(const std::string& probe, const std::string& name,
                                              runner::OwnFileRecord& record) {
  int32_t result = RenameOntoFreeRemoteName(probe, name);
  if (result != 0 && result != TBaseTransport::kNameTaken) result = RenameOntoFreeRemoteName(probe, name);
  if (result == 0) {
    record.Finish();
    return true;
  }
  if (result != TBaseTransport::kNameTaken) {
    // Tried again by the next run: the record stays.
    WriteLog(log_date_time, " [Error] Unable to rename " + probe + " back to " + name);
    return false;
  }
  // Another file took the name while ours was renamed (a new upload): ours stays where it is, as
  // the user's file under that name. Brought back later, once the name is free again, it would
  // stand for a newer file gone since: the record goes.
  WriteLog(log_date_time, " [Error] File " + probe +
                              " stays under that name: renamed to check that it is not locked, " +
                              "it cannot go back to " + name + ", which another file took meanwhile.");
  record.Finish();
  return false;
}

// A server's file left under its step-aside name by a run that ended between the steps: where its
// own name is empty it goes back there; where the new copy took that name, it goes.
void TzeFTPClientThread::PutBackSteppedAsideFile(const std::string& aside, const std::string& name,
                                                 const std::map<std::string, int64_t>& entries,
                                                 runner::OwnFileRecord& record) {
  if (entries.count(TextAfterLastDelimiter(name, "/"))) {
    WriteLog(log_date_time, " The server's file " + aside + " was left there by an earlier run that ended as the new " +
                                "copy took its name " + name + ": removing it.");
    if (transport->DeleteFile(aside)) record.Finish();  // else tried again by the next run
    return;
  }
  WriteLog(log_date_time, " The server's file " + name + " was left as " + aside +
                              " by an earlier run that ended before the new copy took its name: renaming it back.");
  if (RenameProbedFileBack(aside, name, record))
    WriteLog(log_date_time, " The server's file is back under its name " + name + ".");
}

void TzeFTPClientThread::PutBackProbedFiles() {
  const std::string records = OwnFilesFolder();
  if (records.empty()) return;
  for (const std::unique_ptr<runner::OwnFileRecord>& claim : runner::ClaimLeftRenames(records, ServerPlace())) {
    const std::string& probe = claim->path();
    const auto entries = RemoteFolderEntries(profiles::ExtractPathToLastDelimiter(probe, "/"));
    if (!entries) continue;  // tried again by a later run
    // Not there: the run ended before its rename, or the file went since.
    if (!entries->count(TextAfterLastDelimiter(probe, "/"))) {
      claim->Finish();
      continue;
    }
    if (IsStepAsideName(probe)) {
      PutBackSteppedAsideFile(probe, claim->renamed_from(), *entries, *claim);
      continue;
    }
    WriteLog(log_date_time, " File " + probe + " was left under that name by an earlier run that ended while it " +
                                "checked whether the file is locked: renaming it back to " + claim->renamed_from());
    RenameProbedFileBack(probe, claim->renamed_from(), *claim);
  }
}

void TzeFTPClientThread::CheckLocalSourceLock(RuleRun& run) {
  WriteLog(log_date_time, " Checking whether the source file is locked....");
  if (runner::LocalPresence(run.file.local_file) != runner::Presence::Present) return;
  std::string error;
  const std::optional<platform::FileLock> lock = platform::ProbeFileLock(run.file.local_file, &error);
  if (lock && *lock == platform::FileLock::None) return;
  run.file.item->TransferMode = 2;
  WriteLog(log_date_time, " Source file is locked! Skip this file.");
  run.source_unavailable = true;
  LogSystemError(EAGAIN, run.file.local_file, true);
}

int32_t TzeFTPClientThread::RenameOntoFreeRemoteName(const std::string& from, const std::string& to) {
  const int32_t result = transport->RenameOntoFreeName(from, to);
  if (result != TBaseTransport::kNameNotTold) return result;
  // A longer window: a file made under that name between the listing and the rename is replaced.
  const auto entries = RemoteFolderEntries(profiles::ExtractPathToLastDelimiter(to, "/"));
  if (!entries) return -1;
  if (entries->count(TextAfterLastDelimiter(to, "/"))) return TBaseTransport::kNameTaken;
  return transport->Rename(from, to);
}

std::optional<std::map<std::string, int64_t>> TzeFTPClientThread::RemoteFolderEntries(const std::string& folder) {
  const auto files = RemoteFolderFiles(folder);
  if (!files) return std::nullopt;
  std::map<std::string, int64_t> entries;
  for (const auto& [name, file] : *files) entries[name] = file.size;
  return entries;
}

std::optional<std::map<std::string, TzeFTPClientThread::ListedFile>> TzeFTPClientThread::RemoteFolderFiles(
    const std::string& folder) {
  // The listing's own failure flag is not the file's.
  const bool broken = transport->transfer_broken;
  const int32_t state = server_status;
  const bool listed = ListRemoteFolder(folder) && last_listing_result == 1;
  transport->transfer_broken = broken;
  // The listing reports "preparing the queue"; the file in hand goes on under its own state.
  if (server_status != state) ReportRunState(state);
  if (!listed) return std::nullopt;
  std::map<std::string, ListedFile> entries;
  for (int32_t i = 0; i < transport->GetListingCount(); ++i)
    entries[transport->ListingItemName(i)] = {transport->ListingItemSize(i), transport->ListingItemTime(i),
                                              transport->ListingItemDateOnly(i), transport->ListingItemZoneUnknown(i),
                                              transport->ListingItemZoneSlack(i)};
  return entries;
}

// ---------------------------------------------------------------------------------------------
// After every file

void TzeFTPClientThread::RecordFileOutcome(RuleRun& run) {
  const tTransferQueueItem* item = run.file.item;
  ResetVariables();
  SetDateVariables(run_started_at);
  const int32_t mode = item ? item->TransferMode : 2;
  if (mode == 0) {
    SetSourceDateVariables(run.file.remote_time);
    variable_values.Set("action", "Download");
  } else if (mode == 1) {
    // The source's own time when the decision did not read it.
    platform::DateTime source = run.file.local_file_time;
    if (source.Value() == 0.0) GetLocalFileTime(run.file.local_file, source);
    SetSourceDateVariables(source);
    variable_values.Set("action", "Upload");
  }
  variable_values.Set("result", transport->transfer_broken ? "Failed!" : "Success!");
  SetLocalFileVariables(run.file.local_file, true);
  SetRemoteFileVariables(run.file.remote_file, true);
}

bool TzeFTPClientThread::WillDeleteSource(const RuleRun& run) const {
  const tTransferQueueItem* item = run.file.item;
  // Only a file that this run moved completely loses its source.
  if (!run.del_after_upload || abort_requested || transport->transfer_broken || !item || !item->Transferred)
    return false;
  if (run.rule_mode == profiles::rmDownload) return item->TransferMode == 0;
  if (run.rule_mode == profiles::rmUpload) return item->TransferMode == 1;
  return false;
}

void TzeFTPClientThread::DeleteSourceAfterTransfer(RuleRun& run) {
  if (!SourceMayGo(run)) return;
  if (run.rule_mode == profiles::rmDownload) {
    if (!DownloadedCopyMatches(run)) return;
    AskSourceQuestionsAhead(run);
    ListedFolders listed;
    if (SourceAsDownloaded(run, listed)) DeleteDownloadedSource(run);
    return;
  }
  // Uploads: with the size check the source is deleted after the queue, against a fresh listing.
  if (run.no_compare_before_delete_source && UploadedSourceUnchanged(run.queue, *run.file.item)) {
    NoteOwnLocalChange(run.file.local_file);
    platform::UnlinkLocal(run.file.local_file);
  }
}

bool TzeFTPClientThread::SourceMayGo(const RuleRun& run) {
  if (!WillDeleteSource(run)) return false;
  if (!run.file.item->DestinationCaseTwin) return true;
  WriteLog(log_date_time, " [Error] Source file not deleted: another file's name differs only in letter case.");
  return false;
}

bool TzeFTPClientThread::DownloadedCopyMatches(const RuleRun& run) {
  if (run.no_compare_before_delete_source ||
      SizesAgree(run.file.local_file, GetLocalFileSize(run.file.local_file), run.file.size))
    return true;
  WriteLog(log_date_time, " [Error] Unable to delete source file! Source and destination file sizes is different.");
  return false;
}

void TzeFTPClientThread::DeleteDownloadedSource(const RuleRun& run) {
  runner::DeleteSource(*transport, SourceOf(run, run.file), log_date_time, LineWriter());
}

// An uploaded source is deleted only while it is the file its upload began to read: one that grew
// or changed since holds bytes the server's copy lacks.
bool TzeFTPClientThread::UploadedSourceUnchanged(const TransferQueue& queue, const tTransferQueueItem& entry) {
  const std::string path = entry.LocalPath();
  if (runner::LocalIdentityOf(path) == queue.UploadedSource(entry)) return true;
  WriteLog(log_date_time, " [Error] Source file " + path + " not deleted: it changed since its upload began.");
  return false;
}

// A downloaded file's source as its deletion steps see it. Its size is asked again only where the
// download went by an exact size; its time where the decision had one: over FTP with MDTM (unless
// the server refused it in this run), to come back as it was told where MDTM told it, else within
// the listed time's span; over SFTP with the size, to come back as listed.
runner::SourceToDelete TzeFTPClientThread::SourceOf(const RuleRun& run, const runner::FileInHand& file) const {
  const bool exact = file.size >= 0 && !file.size_approximate;
  runner::SourceToDelete source;
  source.remote_file = file.remote_file;
  source.size = exact ? file.size : -1;
  source.say_sizes_agree = profile->detailed_log && !run.no_compare_before_delete_source;
  if (profiles::IsSftp(profile->protocol_type)) {
    source.ask_time = source.time_as_told = file.remote_time.Value() != 0.0;
    source.time = source.time_latest = file.remote_time;
  } else if (!mdtm_refused && file.remote_answer == runner::RemoteTimeAnswer::Time) {
    source.ask_time = source.time_as_told = true;
    source.time = source.time_latest = file.remote_time_told;
  } else if (!mdtm_refused && file.remote_time.Value() != 0.0) {
    source.ask_time = true;
    const runner::TimeSpan span = ListedSpan(file.remote_time, file.remote_time_date_only,
                                             file.remote_time_zone_unknown, file.remote_time_slack_minutes);
    // A listed time leaves out the seconds of its minute.
    source.time = span.start;
    source.time_latest = span.end.AddMilliseconds(59999);
  }
  return source;
}

// Over FTP the source's size and time questions go together: one round trip, not two.
void TzeFTPClientThread::AskSourceQuestionsAhead(const RuleRun& run) {
  if (profiles::IsSftp(profile->protocol_type)) return;
  const std::vector<std::string> questions = runner::SourceQuestions(SourceOf(run, run.file));
  const runner::CommandBatch batch = runner::CommandsAhead(0, 1, [&](std::size_t) { return questions; });
  if (batch.commands.size() > 1 && transport->connected && !transport->SendCommandsAhead(batch.commands))
    ReconnectForQuestion();
}

runner::TimeSpan TzeFTPClientThread::ListedSpan(platform::DateTime time, bool date_only, bool zone_unknown,
                                                int32_t slack_minutes) {
  runner::FileInHand listed;
  listed.remote_time = time;
  listed.remote_time_date_only = date_only;
  listed.remote_time_zone_unknown = zone_unknown;
  listed.remote_time_slack_minutes = slack_minutes;
  return runner::RemoteTimeSpan(listed).value_or(runner::TimeSpan{time, time});
}

// The server is asked for the source's size and time; where it does not tell them, a listing of its
// folder (one a pass, in `listed`) must show the file as the queue's listing did: the same size and
// time. Without either answer the source stays, with its line.
bool TzeFTPClientThread::SourceAsDownloaded(const RuleRun& run, ListedFolders& listed) {
  const runner::SourceToDelete source = SourceOf(run, run.file);
  const runner::SourceNow now = runner::AskSourceNow(*transport, source, log_date_time, LineWriter());
  if (now != runner::SourceNow::NotTold) return now == runner::SourceNow::AsDownloaded;
  const tTransferQueueItem& item = *run.file.item;
  const std::string folder = profiles::ExtractPathToLastDelimiter(run.file.remote_file, "/");
  if (!listed.count(folder)) {
    ReconnectForQuestion();
    listed[folder] = RemoteFolderFiles(folder);
  }
  const std::optional<std::map<std::string, ListedFile>>& files = listed[folder];
  const auto entry =
      files ? files->find(std::string(item.RemoteName())) : std::map<std::string, ListedFile>::const_iterator();
  if (!files || entry == files->end()) {
    runner::SaySourceNotTold(source, log_date_time, LineWriter());
    return false;
  }
  const ListedFile& shown = entry->second;
  const runner::TimeSpan was =
      ListedSpan(item.RemoteTime, item.RemoteTimeDateOnly, item.RemoteTimeZoneUnknown, item.RemoteTimeSlackMinutes);
  const runner::TimeSpan is = ListedSpan(shown.time, shown.date_only, shown.zone_unknown, shown.slack_minutes);
  const bool same_size = source.size < 0 || shown.size == source.size;
  if (same_size && !(is.end < was.start || was.end < is.start)) return true;
  runner::SaySourceChanged(source, log_date_time, LineWriter());
  return false;
}

runner::WriteLine TzeFTPClientThread::LineWriter() {
  return [this](int32_t time_stamp_flag, const std::string& text) { WriteLog(time_stamp_flag, text); };
}

// ---------------------------------------------------------------------------------------------
// The sources of downloads put in place as a group

// The sources of a committed group that pass the checks made on this side before a deletion (the
// case-twin name, the local size), in queue order.
std::vector<std::size_t> TzeFTPClientThread::SourcesThatMayGo(RuleRun& run, runner::CommittedFiles& files) {
  std::vector<std::size_t> copied;
  ForEachCommittedFile(run, files, [&](std::size_t i) {
    transport->transfer_broken = !run.file.counted_success;
    if (SourceMayGo(run) && DownloadedCopyMatches(run)) copied.push_back(i);
  });
  return copied;
}

// Each source goes through the checks DeleteSourceAfterTransfer makes on the server, in their
// order, the files one step at a time: the server's sizes are asked together, then the deletions of
// the sources that kept theirs are sent together. Where the server takes commands sent ahead that
// is two round trips for many files, not two for each.
void TzeFTPClientThread::DeleteSourcesHere(RuleRun& run, runner::CommittedFiles& files,
                                           const std::vector<std::size_t>& copied) {
  std::vector<std::size_t> deleting;
  ListedFolders listed;
  const CommandFor questions = [this, &run](const runner::FileInHand& file) {
    return runner::SourceQuestions(SourceOf(run, file));
  };
  StepsWithCommandsAhead(run, files, copied, questions, [&](std::size_t k, bool) {
    if (SourceLeftByStop(run)) return;
    if (SourceAsDownloaded(run, listed)) deleting.push_back(copied[k]);
  });
  const CommandFor deletion = [this, &run](const runner::FileInHand& file) {
    return runner::DeletionCommand(SourceOf(run, file));
  };
  StepsWithCommandsAhead(run, files, deleting, deletion, [&](std::size_t, bool batch_failed) {
    if (SourceLeftByStop(run)) return;
    // The answers to a batch that failed were lost: its deletions may or may not have been made,
    // and the server's file is asked again before its deletion goes again.
    if (batch_failed && !SourceAsDownloaded(run, listed)) return;
    DeleteDownloadedSource(run);
  });
}

bool TzeFTPClientThread::StoppedWithoutSession() const {
  return !transport->connected && (stop_requested || Terminated());
}

// A stop cuts off what the run's own session is doing, and no new session is opened for it: each
// source whose deletion it did not confirm is named, and its file counts as failed (the move is
// not complete; the next run finds the copy identical and leaves the source alone).
bool TzeFTPClientThread::SourceLeftByStop(RuleRun& run) {
  if (!StoppedWithoutSession()) return false;
  WriteLog(log_date_time, " [Error] Source file " + run.file.remote_file +
                              " may still be on the server: the task was stopped before its deletion was confirmed.");
  CountFileFailedAfterError(run);
  return true;
}

// Before the first file of each batch its commands go to the server together (FTP), up to a name
// that cannot stand in a command; the steps then take their answers one by one. A session lost
// before (at another file's failure) is opened again first, once a pass. A batch that fails lost
// the session: it is opened again, and the server is sent one command at a time from then on.
// `step` is told whether its file's command went in a batch that failed.
void TzeFTPClientThread::StepsWithCommandsAhead(RuleRun& run, runner::CommittedFiles& files,
                                                const std::vector<std::size_t>& which, const CommandFor& commands_of,
                                                const std::function<void(std::size_t, bool)>& step) {
  const bool ahead = !profiles::IsSftp(profile->protocol_type);
  std::size_t batch_end = 0;
  bool batch_failed = false, reconnected = false;
  ForEachCommittedFile(run, files, which, [&](std::size_t k) {
    if (k >= batch_end) {
      batch_failed = false;
      if (!transport->connected && !reconnected) {
        reconnected = true;
        ReconnectForQuestion();
      }
      runner::CommandBatch batch;
      if (ahead)
        batch = runner::CommandsAhead(k, which.size(), [&](std::size_t j) {
          return commands_of(j == k ? run.file : files[which[j]].file);  // file k is in hand
        });
      batch_end = k + std::max<std::size_t>(batch.sources, 1);
      batch_failed = batch.commands.size() > 1 && transport->connected && !transport->SendCommandsAhead(batch.commands);
      if (batch_failed) ReconnectForQuestion();
    }
    step(k, batch_failed);
  });
}
