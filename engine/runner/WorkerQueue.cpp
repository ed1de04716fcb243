// The transfer queue: a rule's two paths turned into a flat list of files, by a recursive scan of
// the source side (remote listing for downloads, local folders for uploads, both for
// synchronisation) with the extension, name, size and age filters and the folder exclusions.
//
// Safety rules of the scan:
//  - a remote folder whose listing failed or was not fully understood is "unknown": it is logged
//    as an error, the rule counts as failed, and nothing is queued from it (no deletion or
//    one-side-only decision can follow);
//  - a remote entry whose kind cannot be told (a link the server would not follow) is neither a
//    file nor a folder: nothing of that name is queued on either side, and the rule counts as failed;
//  - a remote name becomes part of a local path only when it is one plain path component;
//  - local folders are not followed into a folder that is already being scanned (a link to an
//    ancestor), and no scan goes deeper than kMaxDepth folders.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "engine/profiles/DateVariables.h"
#include "engine/profiles/FileMask.h"
#include "engine/profiles/TextHelpers.h"
#include "engine/runner/ThreadCBCB.h"
#include "platform/Regex.h"
#include "platform/Text.h"

using profiles::CustomFtpRule;
using profiles::LowerAscii;

namespace {

constexpr int32_t kMaxDepth = 64;

using platform::Trim;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Whether a rule's scan goes on into the subfolders of a folder `depth` levels below the rule's
// own (0). sync_subfolder_level: 0 none, 1 every depth, 2 to 9 the task editor's "1 to 8 levels"
// (a rule never reaches, nor deletes in, folders deeper than the user chose); larger values
// count as every depth.
bool FollowsSubfolders(int32_t sync_subfolder_level, int32_t depth) {
  if (sync_subfolder_level < 1) return false;
  if (sync_subfolder_level == 1 || sync_subfolder_level > 9) return true;
  return depth < sync_subfolder_level - 1;
}

bool HasWildcard(const std::string& name) {
  return name.find('*') != std::string::npos || name.find('?') != std::string::npos;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether something other than a folder stands at a folder's path (a link whose target is gone,
// a file): the folder's content is then unknown, not known to be empty.
bool SomethingElseAt(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0;
}

// A local folder's identity, to notice a link back to a folder already being scanned.
bool FolderId(const std::string& path, std::pair<uint64_t, uint64_t>& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

struct LocalEntry {
  std::string name;
  bool is_dir = false;
  platform::DateTime time;
};

// The folders and plain files of a local folder, without "." and "..", sorted by name. Names that
// begin with "." are kept: Linux has no hidden attribute, and leaving files out of the local side
// of a synchronisation would make them look absent there. Partial downloads are left out. False
// with errno set when the folder cannot be read.
bool ReadLocalFolder(const std::string& folder, std::vector<LocalEntry>& entries) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::stat((folder + name).c_str(), &st) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    if (S_ISREG(st.st_mode) && runner::IsPartialFileName(name)) continue;  // a cut-short download
    LocalEntry entry;
    entry.name = name;
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.time = platform::DateTime::FromTimeT(st.st_mtime);
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const LocalEntry& a, const LocalEntry& b) { return a.name < b.name; });
  return true;
}

// Splits "folder/mask" at its last "/" (the folder keeps its "/"); the mask is "*" when empty.
void SplitFolderAndMask(const std::string& path, std::string& folder, std::string& mask) {
  folder = profiles::ExtractPathToLastDelimiter(path, "/");
  mask = path.substr(folder.size());
  if (mask.empty()) mask = "*";
}

}  // namespace

// The remote folders being scanned, outermost first, each by the signature of its listing. A
// server reports links as folders and does not say where they lead: a folder whose (non-empty)
// listing equals that of a folder above it is taken for a link back into the scanned tree.
class TzeFTPClientThread::RemoteChainGuard {
 public:
  explicit RemoteChainGuard(TzeFTPClientThread& worker) : worker_(worker) {}
  ~RemoteChainGuard() {
    if (entered_) worker_.remote_chain_.pop_back();
  }
  // False (with an error line) when the current listing repeats an ancestor's.
  bool Enter(const std::string& folder) {
    TBaseTransport& t = *worker_.transport;
    std::vector<std::string> entries;
    for (int32_t i = 0; i < t.GetListingCount(); ++i)
      entries.push_back(t.ListingItemName(i) + (t.ListingItemIsDir(i) ? "/" : "") + "\t" +
                        std::to_string(t.ListingItemSize(i)) + "\t" + std::to_string(t.ListingItemTime(i).Value()));
    std::sort(entries.begin(), entries.end());
    std::string signature;
    for (const std::string& entry : entries) signature += entry + "\n";
    if (!entries.empty() && std::find(worker_.remote_chain_.begin(), worker_.remote_chain_.end(), signature) !=
                                worker_.remote_chain_.end()) {
      worker_.WriteLog(log_date_time, " [Error] Folder links back into the scanned tree, skipped: " + folder);
      return false;
    }
    worker_.remote_chain_.push_back(signature);
    entered_ = true;
    return true;
  }

 private:
  TzeFTPClientThread& worker_;
  bool entered_ = false;
};

bool TzeFTPClientThread::IsSafeRemoteName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 32 || c == 127) return false;
  return true;
}

void TzeFTPClientThread::LogKindUnknown(const std::string& remote_path) {
  WriteLog(log_date_time, " [Error] " + remote_path +
                              " is neither a file nor a folder that can be told (a link the server does not follow?)."
                              " Nothing of that name is processed.");
  rule_listing_failed = true;
  ++files_failed;
}

// ---------------------------------------------------------------------------------------------

void TzeFTPClientThread::BuildTransferQueue(CustomFtpRule& rule, const std::string& remote_path,
                                            const std::string& local_path, int32_t depth,
                                            bool remote_absent) {
  const int32_t ts = log_date_time;
  const bool detailed = profile->detailed_log;
  if (stop_requested || Terminated()) {
    WriteLog(ts, " Canceled by user.");
    return;
  }
  if (depth > kMaxDepth) {
    WriteLog(ts, " [Error] Folder depth limit reached, not scanned: " + remote_path);
    rule_listing_failed = true;
    ++files_failed;
    return;
  }
  const int32_t mode = rule.rule_mode;
  if (mode != profiles::rmDownload && mode != profiles::rmUpload && mode != profiles::rmSynchronize)
    return;
  const bool follow_subfolders = FollowsSubfolders(rule.sync_subfolder_level, depth);

  // The two paths, split into folder and mask.
  std::string remote_folder, remote_mask, local_folder, local_mask;
  SplitFolderAndMask(remote_path, remote_folder, remote_mask);
  if (Trim(remote_folder).empty()) {
    remote_folder = transport->GetCurrentDir() + "/";
    if (detailed)
      WriteLog(ts, " The initial folder is not specified. Use current folder as initial: " + remote_folder);
  }
  SplitFolderAndMask(local_path, local_folder, local_mask);

  const bool download = mode == profiles::rmDownload;
  const std::string& source_folder = download ? remote_folder : local_folder;
  const std::string& source_mask = download ? remote_mask : local_mask;
  if (depth == 0) {
    static const char* kVariablesLine =
        " [Error] Variables %s_dd%, %s_mm%, %s_yyyy%, %s_yy%, %s_hh%, %s_min% not allowed in source file ";
    if (profiles::HasSourceDateVariables(source_folder)) WriteLog(ts, std::string(kVariablesLine) + "path!");
    if (profiles::HasSourceDateVariables(source_mask)) WriteLog(ts, std::string(kVariablesLine) + "name!");
    // Date variables are expanded in the rule's own texts only, never in folder names that a
    // server or the local disk supplied.
    remote_folder = profiles::ExpandDateVariables(remote_folder, run_started_at);
    remote_mask = profiles::ExpandDateVariables(remote_mask, run_started_at);
    local_folder = profiles::ExpandDateVariables(local_folder, run_started_at);
    local_mask = profiles::ExpandDateVariables(local_mask, run_started_at);
    // A relative or empty local folder would name wherever the engine happens to run (the root
    // folder for the service): files would land there, or be taken from or deleted there.
    if (local_folder.empty() || local_folder[0] != '/') {
      WriteLog(ts, " [Error] Local folder \"" + local_folder +
                       "\" is not an absolute path. Nothing of this rule is processed.");
      rule_listing_failed = true;
      ++files_failed;
      return;
    }
  }
  if (server_status != profiles::tsPaused && server_status != profiles::tsRunWhilePaused) {
    SendTaskState(profiles::tsPreparingQueue);
    server_status = profiles::tsPreparingQueue;
  }

  std::vector<TtmpFTPDirsListItem> subfolders;
  const bool case_sensitive = profile->mask_is_case_sencitive;
  // Whether the rule's exclusion list names this subfolder (said in the detailed log).
  auto excluded = [&](const std::string& name, const std::string& shown) {
    if (!rule.extrude_folder_by_name || !IsFolderExcluded(rule.extrude_folder_list, name)) return false;
    if (detailed)
      WriteLog(ts, " [Skiped] Folder name match to subfoldrs extrude list (" + rule.extrude_folder_list + "): " + shown);
    return true;
  };
  // Queues the subfolder `name` of both sides for scanning.
  auto add_subfolder = [&](const std::string& name) -> TtmpFTPDirsListItem& {
    TtmpFTPDirsListItem record;
    record.RemoteFolder = remote_folder + name + "/" + remote_mask;
    record.LocalFolder = local_folder + name + "/" + local_mask;
    subfolders.push_back(std::move(record));
    return subfolders.back();
  };

  if (download) {
    // ---- Download: the remote listing is the source.
    if (!ListRemoteFolder(remote_folder)) {
      WriteLog(ts, " [Error] Unable to list remote folder " + remote_folder +
                       ". Nothing of this folder is processed.");
      if (depth == 0) rule_source_unavailable_ = true;
      rule_listing_failed = true;
      ++files_failed;
      return;
    }
    if (depth == 0 && last_listing_result == 0) rule_source_missing_ = true;  // the server has no such folder
    bool named_file_listed = false;
    RemoteChainGuard chain(*this);
    if (!chain.Enter(remote_folder)) return;
    const platform::DateTime threshold = AgeThreshold(rule);
    for (int32_t i = 0; i != transport->GetListingCount(); ++i) {
      if (server_status == profiles::tsPaused) {
        WriteLog(ts, " Pausing transfer...");
        break;
      }
      if (stop_requested || Terminated()) {
        WriteLog(ts, " Canceled by user.");
        break;
      }
      const std::string name = transport->ListingItemName(i);
      if (transport->ListingItemKindUnknown(i)) {
        LogKindUnknown(remote_folder + name);
        continue;
      }
      if (transport->ListingItemIsDir(i)) {
        if (!follow_subfolders) continue;
        if (!IsSafeRemoteName(name)) {
          WriteLog(ts, " [Error] Remote folder name not usable as a local folder, skipped: " + name);
          continue;
        }
        if (excluded(name, name)) continue;
        add_subfolder(name);
        continue;
      }
      const bool mask_match = profiles::MatchFileMask(remote_mask, name, case_sensitive);
      const bool exact_match = Trim(remote_mask) == Trim(name);
      if (!mask_match && !exact_match) continue;
      named_file_listed = named_file_listed || exact_match;
      if (QueueChoosesFiles() && rule.process_not_older) {
        remote_time = transport->ListingItemTime(i);
        if (use_mdtm) GetRemoteFileTime(remote_folder + name, remote_time);
        if (remote_time < threshold) continue;
      }
      AddRemoteFileToQueue(i, remote_folder, local_folder, exact_match ? local_mask : name, rule);
    }
    if (depth == 0 && !HasWildcard(remote_mask) && !Trim(remote_mask).empty() && !named_file_listed)
      rule_source_missing_ = true;  // the one file the rule names is not there
    for (const TtmpFTPDirsListItem& record : subfolders) {
      if (stop_requested || Terminated()) {
        WriteLog(ts, " Canceled by user.");
        break;
      }
      if (source_folder_list)
        source_folder_list->push_front(profiles::ExtractPathToLastDelimiter(record.RemoteFolder, "/"));
      BuildTransferQueue(rule, record.RemoteFolder, record.LocalFolder, depth + 1);
    }
    return;
  }

  // ---- Upload and synchronise: the local folder is the source; the remote listing gives the
  // other side.
  const bool synchronise = mode == profiles::rmSynchronize;
  if (synchronise) remote_mask = local_mask = "*";
  const bool local_exists = IsFolder(local_folder);
  std::vector<LocalEntry> local_entries;
  bool local_read = false;
  if (local_exists) {
    errno = 0;
    local_read = ReadLocalFolder(local_folder, local_entries);
    if (!local_read) {
      const int error = errno;
      if (depth == 0 && !synchronise) rule_source_unavailable_ = true;
      LogSystemError(error, "DIRS " + local_folder, true);
      WriteLog(ts, " [Error] Unable FindFirst in " + local_folder + ". ErrorCode=" + std::to_string(error));
      // The folder's content is unknown: the rule has failed, and no remote file may be taken
      // for "present on the server only".
      rule_listing_failed = true;
      ++files_failed;
      return;
    }
  } else if (SomethingElseAt(local_folder)) {
    if (depth == 0 && !synchronise) rule_source_unavailable_ = true;
    WriteLog(ts, " [Error] Local folder " + local_folder + " cannot be read. Nothing of this folder is processed.");
    rule_listing_failed = true;
    ++files_failed;
    return;
  } else if (synchronise && depth == 0 && rule.SynchronizationType == profiles::stMirrorLocal &&
             rule.SynchronizationDelete) {
    // A missing local folder of a rule is no proof that the files are gone (a drive not mounted,
    // a mistyped path): mirroring it would delete every server file. (A missing subfolder is
    // known to be absent from its parent's content.)
    WriteLog(ts, " [Error] Local folder " + local_folder + " does not exist. Nothing of this rule is processed.");
    rule_listing_failed = true;
    ++files_failed;
    return;
  } else if (follow_subfolders) {
    WriteLog(ts, " [Info] Folder " + local_folder + " not exist.");
  }
  if (depth == 0 && !synchronise && !local_exists && !SomethingElseAt(local_folder)) rule_source_missing_ = true;
  std::set<std::string> local_subfolders;
  std::vector<std::string> local_subfolder_names;  // parallel to the records made from them
  if (local_read && follow_subfolders) {
    if (detailed) WriteLog(ts, " Building list of subfolders in folder " + local_folder);
    for (const LocalEntry& entry : local_entries) {
      if (!entry.is_dir) continue;
      if (stop_requested || Terminated()) {
        WriteLog(ts, " Canceled by user.");
        break;
      }
      local_subfolders.insert(entry.name);
      if (excluded(ExtractFileNamePart(entry.name), entry.name)) continue;
      // Not into a folder that is already being scanned (a link back to an ancestor).
      std::pair<uint64_t, uint64_t> id;
      if (FolderId(local_folder + entry.name, id) &&
          std::find(scan_chain_.begin(), scan_chain_.end(), id) != scan_chain_.end()) {
        WriteLog(ts, " [Error] Folder links back into the scanned tree, skipped: " + local_folder + entry.name);
        continue;
      }
      add_subfolder(entry.name);
      local_subfolder_names.push_back(entry.name);
    }
  }

  // The remote side of the same folder. A folder known to be absent lists as empty; a listing
  // that failed leaves the folder unknown and nothing of it is queued.
  bool remote_known = true;
  if (remote_absent) {
    transport->ClearListing();
  } else if (!ListRemoteFolder(remote_folder)) {
    remote_known = false;
  } else if (last_listing_result == 0 && synchronise) {
    // The server refused the folder: it may exist and be unreadable, so in a synchronisation
    // its content is unknown. (An upload creates it and sends every file.)
    remote_known = false;
  }
  if (!remote_known) {
    WriteLog(ts, " [Error] Unable to list remote folder " + remote_folder +
                     ". Nothing of this folder is processed.");
    rule_listing_failed = true;
    ++files_failed;
    return;
  }
  RemoteChainGuard chain(*this);
  if (!chain.Enter(remote_folder)) return;
  // Local subfolders that this (known) listing lacks are known to be absent on the server. One
  // whose remote entry is of unknown kind is not scanned: its remote side is unknown.
  std::set<std::string> remote_dirs, remote_unknown;
  for (int32_t i = 0; i < transport->GetListingCount(); ++i) {
    if (transport->ListingItemIsDir(i)) remote_dirs.insert(transport->ListingItemName(i));
    if (transport->ListingItemKindUnknown(i)) remote_unknown.insert(transport->ListingItemName(i));
  }
  for (size_t i = local_subfolder_names.size(); i-- > 0;) {
    subfolders[i].RemoteAbsent = remote_dirs.count(local_subfolder_names[i]) == 0;
    if (remote_unknown.count(local_subfolder_names[i])) {
      LogKindUnknown(remote_folder + local_subfolder_names[i]);
      subfolders.erase(subfolders.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  bool named_file_found = false;
  if (local_read) {
    if (detailed) WriteLog(ts, " Building list of files in folder " + local_folder);
    const platform::DateTime threshold = AgeThreshold(rule);
    for (const LocalEntry& entry : local_entries) {
      if (entry.is_dir) continue;
      if (stop_requested || Terminated()) {
        WriteLog(ts, " Canceled by user.");
        break;
      }
      const bool mask_match = profiles::MatchFileMask(local_mask, entry.name, case_sensitive);
      const bool exact_match = local_mask == entry.name;
      if (!mask_match && !exact_match) continue;
      named_file_found = named_file_found || exact_match;
      if (QueueChoosesFiles() && rule.process_not_older && !(entry.time > threshold)) continue;
      AddLocalFileToQueue(local_folder + entry.name, remote_folder, exact_match ? remote_mask : entry.name,
                          rule);
    }
  } else if (!local_exists) {
    errno = ENOENT;
    LogSystemError(" [Error] Unable build list of files in folder " + local_folder, true);
  }
  if (depth == 0 && !synchronise && local_read && !HasWildcard(local_mask) && !local_mask.empty() &&
      !named_file_found)
    rule_source_missing_ = true;  // the one file the rule names is not there

  if (synchronise) {
    // What is left of the listing exists on the server only.
    for (int32_t i = 0; i < transport->GetListingCount(); ++i) {
      if (stop_requested || Terminated()) {
        WriteLog(ts, " Canceled by user.");
        break;
      }
      const std::string name = transport->ListingItemName(i);
      if (!IsSafeRemoteName(name)) {
        WriteLog(ts, " [Error] Remote name not usable as a local name, skipped: " + name);
        continue;
      }
      if (transport->ListingItemKindUnknown(i)) {
        if (!local_subfolders.count(name)) LogKindUnknown(remote_folder + name);  // else said above
        continue;
      }
      if (transport->ListingItemIsDir(i)) {
        if (!follow_subfolders || local_subfolders.count(name)) continue;
        if (excluded(name, name)) continue;
        WriteLog(ts, " [Info] Folder " + add_subfolder(name).RemoteFolder + " added into transfer queue.");
        continue;
      }
      if (FilterByExtension(rule, remote_folder, name) || FilterByName(rule, remote_folder, name) ||
          FilterBySize(rule, transport->ListingItemSize(i)))
        continue;
      AddRemoteFileToQueue(i, remote_folder, local_folder, name, rule);
    }
  }

  std::pair<uint64_t, uint64_t> id;
  const bool have_id = FolderId(local_folder, id);
  if (have_id) scan_chain_.push_back(id);
  for (const TtmpFTPDirsListItem& record : subfolders) {
    if (stop_requested || Terminated()) {
      WriteLog(ts, " Canceled by user.");
      break;
    }
    if (source_folder_list && !synchronise)
      source_folder_list->push_front(profiles::ExtractPathToLastDelimiter(record.LocalFolder, "/"));
    BuildTransferQueue(rule, record.RemoteFolder, record.LocalFolder, depth + 1, record.RemoteAbsent);
  }
  if (have_id) scan_chain_.pop_back();
}

// ---------------------------------------------------------------------------------------------

platform::DateTime TzeFTPClientThread::AgeThreshold(const CustomFtpRule& rule) {
  const platform::DateTime now = clock_.Now();
  const platform::DateTime threshold = now.AddDays(-(rule.process_not_older_index + 1));
  if (rule.process_not_older) {
    const auto day = threshold.AddDays(1).Decode();
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day.day, day.month, day.year);
    WriteLog(log_date_time, std::string(" Skiping files older than ") + text);
  }
  return threshold;
}

bool TzeFTPClientThread::ListRemoteFolder(const std::string& remote_folder) {
  const int32_t ts = log_date_time;
  int32_t result = -1;
  transport->restore_attempts = 0;
  do {
    if (abort_requested) {
      if (server_status == profiles::tsPaused) WriteLog(ts, " Pausing transfer...");
      break;
    }
    const int32_t attempt = transport->restore_attempts++;
    if (attempt > retry_count) break;
    if (transport->restore_attempts > 1) {
      WriteLog(ts, " Attempt " + std::to_string(transport->restore_attempts - 1) + " of " +
                       std::to_string(retry_count) + " to restore directory listing within " +
                       std::to_string(retry_delay) + " seconds.");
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
  transport->restore_attempts = 0;
  last_listing_result = result;
  if (result == -1) transport->ClearListing();
  return result != -1;
}

namespace {

int32_t TransferModeOf(int32_t rule_mode) {
  switch (rule_mode) {
    case profiles::rmDownload: return 0;
    case profiles::rmUpload: return 1;
    case profiles::rmSynchronize: return 2;
    default: return 2;
  }
}

// Whether an entry already in the queue goes to the same local or remote path as `item`. Only a
// name conversion (to lower or upper case) makes two names meet; the entries of the folder being
// scanned are the queue's tail, so the search stops at the first entry of another folder.
bool MeetsQueuedEntry(const TransferQueue& queue, const tTransferQueueItem& item) {
  const std::string local_folder = profiles::ExtractPathToLastDelimiter(item.LocalPath, "/");
  const std::string remote_folder = profiles::ExtractPathToLastDelimiter(item.RemotePath, "/");
  for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
    const tTransferQueueItem& queued = **it;
    if (profiles::ExtractPathToLastDelimiter(queued.LocalPath, "/") != local_folder &&
        profiles::ExtractPathToLastDelimiter(queued.RemotePath, "/") != remote_folder)
      break;
    if (queued.LocalPath == item.LocalPath || queued.RemotePath == item.RemotePath) return true;
  }
  return false;
}

}  // namespace

// Two files of one folder whose converted names are the same would be moved onto one
// destination, the second over the first (and both sources deleted). The later one is left out.
bool TzeFTPClientThread::QueueHasDestinationOf(const tTransferQueueItem& item) {
  if ((!to_lower && !to_upper) || !MeetsQueuedEntry(*transfer_queue, item)) return false;
  WriteLog(log_date_time, " [Error] " + item.LocalPath + " and " + item.RemotePath +
                              " meet another file of the queue after the name conversion, skipped.");
  return true;
}

void TzeFTPClientThread::MarkDestinationCaseTwins() {
  if (!transfer_queue) return;
  std::map<std::string, int> uses;
  auto keys = [](const tTransferQueueItem& item) {
    return std::pair<std::string, std::string>("L" + LowerAscii(item.LocalPath), "R" + LowerAscii(item.RemotePath));
  };
  for (const auto& item : *transfer_queue) {
    if (!item) continue;
    const auto [local, remote] = keys(*item);
    ++uses[local];
    ++uses[remote];
  }
  for (const auto& item : *transfer_queue) {
    if (!item) continue;
    const auto [local, remote] = keys(*item);
    item->DestinationCaseTwin = uses[local] > 1 || uses[remote] > 1;
  }
}

std::string TzeFTPClientThread::ConvertNameCase(const std::string& name) const {
  if (to_lower) return LowerAscii(name);
  if (to_upper) return Upper(name);
  return name;
}

void TzeFTPClientThread::AddRemoteFileToQueue(int32_t index, const std::string& remote_folder,
                                              const std::string& local_folder,
                                              const std::string& local_name_arg, CustomFtpRule& rule) {
  const std::string entry_name = transport->ListingItemName(index);
  auto item = std::make_unique<tTransferQueueItem>();
  item->RemotePath = remote_folder + entry_name;
  item->RemoteSize = transport->ListingItemSize(index);
  item->RemoteTime = transport->ListingItemTime(index);
  item->RemoteExists = true;
  std::string local_name = local_name_arg;
  if (Trim(local_name).empty() || HasWildcard(local_name))
    local_name = TextAfterLastDelimiter(item->RemotePath, "/");
  local_name = ConvertNameCase(local_name);
  if (!IsSafeRemoteName(local_name)) {
    WriteLog(log_date_time, " [Error] Remote name not usable as a local name, skipped: " + entry_name);
    return;
  }
  item->LocalPath = local_folder + local_name;
  if (QueueChoosesFiles()) {
    struct stat st {};
    item->LocalExists = ::stat(item->LocalPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    item->LocalSize = GetLocalFileSize(item->LocalPath);
    GetLocalFileDate(item->LocalPath, item->LocalTime);
  }
  item->TransferMode = TransferModeOf(rule.rule_mode);
  if (FilterByExtension(rule, remote_folder, entry_name) || FilterByName(rule, remote_folder, entry_name) ||
      FilterBySize(rule, item->RemoteSize) || QueueHasDestinationOf(*item))
    return;
  transfer_queue->push_back(std::move(item));
}

void TzeFTPClientThread::AddLocalFileToQueue(const std::string& local_path, const std::string& remote_folder,
                                             const std::string& remote_name_arg, CustomFtpRule& rule) {
  auto item = std::make_unique<tTransferQueueItem>();
  item->LocalPath = local_path;
  item->LocalSize = GetLocalFileSize(local_path);
  GetLocalFileDate(local_path, item->LocalTime);
  item->LocalExists = true;
  const std::string file_name = TextAfterLastDelimiter(local_path, "/");
  std::string remote_name = remote_name_arg;
  if (Trim(remote_name).empty() || HasWildcard(remote_name)) remote_name = file_name;
  const std::string remote_file_name = ConvertNameCase(remote_name);
  item->RemotePath = remote_folder + remote_file_name;
  const bool synchronise = rule.rule_mode == profiles::rmSynchronize;
  // The remote side of the file is the entry of the name it goes under. In a synchronisation an
  // entry of the local file's own name (before a case conversion) is this file too: it must never
  // be taken for a file present on the server only.
  bool remote_kind_unknown = false;
  for (int32_t i = transport->GetListingCount() - 1; i >= 0; --i) {
    if (transport->ListingItemIsDir(i)) continue;
    const std::string entry = transport->ListingItemName(i);
    const bool target = entry == remote_file_name;
    if (!target && !(synchronise && entry == file_name)) continue;
    if (transport->ListingItemKindUnknown(i)) {
      // Whether the server holds this file cannot be told: it is neither sent over that entry
      // nor taken for a file present on one side only.
      remote_kind_unknown = true;
    } else if (target) {
      item->RemoteSize = transport->ListingItemSize(i);
      item->RemoteTime = transport->ListingItemTime(i);
      item->RemoteExists = true;
    }
    if (synchronise) transport->DeleteListingItem(i);
  }
  if (remote_kind_unknown) {
    LogKindUnknown(item->RemotePath);
    return;
  }
  item->TransferMode = TransferModeOf(rule.rule_mode);
  const std::string folder = profiles::ExtractPathToLastDelimiter(local_path, "/");
  if (FilterByExtension(rule, folder, file_name) || FilterByName(rule, folder, file_name) ||
      FilterBySize(rule, item->LocalSize) || QueueHasDestinationOf(*item))
    return;
  transfer_queue->push_back(std::move(item));
}

bool TzeFTPClientThread::FilterByExtension(CustomFtpRule& rule, const std::string& folder,
                                           const std::string& name) {
  if (!rule.extrude_by_extension) return false;
  const size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  std::string bare = extension.empty() ? std::string() : extension.substr(1);
  if (extension.empty() || extension == ".") extension = "*";
  if (bare.empty() || bare == ".") bare = "*";
  const bool match = MatchMaskList(LowerAscii(rule.extrude_ext_list), LowerAscii(extension), LowerAscii(bare));
  if (rule.extrude_by_extension_inc_enc) {
    if (match) return false;
    if (profile->detailed_log)
      WriteLog(log_date_time, " File extension don't match include list. " + folder + name +
                                  " excluded from transfer queue.");
    return true;
  }
  if (!match) return false;
  if (profile->detailed_log)
    WriteLog(log_date_time,
             " File extension match exclude list. " + folder + name + " excluded from transfer queue.");
  return true;
}

bool TzeFTPClientThread::FilterByName(CustomFtpRule& rule, const std::string& folder,
                                      const std::string& name_arg) {
  if (!rule.extrude_by_filename) return false;
  const std::string name = TextAfterLastDelimiter(name_arg, "/");
  const bool match = MatchMaskListSpaced(LowerAscii(rule.extrude_filename_list), LowerAscii(name), LowerAscii(name));
  if (rule.extrude_by_filename_inc_enc) {
    if (match) return false;
    if (profile->detailed_log)
      WriteLog(log_date_time,
               " File name don't match include list. " + folder + name + " excluded from transfer queue.");
    return true;
  }
  if (!match) return false;
  if (profile->detailed_log)
    WriteLog(log_date_time,
             " File name match exclude list. " + folder + name + " excluded from transfer queue.");
  return true;
}

bool TzeFTPClientThread::FilterBySize(CustomFtpRule& rule, int64_t size) {
  if (!rule.FilterBySize) return false;
  auto bound = [](int32_t value, int32_t unit) {
    int64_t factor = 1;
    if (unit == 1) factor = 1024;
    else if (unit == 2) factor = 1024 * 1024;
    else if (unit == 3) factor = int64_t(1024) * 1024 * 1024;
    return int64_t(value) * factor;
  };
  const int64_t a = bound(rule.FilterBySizeA_size, rule.FilterBySizeA_range);
  const int64_t b = bound(rule.FilterBySizeB_size, rule.FilterBySizeB_range);
  const std::string s = std::to_string(size), as = std::to_string(a), bs = std::to_string(b);
  bool out = false;
  std::string line;
  switch (rule.FilterBySizeType) {
    case 0: out = size < a; line = " criteria equal or more " + as; break;
    case 1: out = size > a; line = " criteria equal or less " + as; break;
    case 2: out = size < a || size > b; line = " criteria between " + as + " and " + bs; break;
    case 3: out = a <= size && size <= b; line = " criteria beyond " + as + " and " + bs; break;
    default: return false;
  }
  if (out && profile->detailed_log) WriteLog(log_date_time, " File size don't match size " + s + line);
  return out;
}

namespace {

bool MatchList(const std::string& list, char separator, const std::string& name,
               const std::string& name2, bool case_sensitive) {
  std::string rest = list;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(separator, start);
    if (end == std::string::npos) end = rest.size();
    const std::string item = Trim(rest.substr(start, end - start));
    if (!item.empty() && (profiles::MatchFileMask(item, name, case_sensitive) ||
                          profiles::MatchFileMask(item, name2, case_sensitive)))
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool TzeFTPClientThread::MatchMaskList(const std::string& list, const std::string& name,
                                       const std::string& name2) {
  return MatchList(list, ';', name, name2, profile->mask_is_case_sencitive);
}

bool TzeFTPClientThread::MatchMaskListSpaced(const std::string& list, const std::string& name,
                                             const std::string& name2) {
  return MatchList(list, ' ', name, name2, profile->mask_is_case_sencitive);
}

bool TzeFTPClientThread::IsFolderExcluded(const std::string& list, const std::string& folder_name) {
  const platform::Regex pattern("(?<=/|;!\\s).+?(?=;|/)", platform::Regex::Options{true});
  const std::string name = LowerAscii(folder_name);
  for (const platform::RegexMatch& match : pattern.FindAll(list)) {
    const std::string mask = LowerAscii(Trim(match.Text()));
    if (!mask.empty() && profiles::MatchFileMask(mask, name, false)) return true;
  }
  return false;
}

std::string TzeFTPClientThread::ExtractFileNamePart(const std::string& path_arg) {
  std::string path = path_arg;
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return TextAfterLastDelimiter(path, "/\\");
}

int64_t TzeFTPClientThread::GetLocalFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    LogSystemError(errno, path, true);
    return -1;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::close(fd);
  return size < 0 ? -1 : static_cast<int64_t>(size);
}

void TzeFTPClientThread::GetLocalFileDate(const std::string& path, platform::DateTime& time) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::access(path.c_str(), R_OK) != 0) return;
  time = platform::DateTime::FromTimeT(st.st_mtime);
}

void TzeFTPClientThread::PrepareLocalFolder() {
  skip_file = false;
  const std::string folder = profiles::ExtractPathToLastDelimiter(local_file, "/");
  if (folder == last_local_folder) return;
  last_local_folder = folder;
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return;
  const bool detailed = profile->detailed_log;
  if (detailed) WriteLog(log_date_time, " Destination foldr does not exist. Nothing to compare.");
  compare_mode = 0;
  std::filesystem::create_directories(folder, ec);
  if (!ec) {
    if (detailed) {
      WriteLog(log_date_time, " Force Directories " + folder);
      WriteLog(log_date_time, " Destination files does not exist. Nothing to compare.");
    }
  } else {
    LogSystemError(ec.value(), folder, true);
    skip_file = true;
  }
}
