#include "engine/runner/TransferQueue.h"

#include <algorithm>
#include <cstring>

namespace {

// A path's folder (up to and with its last "/") and the name after it.
std::pair<std::string_view, std::string_view> SplitPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  return {path.substr(0, name_at), path.substr(name_at)};
}

std::string Joined(const std::string* folder, std::string_view name) {
  std::string path;
  path.reserve((folder ? folder->size() : 0) + name.size());
  if (folder) path += *folder;
  path += name;
  return path;
}

}  // namespace

std::string tTransferQueueItem::LocalPath() const { return Joined(local_folder_, LocalName()); }

std::string tTransferQueueItem::RemotePath() const { return Joined(remote_folder_, RemoteName()); }

tTransferQueueItem& TransferQueue::Add(const tTransferQueueItem& item, const std::string& local_path,
                                       const std::string& remote_path) {
  if (count_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<tTransferQueueItem[]>(kBlock));
  tTransferQueueItem& entry = (*this)[count_];
  entry = item;
  ++count_;
  SetPaths(entry, local_path, remote_path);
  return entry;
}

void TransferQueue::SetPaths(tTransferQueueItem& item, const std::string& local_path, const std::string& remote_path) {
  const auto [local_folder, local_name] = SplitPath(local_path);
  const auto [remote_folder, remote_name] = SplitPath(remote_path);
  item.local_folder_ = Folder(local_folder);
  item.remote_folder_ = Folder(remote_folder);
  SetNames(item, local_name, remote_name);
}

void TransferQueue::SetLocalPath(tTransferQueueItem& item, const std::string& path) {
  SetPaths(item, path, item.RemotePath());
}

void TransferQueue::SetRemotePath(tTransferQueueItem& item, const std::string& path) {
  SetPaths(item, item.LocalPath(), path);
}

runner::LocalIdentity TransferQueue::UploadedSource(const tTransferQueueItem& item) const {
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

void TransferQueue::SetNames(tTransferQueueItem& item, std::string_view local_name, std::string_view remote_name) {
  const bool apart = remote_name != local_name;
  const size_t size = local_name.size() + (apart ? remote_name.size() : 0);
  if (size > chunk_left_) {
    const size_t chunk = std::max(size, kNameChunk);
    name_chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
    chunk_next_ = name_chunks_.back().get();
    chunk_left_ = chunk;
  }
  char* const bytes = chunk_next_;
  if (!local_name.empty()) std::memcpy(bytes, local_name.data(), local_name.size());
  if (apart && !remote_name.empty()) std::memcpy(bytes + local_name.size(), remote_name.data(), remote_name.size());
  chunk_next_ += size;
  chunk_left_ -= size;
  text_bytes_ += size;
  item.names_ = bytes;
  item.local_name_size_ = static_cast<uint32_t>(local_name.size());
  item.remote_name_size_ = static_cast<uint32_t>(remote_name.size());
  item.remote_name_apart_ = apart;
}
