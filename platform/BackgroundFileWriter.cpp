#include "platform/BackgroundFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

BackgroundFileWriter::~BackgroundFileWriter() { Finish(); }

bool BackgroundFileWriter::Write(int64_t offset, const char* data, size_t size) {
  while (size > 0) {
    if (error_.load() != 0) return false;
    const bool follows = current_.data && offset == current_.offset + static_cast<int64_t>(current_.size);
    if (current_.data && (!follows || current_.size == kChunkSize)) Submit();
    if (!current_.data) {
      if (!TakeBuffer()) return false;
      current_.offset = offset;
    }
    const size_t n = std::min(size, kChunkSize - current_.size);
    std::memcpy(current_.data.get() + current_.size, data, n);
    current_.size += n;
    offset += static_cast<int64_t>(n);
    data += n;
    size -= n;
  }
  return error_.load() == 0;
}

int BackgroundFileWriter::Finish() {
  if (!thread_.joinable()) {
    // Never more than one chunk: written here, no thread needed.
    if (current_.size > 0 && error_.load() == 0) error_ = WriteChunk(current_);
    current_ = Chunk{};
    return error_.load();
  }
  Submit();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // Only the writing thread starts the syncing thread: joined above, it starts no more.
  if (sync_thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      syncs_stopping_ = true;
    }
    sync_changed_.notify_all();
    sync_thread_.join();
  }
  return error_.load();
}

bool BackgroundFileWriter::TakeBuffer() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !free_.empty() || buffers_ < kMaxChunks || error_.load() != 0; });
  if (error_.load() != 0) return false;
  if (!free_.empty()) {
    current_.data = std::move(free_.back());
    free_.pop_back();
  } else {
    // Uninitialised on purpose: only the bytes a download brings are ever touched.
    current_.data.reset(new char[kChunkSize]);
    ++buffers_;
  }
  current_.size = 0;
  return true;
}

void BackgroundFileWriter::Submit() {
  if (!current_.data) return;
  if (current_.size == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(current_.data));
    current_ = Chunk{};
    return;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(current_));
  }
  current_ = Chunk{};
  changed_.notify_all();
}

void BackgroundFileWriter::Run() {
  while (true) {
    Chunk chunk;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;
      chunk = std::move(queue_.front());
      queue_.pop_front();
    }
    // After a failure nothing more is written: the caller stops at its next block.
    const int error = error_.load() == 0 ? WriteChunk(chunk) : 0;
    unsynced_ += static_cast<int64_t>(chunk.size);
    const bool sync_due = error == 0 && error_.load() == 0 && unsynced_ >= kSyncEvery;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (error != 0 && error_.load() == 0) error_ = error;
      free_.push_back(std::move(chunk.data));
      if (sync_due) {
        sync_wanted_ = true;
        unsynced_ = 0;
        if (!sync_thread_.joinable()) sync_thread_ = std::thread([this] { RunSyncs(); });
      }
    }
    changed_.notify_all();
    if (sync_due) sync_changed_.notify_all();
  }
}

void BackgroundFileWriter::RunSyncs() {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      sync_changed_.wait(lock, [&] { return sync_wanted_ || syncs_stopping_; });
      if (syncs_stopping_) return;
      sync_wanted_ = false;
    }
    // A failure here is the file's: the sync before the file takes its name, on another
    // descriptor, would no longer report it. EINVAL: a file that cannot be synced.
    if (::fdatasync(fd_) != 0 && errno != EINVAL) Fail(errno);
  }
}

void BackgroundFileWriter::Fail(int error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.load() == 0) error_ = error;
  }
  changed_.notify_all();
}

int BackgroundFileWriter::WriteChunk(const Chunk& chunk) {
  const char* data = chunk.data.get();
  size_t left = chunk.size;
  off_t offset = static_cast<off_t>(chunk.offset);
  while (left > 0) {
    const ssize_t n = ::pwrite(fd_, data, left, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data += n;
    left -= static_cast<size_t>(n);
    offset += n;
  }
  return write_behind_.Wrote(chunk.size);
}

bool ReadFileBytesAt(const std::string& path, int64_t offset, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n == 0 ? EIO : errno;  // a file shorter than it was
      ::close(fd);
      errno = error;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

}  // namespace platform
