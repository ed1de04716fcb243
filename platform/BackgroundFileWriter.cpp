/*
 * Writes a file on the caller's thread while a second thread pushes the written bytes on to the
 * disk. The first contiguous bytes stay in memory until they outgrow a limit or a gap appears;
 * later blocks go straight to the file and are counted, and the count is handed over under the
 * mutex. The first error from either thread sticks and stops further writes. The functions at the
 * end open, check and read a download's file, preferring a descriptor the current thread already
 * holds for that path.
 */
#include "platform/BackgroundFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/LocalPath.h"

namespace platform {

// Joins the thread, since destroying a joinable std::thread ends the program. An error is lost
// here, so callers who need it call Finish themselves.
BackgroundFileWriter::~BackgroundFileWriter() { Finish(); }

bool BackgroundFileWriter::Write(int64_t offset, const char* data, size_t size) {
  if (error_.load() != 0) return false;
  // True may mean the bytes are only in memory yet; a failure to write them then shows in a later
  // Write or in Finish.
  if (Hold(offset, data, size)) return true;
  int error = WriteHeld();
  if (error == 0) error = WriteAll(offset, data, size);
  if (error != 0) {
    Fail(error);
    return false;
  }
  unannounced_ += static_cast<int64_t>(size);
  if (unannounced_ >= kHandOver) HandOver();
  return error_.load() == 0;
}

int BackgroundFileWriter::Finish() {
  if (error_.load() == 0) {
    if (const int error = WriteHeld(); error != 0) Fail(error);
  }
  holding_ = false;
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  return error_.load();
}

bool BackgroundFileWriter::Hold(int64_t offset, const char* data, size_t size) {
  const bool follows = held_.empty() || offset == held_offset_ + static_cast<int64_t>(held_.size());
  // Once false, this stays false. With 50 bytes held from offset 100, only a block at 150 may join
  // them.
  holding_ = holding_ && follows && held_.size() + size <= kHold;
  if (!holding_) return false;
  if (held_.empty()) held_offset_ = offset;
  held_.append(data, size);
  return true;
}

int BackgroundFileWriter::WriteHeld() {
  if (held_.empty()) return 0;
  const int error = WriteAll(held_offset_, held_.data(), held_.size());
  unannounced_ += static_cast<int64_t>(held_.size());
  // Emptied even after an error, so Finish does not write the same bytes again.
  held_ = std::string();
  return error;
}

int BackgroundFileWriter::WriteAll(int64_t offset, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Treated as an error, as retrying a write that makes no progress could loop forever.
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return 0;
}

void BackgroundFileWriter::HandOver() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handed_ += unannounced_;
  }
  unannounced_ = 0;
  changed_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  // Holds the caller back while the disk lags; an error ends the wait too, because the thread then
  // stops lowering the count.
  changed_.wait(lock, [&] { return handed_ <= kMaxBehind || error_.load() != 0; });
}

void BackgroundFileWriter::Run() {
  int64_t unsynced = 0;
  while (true) {
    int64_t taken;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return handed_ > 0 || stopping_; });
      // What is left is written already; the caller's sync takes it to the disk.
      if (stopping_) return;
      taken = handed_;
    }
    int error = write_behind_.Wrote(static_cast<size_t>(taken));
    unsynced += taken;
    if (error == 0 && unsynced >= kSyncEvery) {
      unsynced = 0;
      // A failure here is the file's: the sync before the file takes its name, on another
      // descriptor, would no longer report it. EINVAL: a file that cannot be synced.
      if (::fdatasync(fd_) != 0 && errno != EINVAL) error = errno;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Subtracted rather than zeroed, since the caller may hand over more during the disk work: 8
      // taken and 4 added leaves 4.
      handed_ -= taken;
    }
    if (error != 0) {
      Fail(error);  // nothing more is taken to the disk: the caller stops at its next write
      return;
    }
    changed_.notify_all();
  }
}

void BackgroundFileWriter::Fail(int error) {
  {
    // The lock keeps the error from landing between a waiter's check and its sleep, which would
    // lose the wakeup.
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.load() == 0) error_ = error;
  }
  changed_.notify_all();
}

namespace {

// This thread's HeldDownloadTarget: the path and its descriptor (-1 for none).
thread_local std::string held_target_path;
thread_local int held_target_fd = -1;

// The descriptor a HeldDownloadTarget scope holds for `path`; -1 for none.
int HeldTargetFor(const std::string& path) {
  return held_target_fd >= 0 && path == held_target_path ? held_target_fd : -1;
}

}  // namespace

// Scopes nest: the outer target is saved before being overwritten and comes back at the end, so
// they must close in reverse order on the same thread. The descriptor stays the caller's to close.
HeldDownloadTarget::HeldDownloadTarget(std::string path, int fd)
    : outer_path_(std::move(held_target_path)), outer_fd_(held_target_fd) {
  held_target_path = std::move(path);
  held_target_fd = held_target_path.empty() ? -1 : fd;
}

HeldDownloadTarget::~HeldDownloadTarget() {
  held_target_path = std::move(outer_path_);
  held_target_fd = outer_fd_;
}

int OpenDownloadTarget(const std::string& path, int64_t start) {
  const int held = HeldTargetFor(path);
  // A held descriptor is duplicated, so the caller closes the result either way. A start above 0
  // resumes: the file is neither created nor emptied.
  const int fd =
      held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0) : OpenLocal(path, O_WRONLY | (start > 0 ? 0 : O_CREAT), 0644);
  if (fd < 0 || start > 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_size == 0 || ::ftruncate(fd, 0) == 0)) return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

int StatDownloadTarget(const std::string& path, struct stat& st) {
  const int held = HeldTargetFor(path);
  return held >= 0 ? ::fstat(held, &st) : StatLocal(path, st);
}

// The size of `bytes` on entry is the amount to read; on failure it may be partly overwritten.
bool ReadFileBytesAt(const std::string& path, int64_t offset, std::string& bytes) {
  const int held = HeldTargetFor(path);
  const int fd = held >= 0 ? ::fcntl(held, F_DUPFD_CLOEXEC, 0) : OpenLocal(path, O_RDONLY);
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
