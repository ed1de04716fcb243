#include "platform/NamedMutex.h"

#include <pthread.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "platform/SharedObjectFile.h"

namespace platform {
namespace {

struct MutexRecord {
  pthread_mutex_t mutex;
};

MutexRecord* RecordOf(detail::SharedObjectFile& file) { return static_cast<MutexRecord*>(file.Memory()); }

bool Initialise(void* memory) {
  auto* record = static_cast<MutexRecord*>(memory);
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutex_init(&record->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(std::string_view kernelName, std::string* error) {
  auto file = detail::SharedObjectFile::Open(kernelName, ".mutex", sizeof(MutexRecord), Initialise, error);
  if (!file) return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(file)));
}

NamedMutex::NamedMutex(std::unique_ptr<detail::SharedObjectFile> file) : file_(std::move(file)) {}

NamedMutex::~NamedMutex() {
  if (owner_.load() == std::this_thread::get_id()) {
    while (levels_ > 0) Unlock();
  } else if (owner_.load() != std::thread::id()) {
    // Another thread still holds it. Its robust-mutex list points into this memory, and glibc
    // walks that list when the thread locks or unlocks any other robust mutex, so unmapping it
    // would crash that thread later. Keep the mapping (and the object) for the process's life;
    // the mutex counts as abandoned when that thread ends.
    (void)file_.release();
  }
}

LockResult NamedMutex::Lock(std::chrono::milliseconds timeout) {
  if (file_->Lost()) return LockResult::Failed;  // shrunk by another process: gone
  pthread_mutex_t* mutex = &RecordOf(*file_)->mutex;
  const timespec deadline = detail::MonotonicDeadline(timeout);
  const int rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  if (rc == 0 || rc == EOWNERDEAD) {
    owner_.store(std::this_thread::get_id());
    ++levels_;
  }
  switch (rc) {
    case 0: return LockResult::Acquired;
    case EOWNERDEAD:
      // The holder died: the state it guarded may be half-written, but the channel protocol
      // rewrites the record on every send, so taking over is safe.
      pthread_mutex_consistent(mutex);
      return LockResult::Abandoned;
    case ETIMEDOUT: return LockResult::TimedOut;
    default: return LockResult::Failed;
  }
}

bool NamedMutex::Unlock() {
  if (owner_.load() != std::this_thread::get_id()) return false;
  // The bookkeeping changes while we still hold the mutex: the next owner may share this handle.
  const bool last = --levels_ == 0;
  if (last) owner_.store(std::thread::id());
  if (pthread_mutex_unlock(&RecordOf(*file_)->mutex) != 0) {
    ++levels_;
    owner_.store(std::this_thread::get_id());
    return false;
  }
  return true;
}

bool NamedMutex::IsLost() const { return file_->Lost(); }

}  // namespace platform
