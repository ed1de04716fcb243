#pragma once
// QueueBuilder: turns a rule's two paths into the rule run's flat transfer queue, by one walk of
// the folder tree (the rule's own folder, then each subfolder depth first) that scans each folder
// the download way (the remote listing is the source) or the upload/synchronise way (the local
// folder is the source, the remote listing the other side), with the extension, name, size and
// age filters and the folder exclusions.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/profiles/CustomFtpServer.h"
#include "engine/runner/RuleRun.h"
#include "engine/transports/BaseTransport.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/MountPoints.h"

namespace runner {

// A local file's size by opening it; -1 when it does not exist or cannot be opened (open_error is
// then errno of the open, or 0 when it does not exist).
int64_t LocalFileSize(const std::string& path, int& open_error);

// Whether the way to a local file or folder is refused (a link that is not followed, the data
// folder): platform::LocalErrorText(EACCES) then says why.
bool LocalWayRefused(std::string path);

// The most a rule's transfer queue may hold (TransferQueue::Bytes): past it the
// rule fails, so that a server listing folders without end cannot take the memory that every
// task of the process shares. A million files take about a seventh of it.
constexpr size_t kMaxQueueBytes = size_t(512) * 1024 * 1024;

// What the queue builder asks of the worker that runs it.
struct QueueBuilderHost {
  std::function<void(const std::string& line)> log;  // one task-log line
  // " [Error] " + the system's text for `error_code` + " " + subject (as_error and error_code != 0).
  std::function<void(int error_code, const std::string& subject, bool as_error)> log_system_error;
  std::function<bool()> stop_requested;    // a stop of the run was asked for
  std::function<bool()> paused;            // the task was paused
  std::function<void()> report_preparing;  // the task state "preparing the queue", unless paused
  // Lists a remote folder into the transport's listing with restore attempts: 1 listed, 0 refused
  // by the server, -1 failed or not fully understood.
  std::function<int32_t(const std::string& folder)> list_remote_folder;
  // The server's own time of a remote file, where the session reads times with MDTM (time is
  // left as it is otherwise).
  std::function<void(const std::string& remote_path, platform::DateTime& time)> remote_file_time;
  // The age filter applies and a download's local destination is looked at; an explorer
  // transfer moves what its caller chose.
  bool chooses_files = true;
  bool detailed_log = false;
  bool mask_is_case_sencitive = false;
  platform::DateTime run_started_at;  // date variables in the rule's own paths take this time
  size_t queue_limit_bytes = kMaxQueueBytes;
  // Where the records of this engine's partial files are (runner::OwnFileRecord): those files are
  // left out of the local side.
  std::string own_files_folder;
};

class QueueBuilder {
 public:
  QueueBuilder(TBaseTransport& transport, RuleRun& run, platform::Clock& clock, const QueueBuilderHost& host);

  // Scans the rule's paths into the run's queue; the rule counts as failed (listing_failed, a
  // failed file) for each folder whose content could not be known.
  void Build(profiles::CustomFtpRule& rule, const std::string& remote_path, const std::string& local_path);
  // Sets DestinationCaseTwin on the entries of the finished queue.
  static void MarkDestinationCaseTwins(TransferQueue& queue);

  // A remote name that may become one local path component: not empty, not "." or "..", no "/",
  // "\", NUL or control character.
  static bool IsSafeRemoteName(const std::string& name);
  // Whether a local name holds a NUL or another control character (C0 or DEL).
  static bool HasControlCharacter(const std::string& name);
  // A name converted by the rule's to_lower / to_upper option.
  static std::string ConvertNameCase(const RuleRun& run, const std::string& name);

 private:
  class RemoteChainGuard;
  // One folder level in hand: its two sides, split into folder and mask, and the subfolders it
  // queues for the walk.
  struct Folder {
    std::string remote_folder, remote_mask, local_folder, local_mask;
    int32_t depth = 0;
    bool follow_subfolders = false;
    std::vector<TtmpFTPDirsListItem> subfolders;
  };

  // The walk: one folder level, then its subfolders. depth is 0 for the rule's own paths (date
  // variables are expanded there only).
  void Walk(profiles::CustomFtpRule& rule, const std::string& remote_path, const std::string& local_path, int32_t depth,
            bool remote_absent);
  // The folder level's two paths (the source side is the remote one for a download); false when
  // the rule's own local folder is not usable.
  bool PrepareFolder(const std::string& remote_path, const std::string& local_path, bool download, Folder& folder);
  // The two scans of one folder; false when the folder's content is unknown (its subfolders are
  // then not walked either).
  bool ScanDownload(profiles::CustomFtpRule& rule, Folder& folder, RemoteChainGuard& chain);
  bool ScanUploadOrSynchronise(profiles::CustomFtpRule& rule, Folder& folder, bool remote_absent,
                               RemoteChainGuard& chain);
  // The upload/synchronise scan in its steps: the local folder read (and its subfolders queued),
  // the remote listing of the same folder, the local files queued, and (synchronise) the entries
  // present on the server only.
  struct LocalEntry {
    std::string name;
    bool is_dir = false;
    bool is_link = false;  // a symbolic link (is_dir: to a folder)
    platform::DateTime time;
    // A file's size when it can be read, else -1 with the reason (errno; 0 when it is gone).
    int64_t size = -1;
    int read_error = 0;
  };
  // A local folder's entries in little memory: a packed record each, every name's bytes in one
  // shared text (a folder of a million files would otherwise hold a million strings). Once
  // settled, they lie in blocks in name order, and the blocks already read go while the folder's
  // files are queued: a large folder's entries and its queue entries are not held whole at once.
  class LocalEntries {
   public:
    size_t size() const { return settled_ ? count_ : records_.size(); }
    LocalEntry operator[](size_t index) const;  // the entry whole (not one released)
    // While the folder is read. False when the names' bytes would go past what a record can point
    // at (4 GiB).
    bool push_back(const LocalEntry& entry);
    void SortByName();
    void EraseIf(const std::function<bool(const LocalEntry&)>& drop);
    // Lays the entries out in blocks, each as large as it needs; only reads follow.
    void Settle();
    // The entries before `count` are not asked for again: the blocks that hold only those go.
    void Release(size_t count);

   private:
    // 24 bytes. A local name is one path component (at most NAME_MAX, 255 bytes), and errno
    // values fit in a byte.
    struct Record {
      int64_t size;
      platform::DateTime time;
      uint32_t name_at;  // the name's bytes: names[name_at, name_at + name_size) of its text
      uint8_t name_size;
      uint8_t read_error;
      bool is_dir;
      bool is_link;
    };
    struct Block {
      std::vector<Record> records;
      std::string names;
    };
    static constexpr size_t kBlock = 4096;  // entries a settled block
    static std::string_view Name(const std::string& names, const Record& record) {
      return {names.data() + record.name_at, record.name_size};
    }
    // While the folder is read.
    std::vector<Record> records_;
    std::string names_;
    // Settled (a released block is null).
    bool settled_ = false;
    size_t count_ = 0;
    std::vector<std::unique_ptr<Block>> blocks_;
    size_t released_ = 0;  // blocks released, from the first
  };
  struct LocalSide {
    bool exists = false;
    bool read = false;
    size_t listed = 0;  // what the folder held: every entry, special files and skipped names too
    LocalEntries entries;
    std::set<std::string> subfolders;          // every local subfolder's name (also when not followed)
    std::vector<std::string> subfolder_names;  // parallel to the subfolder records made from them
    std::set<std::string> special;             // names of sockets, pipes and devices (never read)
    std::set<std::string> refused;             // names of links not followed, and of the data folder
  };
  // The folders and plain files of a local folder (the partial files recorded in own_files_folder
  // left out), sorted by name; false with errno set when it cannot be read.
  static bool ReadLocalFolder(const std::string& folder, const std::string& own_files_folder, LocalEntries& entries,
                              std::vector<std::string>* special = nullptr,
                              std::map<std::string, std::string>* refused = nullptr);
  bool ReadLocalSide(const profiles::CustomFtpRule& rule, Folder& folder, LocalSide& local);
  bool ListRemoteSide(const profiles::CustomFtpRule& rule, Folder& folder, bool remote_absent, RemoteChainGuard& chain,
                      const LocalSide& local);
  // True (the folder failed, with its line) when a mirror that deletes would delete on the evidence
  // of an empty folder on the side it mirrors from.
  bool MirrorsAnEmptySide(const profiles::CustomFtpRule& rule, const Folder& folder, const LocalSide& local,
                          bool remote_absent);
  // Whether the listing's entry is of a kind that cannot be told, for this folder: as the
  // transport says, or a link taken for a file where a local folder has its name.
  bool RemoteKindUnknown(int32_t index, const LocalSide& local);
  // The local entries are released as they are queued.
  void QueueLocalFiles(const profiles::CustomFtpRule& rule, const Folder& folder, LocalSide& local);
  // Indexes the folder's listing by name for the local files' look-ups (unless it is in name order).
  void IndexListing();
  // Adds the listing's file entries of this name, in listing order.
  void AddListedFiles(const std::string& name, std::vector<int32_t>& files) const;
  std::string_view NameOf(int32_t index) const { return listing_.Name(static_cast<size_t>(index)); }
  static std::string_view NameOf(const std::string& name) { return name; }
  void QueueServerOnlyEntries(const profiles::CustomFtpRule& rule, Folder& folder, const LocalSide& local);
  void WalkSubfolders(profiles::CustomFtpRule& rule, const Folder& folder);

  // One task-log line. Each line the builder writes is one line of the log, and names in it come
  // from listings: every control character in it is written out (platform::EscapeControlCharacters).
  void Log(const std::string& line);
  void LogSystemError(int error_code, const std::string& subject, bool as_error);
  // True (after " Canceled by user.") when a stop of the run was asked for.
  bool Canceled();
  // True when the scan is to end: the queue went past its bound, or Canceled().
  bool Halted();
  // Adds an entry to the run's queue, unless the queue would go past its bound: then the queue is
  // emptied, the rule fails with a line that says why, and the scan ends.
  void Enqueue(const tTransferQueueItem& item, const std::string& local_path, const std::string& remote_path);
  // The server side of an item: the listed entry at `index`.
  void TakeListedRemoteSide(int32_t index, tTransferQueueItem& item) const;
  // A folder whose content is unknown: its error line, and the rule counts as failed.
  void FailFolder(const std::string& error_line);
  // A remote name that cannot become a local one: its error line, and the file counts as failed.
  void SkipName(const std::string& error_line);
  // One line for each name the folder's listing left out for its length (TBaseTransport::
  // listing_name_limit); the rule does not count as failed for them.
  void SayNamesLeftOut(const std::string& remote_folder);
  // A local name whose way is refused (a link not followed, the data folder), for `reason`: its
  // line; nothing of it is processed, and the rule does not count as failed for it.
  void SkipRefusedLocal(const std::string& reason);
  // Logs a remote entry whose kind cannot be told; the rule counts as failed.
  void LogKindUnknown(const std::string& remote_path);
  void LogSpecial(const std::string& path);
  void LogSpecialBeside(const std::string& special_path, const std::string& other_path);
  // Whether the rule's exclusion list names this subfolder (said in the detailed log).
  bool Excluded(const profiles::CustomFtpRule& rule, const std::string& name, const std::string& shown);
  TtmpFTPDirsListItem& AddSubfolder(Folder& folder, const std::string& name);
  // The age filter's threshold: now minus (process_not_older_index + 1) days; logs its line.
  platform::DateTime AgeThreshold(const profiles::CustomFtpRule& rule);

  // `local_folder_missing`: the local folder was found not to be there as its listing began, so
  // the local path is not looked at (the walk would end at that folder).
  void AddRemoteFileToQueue(int32_t index, const std::string& remote_folder, const std::string& local_folder,
                            const std::string& local_name, const profiles::CustomFtpRule& rule,
                            bool local_folder_missing);
  void AddLocalFileToQueue(const LocalEntry& entry, const std::string& local_folder, const std::string& remote_folder,
                           const std::string& remote_name, const profiles::CustomFtpRule& rule);
  bool FilterByExtension(const profiles::CustomFtpRule& rule, const std::string& folder, const std::string& name);
  bool FilterByName(const profiles::CustomFtpRule& rule, const std::string& folder, const std::string& name);
  bool FilterBySize(const profiles::CustomFtpRule& rule, int64_t size);
  bool MatchMaskList(const std::string& list, const std::string& name, const std::string& name2) const;
  bool MatchMaskListSpaced(const std::string& list, const std::string& name, const std::string& name2) const;
  static bool IsFolderExcluded(const std::string& list, const std::string& folder_name);
  bool QueueHasDestinationOf(const std::string& local_path, const std::string& remote_path);
  int64_t GetLocalFileSize(const std::string& path);

  TBaseTransport& transport_;
  RuleRun& run_;
  platform::Clock& clock_;
  const QueueBuilderHost& host_;
  // Local folders being scanned, outermost first (device, inode): a link back into one of them
  // is not followed.
  std::vector<std::pair<uint64_t, uint64_t>> scan_chain_;
  // Remote folders being scanned, by the signature of their listings.
  std::vector<std::string> remote_chain_;
  // The listing of the folder in hand (shared with the transport), its file entries sorted by name
  // unless the listing itself is in name order (one look-up per local file; a walk of the listing
  // for each would cost a large folder the square of its size), and the entries a local file of a
  // synchronisation has taken as its own remote side.
  TransportListing listing_;
  std::vector<int32_t> listed_files_;
  bool listing_in_order_ = false;
  std::vector<bool> listing_taken_;
  bool queue_full_ = false;
  // The file-system and mount tables, read once a walk, where a mirror first asks of them.
  std::optional<platform::MountTables> mount_tables_;
};

}  // namespace runner
