// The per-file work of the worker: one queued file downloaded or uploaded, with restore attempts,
// and the remote file time by MDTM.
#include <cstdio>
#include <exception>
#include <sys/stat.h>

#include "engine/profiles/TextHelpers.h"
#include "engine/runner/ThreadCBCB.h"

void TzeFTPClientThread::ProcessQueueItem(const RuleWorkingValues& values, int32_t index) {
  (void)values;
  if (server_status == profiles::tsPaused) {
    WriteLog(log_date_time, " Pausing transfer...");
    return;
  }
  if (stop_requested) {
    WriteLog(log_date_time, " Aborting transfer...");
    return;
  }
  ReportRunState(profiles::tsComparing);
  abort_requested = false;
  transport->transfer_broken = false;
  if (!transfer_queue || index >= static_cast<int32_t>(transfer_queue->size())) return;
  tTransferQueueItem& item = *(*transfer_queue)[index];
  local_file = item.LocalPath;
  remote_file = item.RemotePath;
  try {
    const bool download = item.TransferMode == 0;
    const bool upload = item.TransferMode == 1;
    if (!download && !upload) return;
    if (download) {
      PrepareLocalFolder();
      if (skip_file) return;
    } else {
      const std::string folder = profiles::ExtractPathToLastDelimiter(remote_file, "/");
      if (folder != transport->existing_folder) {
        if (transport->ForceDirectories(values.rule ? values.rule->initial_server_files : "",
                                        remote_file) != 0)
          compare_mode = 0;
      }
    }
    transport->restore_attempts = 0;
    int32_t result = -1;
    while (transport->restore_attempts <= retry_count) {
      ++transport->restore_attempts;
      if (transport->restore_attempts > 1) {
        WriteLog(log_date_time, " Attempt " + std::to_string(transport->restore_attempts - 1) + " of " +
                                    std::to_string(retry_count) + " to restore file transfer within " +
                                    std::to_string(retry_delay) + " seconds.");
        if (!Pause(3000) || abort_requested) break;
        if (!transport->connected) transport->Reconnect();
        transport->SetTransferType(profile->transfer_type != 2);
      }
      transport->transfer_broken = false;
      transport->transfer_size = download ? item.RemoteSize : item.LocalSize;
      transport->transferred = 0;
      ReportRunState(download ? profiles::tsDownloading : profiles::tsUploading);
      SendProgress(0);
      result = download ? transport->DownloadFile(remote_file, local_file, false)
                        : transport->UploadFile(local_file, remote_file, false, 0);
      if (result == 0 && !transport->transfer_broken) break;
      transport->transfer_broken = true;
      if (abort_requested) break;
    }
    if (abort_requested) return;
    ++files_processed;
    if (!transport->transfer_broken && result == 0) {
      ++files_succeeded;
      files_transferred = true;
      item.Transferred = true;
      struct stat st {};
      const int64_t remote = item.RemoteSize > 0 ? item.RemoteSize : 0;
      if (download && remote > 0 && ::stat(local_file.c_str(), &st) == 0)
        SendProgress(static_cast<int32_t>(st.st_size * 100 / remote));
    } else {
      ++files_failed;
    }
  } catch (const std::exception&) {
    ResetProgress();
    WriteLog(log_date_time, " [Error] Transfer queue exception!!!");
  }
}

void TzeFTPClientThread::GetRemoteFileTime(const std::string& remote_path, platform::DateTime& time) {
  if (use_mdtm) {
    transport->SetTransferType(true);
    const int32_t code = transport->SendCommand("MDTM " + remote_path);
    if (code == 213) {
      // MDTM answers in UTC (RFC 3659).
      const std::string reply = transport->GetLastReplyText();
      int y, mo, d, h, mi, s;
      if (reply.size() >= 18 &&
          std::sscanf(reply.c_str() + 4, "%4d%2d%2d%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) == 6) {
        if (auto utc = platform::DateTime::TryEncode(y, mo, d, h, mi, s)) time = utc->UtcToLocal();
      }
      return;
    }
  }
  if (profile->detailed_log) {
    const auto p = time.Decode();
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour,
                  p.minute, p.second);
    WriteLog(log_date_time, std::string(" MDTM value taken from raw-listing: ") + text);
  }
  use_mdtm = false;
}
