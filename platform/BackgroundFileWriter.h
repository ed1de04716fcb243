#pragma once
// BackgroundFileWriter: writes a download's data to its file on a thread of its own, so that the
// thread reading the network never waits for the page cache or the disk. Blocks that follow each
// other are gathered into chunks, written in the order they were handed over, with write-behind;
// a file that fits in one chunk is written by the caller, without a thread. A large file is also
// synced every kSyncEvery bytes by a third thread while data keeps arriving: write-behind only
// hands data to the disk, whose own cache (a virtual machine's host, a drive's cache) may still
// hold all of it, and the sync before the file takes its name would wait for all of it at once.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/WriteBehind.h"

namespace platform {

class BackgroundFileWriter {
 public:
  // `fd` stays the caller's and must stay open until Finish() or the destructor has returned.
  // `start`: where the data begins (for write-behind).
  BackgroundFileWriter(int fd, int64_t start) : fd_(fd), write_behind_(fd, start) {}
  // Writes what is still held, as Finish() does: the file holds every byte handed over.
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  // Copies `size` bytes that belong at `offset` in the file. False once a write has failed:
  // nothing more is written then.
  bool Write(int64_t offset, const char* data, size_t size);
  // Writes everything held; 0, or the errno of the first write (or write-back, or sync) that
  // failed. The file is not synced here: the caller syncs it before relying on it.
  int Finish();
  // The errno of the first failure (as Finish() returns it), or 0.
  int error() const { return error_.load(); }

 private:
  struct Chunk {
    int64_t offset = 0;
    size_t size = 0;
    std::unique_ptr<char[]> data;
  };
  static constexpr size_t kChunkSize = size_t{1} << 20;
  static constexpr size_t kMaxChunks = 4;  // the memory bound: more waits for the disk
  static constexpr int64_t kSyncEvery = int64_t{64} << 20;

  bool TakeBuffer();     // gives current_ an empty buffer; false after a failure
  void Submit();         // hands current_ to the thread, which starts on first use
  void Run();            // the writing thread's loop
  void RunSyncs();       // the syncing thread's loop
  void Fail(int error);  // keeps the first failure and wakes whoever waits
  int WriteChunk(const Chunk& chunk);

  const int fd_;
  WriteBehind write_behind_;  // the caller's until the thread starts, then the thread's
  Chunk current_;             // being filled by the caller
  std::atomic<int> error_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;                    // handed over, not yet written
  std::vector<std::unique_ptr<char[]>> free_;  // written, ready for reuse
  size_t buffers_ = 0;                         // made so far, at most kMaxChunks
  bool stopping_ = false;
  std::thread thread_;
  // The syncing thread, started by the writing thread once kSyncEvery bytes were written.
  int64_t unsynced_ = 0;  // the writing thread's count since it last asked for a sync
  bool sync_wanted_ = false;
  bool syncs_stopping_ = false;
  std::condition_variable sync_changed_;
  std::thread sync_thread_;
};

// Reads the file at `path` from `offset` into `bytes`, as many as it is long: the bytes that a
// download continuing the file compares with those the server sends again. False (errno set)
// when they cannot all be read.
bool ReadFileBytesAt(const std::string& path, int64_t offset, std::string& bytes);

}  // namespace platform
