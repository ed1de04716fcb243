#pragma once
// FileInHand: what the per-file steps of the worker (decision, destination preparation, transfer,
// outcome, mail, after-file action, source deletion) hand on to each other for the queued file in
// hand. Reset at the head of every queued file.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/LocalPath.h"

class tTransferQueueItem;

namespace runner {

// What the server said of a file's time when asked for the comparison.
enum class RemoteTimeAnswer {
  Listing,  // not asked (MDTM is not used in this run): the listing's time stands
  Time,     // the server's own time (MDTM)
  Unknown,  // no time now: a transient refusal (4xx), no reply, or a reply that does not fit
  Gone,     // 550: the file is no longer there, or cannot be read
};

// Whether a file is known to exist on one side. Decided from a listing entry or a local stat,
// never from a time of 0 or a size of -1.
enum class Presence { Present, Absent, Unknown };

// What a local path names at one moment: the file (device, inode), its size and its time of last
// change; or that nothing is there. Equal only when the same file is there, unchanged.
struct LocalIdentity {
  bool exists = false;
  uint64_t device = 0, inode = 0;
  int64_t size = -1;
  int64_t mtime_ns = 0;
  bool operator==(const LocalIdentity&) const = default;
  // Whether both name one existing file (its bytes may differ).
  bool SameFileAs(const LocalIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};
LocalIdentity LocalIdentityOf(const std::string& path);

class OwnFileRecord;

// What a run holds of a partial file it made: the file's record, so that another run's clean-up
// (RemoveLeftPartialFiles) passes over it, and a descriptor on the file opened before any of its
// bytes were written. A file made with no name (`unnamed`) is reached only through that
// descriptor, and vanishes with it, until its record is on disk and it takes its name
// (NamePartialFile). The descriptor of a named file may be given back before the record goes (a
// group's sync needs only one on each file system, PendingDownloads::Add).
struct PartialHold {
  std::shared_ptr<const OwnFileRecord> record;
  std::shared_ptr<const int> descriptor;  // closed with its last copy, before the record goes
  // The file made: its name is renamed or removed only while it still names this file.
  std::optional<platform::LocalFileId> made;
  bool unnamed = false;  // made with no name yet (O_TMPFILE)
  int fd() const { return descriptor ? *descriptor : -1; }
  void reset() {
    descriptor.reset();
    record.reset();
    made.reset();
    unnamed = false;
  }
};

struct FileInHand {
  tTransferQueueItem* item = nullptr;  // the queue entry (owned by the queue)
  int32_t queue_index = -1;            // its place in the queue
  // The file's two paths; the destination's changes when it takes a dated folder or a temporary
  // name.
  std::string local_file;
  std::string remote_file;
  platform::DateTime remote_time;         // the listing's time, then the server's own once read
  bool remote_time_date_only = false;     // remote_time is a listed day without its time of day
  bool remote_time_zone_unknown = false;  // ... on the server's clock, in a zone neither named nor learned
  int32_t remote_time_slack_minutes = 0;  // ... in a zone that may be this far off either way
  // What the comparison's question to the server gave.
  RemoteTimeAnswer remote_answer = RemoteTimeAnswer::Listing;
  // Where that answer is a time (Time): the MDTM reply's digits as they stand, which the same
  // question asked before the source's deletion must give again.
  platform::DateTime remote_time_told;
  // The MDTM question for remote_time_told goes with the download's own command (FTP), and its
  // answer is taken when the download returns.
  bool time_asked_with_download = false;
  platform::DateTime local_file_time;   // read by the comparison; 0 until then
  platform::DateTime source_file_time;  // the time that source-date variables in the destination take
  // The source's size: the listing's, for an upload the local file's once decided; -1 unknown (the
  // file is then not moved). The transport is told it when the transfer starts.
  int64_t size = -1;
  bool size_approximate = false;     // the listing's size is no exact byte count: a shorter download is whole
  bool need_transfer = true;         // the comparison found the two sides different (or made none)
  bool skip_file = false;            // a step decided that the file is not moved
  bool binary = true;                // transfer type chosen for this file; restore attempts keep it
  bool resume = false;               // continue after the bytes at the destination (append rules, binary only)
  int64_t position = 0;              // start offset of the next transfer attempt
  bool counted = false;              // the file has been counted (processed and succeeded or failed)
  bool counted_success = false;      // ... and counted as succeeded
  bool local_folder_failed = false;  // the local destination folder could not be made
  // ... because the way there is refused (a link not followed, the data folder) in a task's rule:
  // the file is skipped, not failed, as such a link met while the queue is built.
  bool local_folder_refused = false;
  Presence local = Presence::Unknown;  // set by the timestamp comparison of synchronise rules
  Presence remote = Presence::Unknown;
  // A download in progress goes to this file beside the destination; it replaces the
  // destination only when complete. Empty when the download continues the destination itself
  // (an append rule whose destination holds fewer bytes than the server's file).
  std::string partial_path;
  // The download is complete in partial_path and waits to be synced and put in place with a group
  // of files (PendingDownloads); its remaining steps run then.
  bool awaits_commit = false;
  // Held while partial_path is this run's (CreatePartialFile). Dropped once the file is renamed or
  // removed.
  PartialHold partial_hold;
  // The local destination as the decision saw it; a download replaces only that.
  LocalIdentity destination_seen;
  // An appending download that writes into the destination: its length before the first attempt
  // (-1: no file). An attempt that does not complete cuts it back to this.
  int64_t append_base = -1;
  // An upload: the source as the last attempt began to read it. Once the upload completed it is the
  // file the server's copy was made of; a source no longer so (grown or changed since) is neither
  // deleted nor given the server's time.
  LocalIdentity sent_source;
  // Backup mode: the destination is linked under its backup name just before the new copy
  // replaces it, so that a failed or cut download leaves no backup of a file that stays as it was.
  bool backup_on_replace = false;
};

// The partial file of a download: the destination's path + ".quillbeck-" + 12 lower-case hex digits
// of `tag` + ".part", the destination's name shortened where the folder's name limit asks.
std::string PartialFilePath(const std::string& destination, uint64_t tag);
// Whether a name has that form. Only a name: a server or a user may give any file such a name, so
// it is never taken as proof that a file is ours (OwnFiles.h keeps that proof).
bool IsPartialFileName(const std::string& name);
// A new name of that form beside a server file, for a copy of it that takes the file's name only
// once complete.
std::string RemotePartialFilePath(const std::string& destination);
// Creates a new, empty partial file for `destination`, recorded in `records_folder` first
// (OwnFileRecord) under a name no other file has (`name`), and holds it; false (errno set, and
// `failed` given the path that failed: the records folder or the partial file) when it cannot be
// made. The file has no name yet (hold.unnamed) where its file system allows it: it takes `name`
// only once its record is on disk (NamePartialFile). Elsewhere the record is put on disk first and
// the file is made under `name`. Where the destination is not there (`destination_absent`) a file
// with no name gets no record: it is never named but as the destination (ReplaceDestination).
bool CreatePartialFile(const std::string& destination, const std::string& records_folder, std::string& name,
                       PartialHold& hold, std::string* failed = nullptr, bool destination_absent = false);
// Gives a partial file made with no name the name its record holds (`name`), never over another
// file: its record and its data must be on disk first. Nothing to do for a named one. False (errno
// set) when it cannot.
bool NamePartialFile(const std::string& name, PartialHold& hold);
// Removes the partial files in `folder` (not below it) whose records no run holds: those a run cut
// short (killed, crashed, power lost) left behind, each only while its name still holds the very
// file recorded. A file under a record without that identity is kept. Either way the record goes.
struct LeftPartialFiles {
  std::vector<std::string> removed;
  std::vector<std::string> kept;  // under a record without an identity
};
LeftPartialFiles RemoveLeftPartialFiles(const std::string& records_folder, const std::string& folder);

// The MD5 digest (32 hex digits, as written) in a server's reply: an FTP reply line (only a 2xx
// reply counts; the first 32-hex-digit word after the code) or a bare digest (SFTP). "" when none.
std::string Md5DigestFromReply(const std::string& reply);
// The moments a file's listed remote time may stand for where the listing gives no single one: a
// listed day spans that day; a time in a zone neither named nor learned may be any zone's, 14 hours
// either side of UTC. nullopt for a single moment.
struct TimeSpan {
  platform::DateTime start, end;
};
std::optional<TimeSpan> RemoteTimeSpan(const FileInHand& file);
// Whether two times are no more than `tolerance_seconds` apart (the comparison's "identical").
bool WithinTolerance(platform::DateTime a, platform::DateTime b, int32_t tolerance_seconds);
// A time as the task log writes it: "dd.mm.yyyy hh:mm:ss".
std::string DateTimeText(platform::DateTime time);
// Whether a local path names an existing regular file: Absent only when stat says it does not
// exist; Unknown when it cannot be told (no permission, not a regular file, a link whose
// target is gone).
Presence LocalPresence(const std::string& path);

}  // namespace runner
