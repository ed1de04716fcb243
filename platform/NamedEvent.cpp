#include "platform/NamedEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <new>

#include "platform/SharedObjectFile.h"

namespace platform {
namespace {

// The whole event is one 32-bit word: 1 set, anything else not set (the file is writable by every
// process the namespace lets in, so the word may hold any value). Waiters sleep on it with a
// process-shared futex (no private flag), so they need no lock that a dying process could hold.
using Word = std::atomic<uint32_t>;
constexpr uint32_t kSet = 1;
static_assert(Word::is_always_lock_free);

Word& WordOf(const detail::SharedObjectFile& file) { return *static_cast<Word*>(file.Memory()); }

bool Initialise(void* memory) {
  new (memory) Word(0);
  return true;
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::Open(std::string_view kernelName, std::string* error) {
  auto file = detail::SharedObjectFile::Open(kernelName, ".event", sizeof(Word), Initialise, error);
  if (!file) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(file)));
}

NamedEvent::NamedEvent(std::unique_ptr<detail::SharedObjectFile> file) : file_(std::move(file)) {}

NamedEvent::~NamedEvent() = default;

void NamedEvent::Set() {
  if (file_->Lost()) return;
  Word& word = WordOf(*file_);
  word.store(kSet, std::memory_order_seq_cst);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void NamedEvent::Reset() {
  if (!file_->Lost()) WordOf(*file_).store(0, std::memory_order_seq_cst);
}

bool NamedEvent::IsSet() const { return !file_->Lost() && WordOf(*file_).load(std::memory_order_seq_cst) == kSet; }

bool NamedEvent::IsLost() const { return file_->Lost(); }

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
  Word& word = WordOf(*file_);
  const timespec deadline = detail::MonotonicDeadline(timeout);
  auto passed = [&deadline] {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
  };
  for (;;) {
    if (file_->Lost()) {
      // A lost event is never set; its waiter still waits its time, so a caller's loop does not spin.
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
      }
      return false;
    }
    const uint32_t seen = word.load(std::memory_order_seq_cst);
    if (seen == kSet) return true;
    if (passed()) return false;
    // Sleeps while the word still holds what we saw, whatever that is, so a stray value is waited
    // out as "not set". FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so spurious
    // wake-ups and EINTR do not stretch the wait; a word that keeps changing is bounded by the
    // deadline check above.
    const long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET, seen, &deadline, nullptr,
                            FUTEX_BITSET_MATCH_ANY);
    if (rc != 0 && errno != ETIMEDOUT && errno != EAGAIN && errno != EINTR) {
      // Cannot wait on it at all (the memory is gone): not set, after its time.
      if (file_->Lost()) continue;
      return word.load(std::memory_order_seq_cst) == kSet;
    }
  }
}

}  // namespace platform
