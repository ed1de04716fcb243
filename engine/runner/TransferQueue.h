#pragma once
// TransferQueue: a rule run's queued files in little memory, so that a folder of a million files
// costs tens of megabytes, not hundreds. One packed entry of 48 bytes per file, in blocks of a
// fixed count (an entry stays where it is while the queue grows: the file in hand and the
// downloads waiting for their commit point at theirs); each folder path kept once, and each pair
// of a local and a remote folder; every entry's names in shared chunks, after the pointer to its
// folder pair that the entries of one folder in a row share. An entry's two paths are put
// together when asked for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/runner/FileInHand.h"
#include "platform/DateTime.h"

// One queued file. A new entry has empty paths, sizes -1, times 0 and TransferMode 2.
class tTransferQueueItem {
 public:
  std::string LocalPath() const;   // full local file path
  std::string RemotePath() const;  // full remote path
  // The paths' two parts: the folder (with its last "/") and the name after it.
  std::string_view LocalFolder() const;
  std::string_view LocalName() const;
  std::string_view RemoteFolder() const;
  std::string_view RemoteName() const;

  int64_t LocalSize = -1;                  // -1: missing or size not obtained
  platform::DateTime LocalTime;            // last-write time (local time); 0: not obtained
  int64_t RemoteSize = -1;                 // -1: not found in the listing
  platform::DateTime RemoteTime;           // time from the listing; 0: not found
  int8_t TransferMode = 2;                 // 0 download, 1 upload, 2 synchronise / no transfer
  uint16_t RemoteTimeSlackMinutes = 0;     // ... which may be this far off either way (its zone's season)
  bool RemoteTimeDateOnly : 1 = false;     // ... and the listing gave only its day (no time of day)
  bool RemoteTimeZoneUnknown : 1 = false;  // ... in the server's zone, which the profile does not name
  bool RemoteSizeApproximate : 1 = false;  // RemoteSize is no exact byte count (VMS blocks)
  bool Transferred : 1 = false;            // this run moved the file completely (set by the per-file work)
  // Whether the file was seen on each side. "Present on one side only" is decided from these, never
  // from a size of -1 or a time of 0. A side whose listing failed is never reached: such a folder
  // queues nothing.
  bool LocalExists : 1 = false;
  bool RemoteExists : 1 = false;
  // Another entry's local or remote path differs from this one's only in letter case: where a
  // disk or server ignores case the two are one file, so neither source is deleted.
  bool DestinationCaseTwin : 1 = false;

 private:
  friend class TransferQueue;
  using FolderPair = std::pair<const std::string*, const std::string*>;  // local, remote
  const FolderPair* Folders() const;
  // The name whose length starts at `at`; `end` is set past its last byte.
  static std::string_view NameAt(const char* at, const char** end);

  bool remote_name_apart_ : 1 = false;  // the remote name differs from the local one
  // How far before paths_ the address of the entry's pair of folders is kept.
  uint16_t folders_before_ = 0;
  // Where the queue keeps this entry's names (nothing: empty paths): the local name (its length
  // first, 7 bits a byte, low bits first, the high bit set where another byte follows), then the
  // remote name the same way when it differs.
  const char* paths_ = nullptr;
};
static_assert(sizeof(tTransferQueueItem) == 48, "a queue of a million files holds a million entries");

class TransferQueue {
 public:
  TransferQueue() = default;
  TransferQueue(TransferQueue&&) = default;
  TransferQueue& operator=(TransferQueue&&) = default;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  tTransferQueueItem& operator[](size_t index) { return blocks_[index / kBlock][index % kBlock]; }
  const tTransferQueueItem& operator[](size_t index) const { return blocks_[index / kBlock][index % kBlock]; }
  // Adds a copy of `item` (its own paths aside) under the two paths. The entry stays where it is
  // until the queue is cleared.
  tTransferQueueItem& Add(const tTransferQueueItem& item, const std::string& local_path,
                          const std::string& remote_path);
  // Gives an entry (of this queue, or one standing alone while the queue lasts) new paths.
  void SetPaths(tTransferQueueItem& item, const std::string& local_path, const std::string& remote_path);
  void SetLocalPath(tTransferQueueItem& item, const std::string& path);
  void SetRemotePath(tTransferQueueItem& item, const std::string& path);
  // The local source as this run's upload of `item` left it (nothing when it was not uploaded): the
  // deletion and the time stamp after the queue touch only a source that is still that file,
  // unchanged. Kept apart from the entries: few of a large queue are uploaded.
  runner::LocalIdentity UploadedSource(const tTransferQueueItem& item) const;
  void SetUploadedSource(const tTransferQueueItem& item, const runner::LocalIdentity& source);
  // What the queue holds: its entries, folder paths and names (the room of a block or chunk not
  // yet used aside).
  size_t Bytes() const { return count_ * sizeof(tTransferQueueItem) + text_bytes_; }
  void clear() { *this = TransferQueue(); }

 private:
  static constexpr size_t kBlock = 1024;       // entries a block
  static constexpr size_t kNameChunk = 65536;  // bytes a chunk of names

  using FolderPair = tTransferQueueItem::FolderPair;
  const std::string* Folder(std::string_view folder);
  // Keeps the entry's folder pair and names; the entry points at them.
  void KeepPaths(tTransferQueueItem& item, const FolderPair* folders, std::string_view local_name,
                 std::string_view remote_name);

  std::vector<std::unique_ptr<tTransferQueueItem[]>> blocks_;
  size_t count_ = 0;
  // Looked up by a part of a path, without a copy of it.
  struct FolderHash {
    using is_transparent = void;
    size_t operator()(std::string_view folder) const { return std::hash<std::string_view>()(folder); }
  };
  std::unordered_set<std::string, FolderHash, std::equal_to<>> folders_;  // each folder once, never moved
  std::set<FolderPair> folder_pairs_;                                      // each pair once, never moved
  std::vector<std::unique_ptr<char[]>> name_chunks_;
  char* chunk_next_ = nullptr;  // the last chunk's first byte not yet used
  size_t chunk_left_ = 0;       // ... and how many follow it
  // The folder pair the last entries' names follow, and where its address is kept.
  const FolderPair* folders_kept_ = nullptr;
  const char* folders_kept_at_ = nullptr;
  size_t text_bytes_ = 0;       // folder paths and names kept
  std::unordered_map<const tTransferQueueItem*, runner::LocalIdentity> uploaded_sources_;
};
