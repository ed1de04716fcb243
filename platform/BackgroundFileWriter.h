#pragma once
// BackgroundFileWriter: writes a download's data to its file as it arrives, and takes it on to the
// disk on a thread of its own, so that the thread reading the network waits for the disk only
// when the disk falls far behind.
// - The first kHold bytes are held and written by Finish() when the file ends there: a small
//   file is written after its transfer, so a local failure leaves the transfer complete (and an
//   FTP session in step), and it needs no thread.
// - Past them the caller writes each block from where it arrived, while it is still in its
//   processor's cache: no copy, no hand-over (handing the bytes to another thread to write was
//   measured to halve a loopback download's speed on a virtual machine).
// - Behind the caller, the thread starts the disk's write-back (WriteBehind) and, every
//   kSyncEvery bytes, syncs the file: write-behind only hands data to the disk, whose own cache
//   (a virtual machine's host, a drive's cache) may still hold all of it, and the sync before the
//   file takes its name would wait for all of it at once.
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/WriteBehind.h"

namespace platform {

class BackgroundFileWriter {
 public:
  // `fd` stays the caller's and must stay open until Finish() or the destructor has returned.
  // `start`: where the data begins (for write-behind).
  BackgroundFileWriter(int fd, int64_t start) : fd_(fd), write_behind_(fd, start) {}
  // Stops the thread, as Finish() does.
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  // Writes `size` bytes that belong at `offset` in the file. False once a write (or write-back,
  // or sync) has failed: nothing more is written then. Waits while the disk is more than
  // kMaxBehind behind.
  bool Write(int64_t offset, const char* data, size_t size);
  // Stops the thread; 0, or the errno of the first write (or write-back, or sync) that failed.
  // Write-back still under way is left to the sync that the caller makes before relying on the
  // file.
  int Finish();
  // The errno of the first failure (as Finish() returns it), or 0.
  int error() const { return error_.load(); }

  // A file up to this long is written by Finish(); a longer one is in the file as Write() returns.
  static constexpr size_t kHold = size_t{1} << 20;

 private:
  static constexpr int64_t kHandOver = int64_t{1} << 20;    // bytes the thread is told of at once
  static constexpr int64_t kMaxBehind = int64_t{64} << 20;  // the memory bound: more waits for the disk
  static constexpr int64_t kSyncEvery = int64_t{64} << 20;

  bool Hold(int64_t offset, const char* data, size_t size);  // false: write it now
  int WriteHeld();
  int WriteAll(int64_t offset, const char* data, size_t size);
  void HandOver();       // tells the thread of what was written since the last hand-over
  void Run();            // the thread's loop
  void Fail(int error);  // keeps the first failure and wakes whoever waits

  const int fd_;
  WriteBehind write_behind_;  // the thread's
  std::string held_;          // the file's first bytes, from held_offset_ on
  int64_t held_offset_ = 0;
  bool holding_ = true;      // until the file outgrows kHold
  int64_t unannounced_ = 0;  // written by the caller, not yet handed over
  std::atomic<int> error_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t handed_ = 0;  // bytes handed over, not yet taken to the disk by the thread
  bool stopping_ = false;
  std::thread thread_;
};

// Opens a download's local file for writing (-1, errno set, when it cannot), walked as
// OpenLocal walks it: to continue from
// `start` > 0 the file as it is, else the file made when missing and emptied. A file that is empty already (the partial
// file made for the download) is not truncated: on ext4 that would start the file's write-back at its close, file by
// file, where one sync of a whole group of downloads would do.
// Within a HeldDownloadTarget scope for `path`, the file held is opened again through its
// descriptor instead, never by name.
int OpenDownloadTarget(const std::string& path, int64_t start);

// A download's file that this thread made and holds open for writing (a partial file), while the
// object lives: OpenDownloadTarget writes it through that descriptor, so the bytes go to the very
// file made, even where another user who may write in its folder put a file of his own under its
// name. An empty path or a descriptor of -1 holds nothing.
class HeldDownloadTarget {
 public:
  HeldDownloadTarget(std::string path, int fd);
  ~HeldDownloadTarget();
  HeldDownloadTarget(const HeldDownloadTarget&) = delete;
  HeldDownloadTarget& operator=(const HeldDownloadTarget&) = delete;

 private:
  std::string outer_path_;
  int outer_fd_;
};

// Reads the file at `path` from `offset` into `bytes`, as many as it is long: the bytes that a
// download continuing the file compares with those the server sends again. False (errno set)
// when they cannot all be read. The path is walked as OpenLocal walks it; within a
// HeldDownloadTarget scope for `path` the file held is read through its descriptor.
bool ReadFileBytesAt(const std::string& path, int64_t offset, std::string& bytes);
// stat(2) of a download's file, as StatLocal gives it; within a HeldDownloadTarget scope for `path`
// the file held, through its descriptor (a partial file may have no name yet). 0, or -1 with errno.
int StatDownloadTarget(const std::string& path, struct stat& st);

}  // namespace platform
