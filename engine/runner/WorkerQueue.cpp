// The transfer queue's side of the worker: a rule's queue built by its QueueBuilder, the remote
// listing with restore attempts (also asked by the per-file and after-queue work), and the
// destination folder of a download.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/QueueBuilder.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/LocalPath.h"

void TzeFTPClientThread::BuildTransferQueue(RuleRun& run, profiles::CustomFtpRule& rule, const std::string& remote_path,
                                            const std::string& local_path) {
  runner::QueueBuilderHost host;
  host.log = [this](const std::string& line) { WriteLog(log_date_time, line); };
  host.log_system_error = [this](int error_code, const std::string& subject, bool as_error) {
    LogSystemError(error_code, subject, as_error);
  };
  host.stop_requested = [this] { return stop_requested || Terminated(); };
  host.paused = [this] { return server_status == profiles::tsPaused; };
  host.report_preparing = [this] {
    if (server_status != profiles::tsPaused && server_status != profiles::tsRunWhilePaused) {
      SendTaskState(profiles::tsPreparingQueue);
      server_status = profiles::tsPreparingQueue;
    }
  };
  host.list_remote_folder = [this](const std::string& folder) {
    ListRemoteFolder(folder);
    // Only the queue's listings: the run's own look-ups of a path see every file.
    if (last_listing_result == 1) SetAsideOwnServerFiles(folder);
    return last_listing_result;
  };
  host.remote_file_time = [this](const std::string& remote_path, platform::DateTime& time) {
    if (use_mdtm) GetRemoteFileTime(remote_path, time);
  };
  host.chooses_files = QueueChoosesFiles();
  host.detailed_log = profile->detailed_log;
  host.mask_is_case_sencitive = profile->mask_is_case_sencitive;
  host.run_started_at = run_started_at;
  host.queue_limit_bytes = queue_limit_bytes;
  host.own_files_folder = OwnFilesFolder();
  runner::QueueBuilder builder(*transport, run, clock_, host);
  builder.Build(rule, remote_path, local_path);
}

bool TzeFTPClientThread::ListRemoteFolder(const std::string& remote_folder) {
  const int32_t ts = log_date_time;
  int32_t result = -1;
  int32_t attempts = 0;  // made so far, this one included
  do {
    if (abort_requested) {
      if (server_status == profiles::tsPaused) WriteLog(ts, " Pausing transfer...");
      break;
    }
    if (attempts++ > retry_count) break;
    if (attempts > 1) {
      WriteLog(ts, " Attempt " + std::to_string(attempts - 1) + " of " + std::to_string(retry_count) +
                       " to restore directory listing within " + std::to_string(retry_delay) + " seconds.");
      if (!Pause(3000)) break;
      if (!transport->connected) transport->Reconnect();
      if (transport->connected) transport->SetTransferType(profile->transfer_type != 2);
    }
    transport->transfer_broken = false;
    if (!transport->connected) {
      transport->transfer_broken = true;
      continue;
    }
    if (server_status != profiles::tsPaused && server_status != profiles::tsRunWhilePaused) {
      SendTaskState(profiles::tsPreparingQueue);
      server_status = profiles::tsPreparingQueue;
    }
    const int32_t changed = transport->ChangeDirectory(remote_folder);
    if (changed == 1) {
      if (profile->detailed_log) WriteLog(ts, " Building list of files in folder " + remote_folder);
      std::string command;
      bool mlsd = false;
      switch (profile->list_command_index) {
        case 1: command = "LIST -la"; break;
        case 2: mlsd = true; break;
        case 3: command = profile->list_command_text; break;
        default: break;
      }
      if (transport->ListDirectory("", command, mlsd))
        result = 1;
      else if (!transport->listing_incomplete)
        transport->transfer_broken = true;  // asked again; a listing not understood would read the same
    } else {
      transport->ClearListing();
      if (changed == -1)
        transport->transfer_broken = true;
      else
        result = 0;  // the server refused the folder
    }
  } while (transport->transfer_broken);
  last_listing_result = result;
  if (result == -1) transport->ClearListing();
  return result != -1;
}

std::string TzeFTPClientThread::OwnFilesFolder() const {
  if (data_folder.empty()) return "";
  // Asked for each file; the data folder's owner, who names it, is looked up once per data folder.
  thread_local std::string records_of, records;
  if (records_of != data_folder) {
    records = runner::RecordsFolderOf(data_folder);
    records_of = data_folder;
  }
  return records;
}

std::string TzeFTPClientThread::ServerPlace() const { return runner::ServerPlace(*profile); }

void TzeFTPClientThread::SetAsideOwnServerFiles(const std::string& remote_folder) {
  const std::string records = OwnFilesFolder();
  if (records.empty()) return;
  const std::string folder = remote_folder.ends_with('/') ? remote_folder : remote_folder + "/";
  const std::string place = ServerPlace();
  const std::map<std::string, std::optional<runner::MadeFile>> recorded = runner::RecordedFiles(records, place, folder);
  // Another place's records may name this very server another way: their files are no user's
  // files here either, though only a run of their own place removes them.
  const std::map<std::string, std::string> anywhere = runner::RecordedServerFiles(records, folder);
  if (recorded.empty() && anywhere.empty()) return;
  // Claimed before the listing is looked at: a record that a run writes from now on is of a copy
  // that this listing cannot show yet.
  const std::vector<std::unique_ptr<runner::OwnFileRecord>> left = runner::ClaimLeftFiles(records, place, folder);
  std::set<std::string> listed;
  for (int32_t i = transport->GetListingCount(); i-- > 0;) {
    const std::string path = folder + transport->ListingItemName(i);
    if (transport->ListingItemIsDir(i)) continue;
    if (recorded.count(path)) {
      listed.insert(path);
    } else if (const auto other = anywhere.find(path); other != anywhere.end()) {
      WriteLog(log_date_time,
               " Skipped " + path + ": a run of this engine for " + other->second + " records it as its own file.");
    } else {
      continue;
    }
    transport->DeleteListingItem(i);
  }
  const bool broken = transport->transfer_broken;  // the listing's state, not the deletions'
  for (const std::unique_ptr<runner::OwnFileRecord>& claim : left) {
    if (listed.count(claim->path())) {
      WriteLog(log_date_time, " Removing a copy left on the server by an earlier run: " + claim->path());
      if (!transport->DeleteFile(claim->path())) continue;  // tried again by a later listing
    }
    claim->Finish();  // removed, or the listing shows it gone
  }
  transport->transfer_broken = broken;
}

void TzeFTPClientThread::LogLocalError(RuleRun& run, int error, const std::string& path) {
  if (platform::LocalRefused(error) && !run.refusals_said.insert(platform::LocalErrorText(error)).second) return;
  LogSystemError(error, path, true);
}

int64_t TzeFTPClientThread::GetLocalFileSize(const std::string& path) {
  int error = 0;
  const int64_t size = runner::LocalFileSize(path, error);
  if (error != 0) LogSystemError(error, path, true);
  return size;
}

void TzeFTPClientThread::PrepareLocalFolder(RuleRun& run) {
  run.file.skip_file = false;
  const std::string folder = profiles::ExtractPathToLastDelimiter(run.file.local_file, "/");
  if (folder == run.last_local_folder) return;
  if (folder.empty()) return;
  struct stat st {};
  const bool found = platform::StatLocal(folder, st) == 0;
  if (found && S_ISDIR(st.st_mode)) {
    // Only a folder found usable is not looked at again for the next file in it.
    run.last_local_folder = folder;
    return;
  }
  if (!found && errno == EACCES) {
    // The way there is refused (a link not followed, the data folder, or a folder this user may
    // not enter): nothing is made there. A link that a stranger planted below the rule's folder
    // after the queue was built skips the file, as one met while it was built does; one on the
    // way to the rule's folder fails it.
    const bool refused = platform::LocalRefused(errno);
    LogLocalError(run, errno, folder);
    run.file.local_folder_refused = refused && QueueChoosesFiles() && !run.local_folder.empty() &&
                                    folder.size() > run.local_folder.size() && folder.starts_with(run.local_folder) &&
                                    !runner::LocalWayRefused(run.local_folder);
    run.file.skip_file = true;
    return;
  }
  run.last_local_folder = folder;
  const bool detailed = profile->detailed_log;
  if (detailed) WriteLog(log_date_time, " Destination foldr does not exist. Nothing to compare.");
  run.smart_transfer_type = 0;
  if (platform::MakeLocalFolders(folder, 0777, &unsynced_folders_) == 0) {
    if (detailed) {
      WriteLog(log_date_time, " Force Directories " + folder);
      WriteLog(log_date_time, " Destination files does not exist. Nothing to compare.");
    }
  } else {
    LogSystemError(errno, folder, true);
    run.file.skip_file = true;
  }
}
