#pragma once
// The engine's record of the files it makes under names of its own: a download's partial file
// beside its destination, an upload's staged copy beside the server's file. A name is no proof
// that a file is ours: a server, or anyone who may write to a folder, can give any file any name.
// So before a run makes such a file it writes a record of it (one small file in the records
// folder, RecordsFolderOf the data folder), and holds that record locked while the run lives; a local
// file's identity (device and inode) joins the record as soon as the file is made. The record goes
// once the file is finished with (renamed into place, or removed). A record that no run holds was
// left by a run that ended before it could finish (killed, crashed): the next run that meets its
// file removes the file, then the record.
// A user's file that a run renames for a moment (the server's lock probe) is recorded the same
// way, with the name it goes back to: the next run puts a file left under the probe name back.
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/profiles/CustomFtpServer.h"

namespace runner {

// The place of files on this machine; a server's files are at the place ServerPlace names.
inline constexpr const char* kLocalPlace = "local";
// The place of the files on a task's server: its protocol, user, host and port.
std::string ServerPlace(const profiles::CustomFtpServer& profile);

// The identity of a local file this engine made: a name may come to hold another file, this not.
struct MadeFile {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const MadeFile&) const = default;
};

// This engine user's records folder in `data_folder` (which ends in "/"): "Unfinished/" for the
// data folder's owner (the service, in its own folder), "Unfinished-<uid>/" for any other user (a
// member who runs the engine by hand on the service's folder). Each is private to its user, so no
// engine ever trusts a record that another user could have written.
std::string RecordsFolderOf(const std::string& data_folder);
// Whether `records_folder` may hold this user's records: a folder (not a link) of this user that
// no one else may write to. Records in any other are not trusted; `why` says whose it is.
bool IsOwnRecordsFolder(const std::string& records_folder, std::string* why = nullptr);
// At the engine's start: a folder at this user's records name that is not this user's own (made by
// another member's engine, or put there in place of ours) moves aside to that user's own records
// name (where his engine finds its records), or the first free name after it; one of ours that
// others may write to is made private. False, and `error` naming the folder, when it cannot be.
bool SettleRecordsFolder(const std::string& data_folder, std::string* error);

// A record of one file, held by the run that made it, or claimed by a run that clears it.
class OwnFileRecord {
 public:
  OwnFileRecord() = default;
  // Lets the record go (its lock goes with it). A local file's record goes too where the file is
  // no longer there; any other stays for the next run's clean-up.
  ~OwnFileRecord();
  OwnFileRecord(const OwnFileRecord&) = delete;
  OwnFileRecord& operator=(const OwnFileRecord&) = delete;

  // Records, in `records_folder`, that `path` at `place` is about to be made, and holds the
  // record. False (errno set) when it cannot be written. With no records folder ("") nothing is
  // recorded and the answer is true.
  // `renamed_from`, where given, says that `path` is a user's file's name of a moment: the file
  // is renamed from `renamed_from` to `path`, and is to go back.
  bool Write(const std::string& records_folder, const std::string& place, const std::string& path,
             const std::string& renamed_from = {});
  // Adds the identity of the local file just made (open as `fd`, nothing written to it yet) to the
  // held record, synced as the record is. False (errno set) when it cannot be written; true with no
  // records folder.
  bool WriteMadeFile(int fd);
  // The same, for the file whose fstat is `st`.
  bool WriteMadeFile(const struct stat& st);
  // The file is finished with (renamed, removed, or known to be gone): the record goes.
  void Finish();
  // Puts the held record, and its name in the records folder, on disk (a local file's record is
  // not synced as it is written: a group's sync takes it, PendingDownloads::Sync). False (errno
  // set) when it cannot; true with nothing held.
  bool MakeDurable() const;
  bool held() const { return fd_ >= 0; }
  // The held record's descriptor (-1 for none), and the folder it is in.
  int descriptor() const { return fd_; }
  const std::string& folder() const { return folder_; }
  const std::string& path() const { return path_; }
  // The identity recorded for the file; none where its run ended before it was written (or the
  // record was written by an older version).
  const std::optional<MadeFile>& made() const { return made_; }
  // The name a renamed user's file goes back to; "" for a file this engine made.
  const std::string& renamed_from() const { return renamed_from_; }

 private:
  friend std::vector<std::unique_ptr<OwnFileRecord>> ClaimLeftRecords(const std::string&, const std::string&,
                                                                      const std::string&, bool);
  void Release();

  int fd_ = -1;
  std::string folder_;       // the records folder
  std::string record_;       // the record's own path
  std::size_t written_ = 0;  // the record's length so far
  std::string place_, path_, renamed_from_;
  std::optional<MadeFile> made_;
};

// Whether a local file (its lstat) is still as this engine made it: a regular file of this user,
// with no other name, and, where the record holds an identity (`made`), that very file. Anything
// else under a recorded name is not ours. (A record without one is of a file that a live run has
// only just made, or that a run ended before its identity was written: RemoveLeftPartialFiles
// keeps it.)
bool IsLocalFileAsMade(const struct stat& st, const std::optional<MadeFile>& made);
// The same for the file at `path` (a link is not followed).
bool IsLocalFileAsMade(const std::string& path, const std::optional<MadeFile>& made);
// The paths at `place` (in `folder` only, when given: a path ending in "/") that a record names,
// whether a run holds it now or it was left, each with the identity recorded for it. (A renamed
// user's file is not among them.)
std::map<std::string, std::optional<MadeFile>> RecordedFiles(const std::string& records_folder,
                                                             const std::string& place, const std::string& folder = {});
// The server paths (in `folder` only, when given) that a record of any server place names, live or
// left, each with its place: a task that names the same server another way (localhost for
// 127.0.0.1, another login) meets another place's files under these names. A user's file renamed
// for a moment (a lock probe, a step aside) is among them: under that name it is no file to list.
std::map<std::string, std::string> RecordedServerFiles(const std::string& records_folder,
                                                       const std::string& folder = {});
// Whether one path at `place` is recorded as a file this engine made.
bool IsRecordedFile(const std::string& records_folder, const std::string& place, const std::string& path);
// The records at `place` (in `folder` only, when given) that no run holds: each is now held by
// the caller, who removes its file and then calls Finish(); a claim dropped without Finish()
// leaves the record for a later run.
std::vector<std::unique_ptr<OwnFileRecord>> ClaimLeftFiles(const std::string& records_folder, const std::string& place,
                                                           const std::string& folder = {});

// The same for the records of renamed user's files at `place`: the caller puts each file back
// (or finds it gone, or its name taken) and then calls Finish().
std::vector<std::unique_ptr<OwnFileRecord>> ClaimLeftRenames(const std::string& records_folder,
                                                             const std::string& place);

}  // namespace runner
