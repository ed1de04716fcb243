/*
 * Stores and reads back the paths of queued files. Add and the path setters meet in SetPaths,
 * which splits each path, finds the kept copy of its folder and of the folder pair, and has
 * KeepPaths append the names to the current chunk. Readers start at the entry's pointer, step back
 * to the pair's address and forward through the names. An entry's paths, and views of them, last
 * only as long as the queue's chunks and folders.
 */
#include "engine/runner/TransferQueue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A path's folder (up to and with its last "/") and the name after it.
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path) {
  // "/in/a.txt" gives "/in/" and "a.txt"; "a.txt" gives an empty folder and "a.txt". Both views
  // point into the caller's string, which must outlive them.
  const size_t slash = path.rfind('/');
  const size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  return {path.substr(0, name_at), path.substr(name_at)};
}

std::string Joined(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + name.size());
  path += folder;
  path += name;
  return path;
}

// A name's length as the queue keeps it in front of the name: 7 bits a byte, low bits first.
size_t LengthBytes(size_t length) {
  // Must match what PutName writes, since KeepPaths reserves room by it: 127 takes one byte, 300
  // takes two, and 0 still takes one.
  size_t bytes = 1;
  while (length >= 0x80) length >>= 7, ++bytes;
  return bytes;
}

char* PutName(char* at, std::string_view name) {
  // Length 300 goes out as 0xAC (its low seven bits, 44, with the high bit set) and then 0x02;
  // length 0 goes out as a single 0 byte.
  for (size_t left = name.size();; left >>= 7) {
    *at++ = static_cast<char>((left & 0x7F) | (left >= 0x80 ? 0x80 : 0));
    if (left < 0x80) break;
  }
  if (!name.empty()) std::memcpy(at, name.data(), name.size());
  return at + name.size();
}

}  // namespace

const tTransferQueueItem::FolderPair* tTransferQueueItem::Folders() const {
  const FolderPair* folders = nullptr;
  // Copied out with memcpy because the address follows names of any length and so may lie
  // unaligned.
  if (paths_) std::memcpy(&folders, paths_ - folders_before_, sizeof folders);
  return folders;
}

std::string_view tTransferQueueItem::NameAt(const char* at, const char** end) {
  size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    length |= static_cast<size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  *end = at + length;
  return {at, length};
}

std::string_view tTransferQueueItem::LocalFolder() const { return paths_ ? *Folders()->first : std::string_view(); }

std::string_view tTransferQueueItem::RemoteFolder() const { return paths_ ? *Folders()->second : std::string_view(); }

std::string_view tTransferQueueItem::LocalName() const {
  if (!paths_) return {};
  const char* end = nullptr;
  return NameAt(paths_, &end);
}

std::string_view tTransferQueueItem::RemoteName() const {
  if (!paths_) return {};
  const char* end = nullptr;
  const std::string_view local = NameAt(paths_, &end);
  return remote_name_apart_ ? NameAt(end, &end) : local;
}

std::string tTransferQueueItem::LocalPath() const { return Joined(LocalFolder(), LocalName()); }

std::string tTransferQueueItem::RemotePath() const { return Joined(RemoteFolder(), RemoteName()); }

tTransferQueueItem& TransferQueue::Add(const tTransferQueueItem& item, const std::string& local_path,
                                       const std::string& remote_path) {
  if (count_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<tTransferQueueItem[]>(kBlock));
  tTransferQueueItem& entry = (*this)[count_];
  // This copies paths_ too, which may point into another queue's chunks, so SetPaths has to follow
  // before the entry's paths are read.
  entry = item;
  ++count_;
  SetPaths(entry, local_path, remote_path);
  return entry;
}

void TransferQueue::SetPaths(tTransferQueueItem& item, const std::string& local_path, const std::string& remote_path) {
  const auto [local_folder, local_name] = SplitPath(local_path);
  const auto [remote_folder, remote_name] = SplitPath(remote_path);
  // Folder returns one address per distinct text, so comparing addresses is enough to find a pair
  // already kept.
  const auto [pair, added] = folder_pairs_.emplace(Folder(local_folder), Folder(remote_folder));
  if (added) text_bytes_ += sizeof(FolderPair);
  const FolderPair* folders = &*pair;
  KeepPaths(item, folders, local_name, remote_name);
}

void TransferQueue::SetLocalPath(tTransferQueueItem& item, const std::string& path) {
  SetPaths(item, path, item.RemotePath());
}

void TransferQueue::SetRemotePath(tTransferQueueItem& item, const std::string& path) {
  SetPaths(item, item.LocalPath(), path);
}

runner::LocalIdentity TransferQueue::UploadedSource(const tTransferQueueItem& item) const {
  // The key is the entry's address, so a copy of the entry finds nothing.
  const auto found = uploaded_sources_.find(&item);
  return found == uploaded_sources_.end() ? runner::LocalIdentity() : found->second;
}

void TransferQueue::SetUploadedSource(const tTransferQueueItem& item, const runner::LocalIdentity& source) {
  uploaded_sources_[&item] = source;
}

const std::string* TransferQueue::Folder(std::string_view folder) {
  const auto found = folders_.find(folder);
  if (found != folders_.end()) return &*found;
  text_bytes_ += folder.size();
  return &*folders_.emplace(folder).first;
}

void TransferQueue::KeepPaths(tTransferQueueItem& item, const FolderPair* folders, std::string_view local_name,
                              std::string_view remote_name) {
  const bool apart = remote_name != local_name;
  const size_t size = LengthBytes(local_name.size()) + local_name.size() +
                      (apart ? LengthBytes(remote_name.size()) + remote_name.size() : 0);
  // The folder pair's address is written again where it changes, and where the entry would lie
  // further from it than it can tell.
  constexpr auto kFarthest = std::numeric_limits<decltype(item.folders_before_)>::max();
  // On the first call folders_kept_ is null and so differs, which also keeps the subtraction from
  // running on pointers not yet set.
  bool keep_folders = folders != folders_kept_ || static_cast<size_t>(chunk_next_ - folders_kept_at_) > kFarthest;
  if ((keep_folders ? sizeof folders : 0) + size > chunk_left_) {
    const size_t chunk = std::max(sizeof folders + size, kNameChunk);
    name_chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
    chunk_next_ = name_chunks_.back().get();
    chunk_left_ = chunk;
    // folders_before_ can only reach back within one chunk, so a new chunk starts with the address
    // even when the pair is unchanged.
    keep_folders = true;
  }
  if (keep_folders) {
    std::memcpy(chunk_next_, &folders, sizeof folders);
    folders_kept_ = folders;
    folders_kept_at_ = chunk_next_;
    chunk_next_ += sizeof folders;
    chunk_left_ -= sizeof folders;
    text_bytes_ += sizeof folders;
  }
  char* const bytes = chunk_next_;
  char* const end = PutName(bytes, local_name);
  if (apart) PutName(end, remote_name);
  chunk_next_ += size;
  chunk_left_ -= size;
  text_bytes_ += size;
  item.paths_ = bytes;
  // With 8-byte pointers, "a.txt" first in a chunk lies at byte 8 and keeps 8; the folder's next
  // file lies at 14 (one length byte and five of name) and keeps 14, so both reach the address at
  // byte 0.
  item.folders_before_ = static_cast<uint16_t>(bytes - folders_kept_at_);
  item.remote_name_apart_ = apart;
}
