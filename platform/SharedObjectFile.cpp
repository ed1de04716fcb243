#include "platform/SharedObjectFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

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

// The mappings the SIGBUS handler may repair. The handler reads the table without a lock, so each
// slot is claimed with `used`, filled, and only then published through `begin`.
struct GuardSlot {
  std::atomic<bool> used{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> lost{false};
};
constexpr int kGuardSlots = 1024;
GuardSlot g_guards[kGuardSlots];
struct sigaction g_previous_bus_action {};

// A fault inside a guarded mapping: its file was shrunk. Zero-filled memory of our own replaces
// the whole mapping (mmap is safe here: a plain system call), the faulting access is retried on it
// and the object is marked lost. Any other SIGBUS goes to the handler that was there before us.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  for (GuardSlot& slot : g_guards) {
    const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= end) continue;
    void* replaced = ::mmap(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE,
                            MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (replaced != MAP_FAILED) {
      slot.lost.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  if ((g_previous_bus_action.sa_flags & SA_SIGINFO) && g_previous_bus_action.sa_sigaction) {
    g_previous_bus_action.sa_sigaction(signal, info, context);
  } else if (g_previous_bus_action.sa_handler != SIG_DFL && g_previous_bus_action.sa_handler != SIG_IGN) {
    g_previous_bus_action.sa_handler(signal);
  } else {
    // The default action: put it back and let the signal come again.
    ::sigaction(SIGBUS, &g_previous_bus_action, nullptr);
    ::raise(signal);
  }
}

void InstallBusHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous_bus_action);
  });
}

// The slot guarding [memory, memory + size) rounded up to whole pages; -1 when the table is full
// (the mapping then works unguarded).
int Guard(void* memory, std::size_t size) {
  InstallBusHandler();
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t end = begin + (size + page - 1) / page * page;
  for (int i = 0; i < kGuardSlots; ++i) {
    bool expected = false;
    if (!g_guards[i].used.compare_exchange_strong(expected, true)) continue;
    g_guards[i].lost.store(false);
    g_guards[i].end.store(end, std::memory_order_release);
    g_guards[i].begin.store(begin, std::memory_order_release);
    return i;
  }
  return -1;
}

void Unguard(int slot) {
  if (slot < 0) return;
  g_guards[slot].begin.store(0, std::memory_order_release);
  g_guards[slot].end.store(0, std::memory_order_release);
  g_guards[slot].used.store(false, std::memory_order_release);
}

}  // namespace

bool SharedObjectFile::Map(int fd, std::string* error) {
  // A file shorter than the object (another process shrank it) is not mapped: it is absent.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) != size_) {
    if (error) *error = "Unable to open " + path_ + ": the object has another size";
    return false;
  }
  memory_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory_ == MAP_FAILED) {
    memory_ = nullptr;
    if (error) *error = "Unable to map " + path_ + ": " + LastErrorText();
    return false;
  }
  guard_ = Guard(memory_, size_);
  return true;
}

bool SharedObjectFile::Lost() const {
  if (guard_ >= 0 && g_guards[guard_].lost.load(std::memory_order_acquire)) return true;
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || static_cast<std::size_t>(st.st_size) < size_;
}

std::unique_ptr<SharedObjectFile> SharedObjectFile::Open(std::string_view kernelName, std::string_view suffix,
                                                         std::size_t size, const std::function<bool(void*)>& initialise,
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
      if (access.group != static_cast<gid_t>(-1)) (void)!::fchown(fd, static_cast<uid_t>(-1), access.group);
    }
    // A file of the object's size, left by earlier handles, is zeroed through its mapping: a
    // truncation waits for the write-back of its pages, which on a runtime folder on a disk busy
    // with another program's data took up to a second for each object of an engine's start.
    const bool sized = static_cast<std::size_t>(st.st_size) == size && st.st_size > 0;
    if (!sized && (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0))
      return fail("Unable to create " + path + ": " + LastErrorText());
    std::string reason;
    if (!object->Map(fd, &reason)) return fail(reason);
    if (sized) std::memset(object->memory_, 0, size);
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
  std::string reason;
  if (!object->Map(fd, &reason)) return fail(reason);
  return object;
}

timespec MonotonicDeadline(std::chrono::milliseconds timeout) {
  const long long ms = timeout.count() < 0 ? 0 : timeout.count();
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long long ns = deadline.tv_nsec + (ms % 1000) * 1000000LL;
  deadline.tv_sec += static_cast<time_t>(ms / 1000 + ns / 1000000000LL);
  deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
  return deadline;
}

SharedObjectFile::~SharedObjectFile() {
  Unguard(guard_);
  if (memory_) ::munmap(memory_, size_);
  if (fd_ >= 0) ::close(fd_);  // drops our shared lock
}

}  // namespace platform::detail
