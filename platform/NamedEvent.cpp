#include "platform/NamedEvent.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/futex.h>
#include <new>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/SharedObjectFile.h"

namespace platform {
namespace {

// The whole event is one 32-bit word: 1 set, 0 not set. Waiters sleep on it with a
// process-shared futex (no private flag), so they need no lock that a dying process could hold.
using Word = std::atomic<uint32_t>;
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
  Word& word = WordOf(*file_);
  word.store(1, std::memory_order_seq_cst);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void NamedEvent::Reset() { WordOf(*file_).store(0, std::memory_order_seq_cst); }

bool NamedEvent::IsSet() const { return WordOf(*file_).load(std::memory_order_seq_cst) == 1; }

bool NamedEvent::Wait(std::chrono::milliseconds timeout) {
  Word& word = WordOf(*file_);
  const timespec deadline = detail::MonotonicDeadline(timeout);
  while (word.load(std::memory_order_seq_cst) != 1) {
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, so spurious wake-ups and
    // EINTR do not stretch the wait.
    const long rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET, 0u,
                            &deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (rc != 0 && errno == ETIMEDOUT) return word.load(std::memory_order_seq_cst) == 1;
    if (rc != 0 && errno != EAGAIN && errno != EINTR) return word.load() == 1;  // cannot wait
  }
  return true;
}

}  // namespace platform
