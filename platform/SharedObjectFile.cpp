#include "platform/SharedObjectFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/KernelNames.h"
#include "platform/LastError.h"

namespace platform::detail {
namespace {

// An initialiser holds the exclusive lock only for a moment; this bounds the wait for it.
constexpr auto kInitialiseWait = std::chrono::seconds(5);

bool LockRetrying(int fd, int operation) {
  while (::flock(fd, operation) != 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

std::unique_ptr<SharedObjectFile> SharedObjectFile::Open(std::string_view kernelName,
                                                         std::string_view suffix, std::size_t size,
                                                         const std::function<bool(void*)>& initialise,
                                                         std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    return std::unique_ptr<SharedObjectFile>();
  };
  const std::string path = KernelObjectPath(kernelName, suffix, error);
  if (path.empty()) return nullptr;
  const ObjectAccess access = AccessFor(NamespaceOf(kernelName));

  std::unique_ptr<SharedObjectFile> object(new SharedObjectFile());
  object->path_ = path;
  object->size_ = size;
  object->fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, access.mode);
  if (object->fd_ < 0) return fail("Unable to open " + path + ": " + LastErrorText());
  const int fd = object->fd_;

  if (LockRetrying(fd, LOCK_EX | LOCK_NB)) {
    // No other handle: (re)make the object from scratch.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
      // The umask may have narrowed the mode at creation; the group lets members in.
      (void)::fchmod(fd, access.mode);
      if (access.group != static_cast<gid_t>(-1)) (void)::fchown(fd, static_cast<uid_t>(-1), access.group);
    }
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
      return fail("Unable to create " + path + ": " + LastErrorText());
    object->memory_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (object->memory_ == MAP_FAILED) {
      object->memory_ = nullptr;
      return fail("Unable to map " + path + ": " + LastErrorText());
    }
    if (!initialise(object->memory_)) return fail("Unable to initialise " + path);
    // Converting to shared drops the lock for an instant; an opener that grabs it then
    // re-initialises an object nobody has used yet, which is harmless.
    if (!LockRetrying(fd, LOCK_SH)) return fail("Unable to lock " + path + ": " + LastErrorText());
    return object;
  }
  if (errno != EWOULDBLOCK) return fail("Unable to lock " + path + ": " + LastErrorText());

  // Others hold it: wait (bounded) until any initialiser is done, then share.
  const auto deadline = std::chrono::steady_clock::now() + kInitialiseWait;
  while (!LockRetrying(fd, LOCK_SH | LOCK_NB)) {
    if (errno != EWOULDBLOCK) return fail("Unable to lock " + path + ": " + LastErrorText());
    if (std::chrono::steady_clock::now() > deadline)
      return fail("Unable to open " + path + ": timed out waiting for its creator");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size)
    return fail("Unable to open " + path + ": the object has another size");
  object->memory_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (object->memory_ == MAP_FAILED) {
    object->memory_ = nullptr;
    return fail("Unable to map " + path + ": " + LastErrorText());
  }
  return object;
}

timespec MonotonicDeadline(std::chrono::milliseconds timeout) {
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  timespec deadline {};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long ns = deadline.tv_nsec + (ms % 1000) * 1000000LL;
  deadline.tv_sec += static_cast<time_t>(ms / 1000 + ns / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return deadline;
}

SharedObjectFile::~SharedObjectFile() {
  if (memory_) ::munmap(memory_, size_);
  if (fd_ >= 0) ::close(fd_);  // drops our shared lock
}

}  // namespace platform::detail

