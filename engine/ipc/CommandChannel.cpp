#include "engine/ipc/CommandChannel.h"

#include <atomic>
#include <random>
#include <string>
#include <thread>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedBlock.h"

namespace ipc {
namespace {

using namespace std::chrono_literals;

// Sequence word states: 0 none, 1..kSequenceMask a pending request, a request | kWriting while
// the engine writes its answer into the record, a request | kAnswered once it has.
constexpr int32_t kSequenceMask = 0x1FFFFFFF;
constexpr int32_t kWriting = 0x20000000;
constexpr int32_t kAnswered = 0x40000000;
// A claimed request is answered within microseconds; this bounds the wait should its engine
// die in between.
constexpr auto kClaimedAnswerWait = 2000ms;
// DONE is waited for in slices, so an echo that arrives while a stale DONE was being reset is seen.
constexpr auto kDoneSlice = 50ms;

bool IsPending(int32_t word) { return word > 0 && word <= kSequenceMask; }
bool IsBeingAnswered(int32_t word) { return word > 0 && (word & kWriting) != 0; }

// Process-wide numbers, started at random so that two processes' numbers do not meet.
int32_t NextSequence() {
  static std::atomic<uint32_t> counter{std::random_device{}()};
  for (;;) {
    const int32_t value = static_cast<int32_t>(counter.fetch_add(1) & kSequenceMask);
    if (value != 0) return value;
  }
}

std::atomic_ref<int32_t> Word(platform::SharedBlock& block, size_t offset) {
  return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(block.Data() + offset));
}

template <typename Object, typename... Size>
std::unique_ptr<Object> OpenObject(const std::string& name, std::string* error, Size... size) {
  std::string reason;
  auto object = Object::Open(name, size..., &reason);
  if (!object && error) *error += (error->empty() ? "" : "; ") + name + ": " + reason;
  return object;
}

// An object that opened and whose file no other process has shrunk since.
template <typename Object>
bool Present(const std::unique_ptr<Object>& object) {
  return object && !object->IsLost();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sender

CommandSender::CommandSender(bool serviceMode, std::string* error) : serviceMode_(serviceMode) {
  mutex_ = OpenObject<platform::NamedMutex>(ObjectName(true, kCommandMutexName), error);
  post_ = OpenObject<platform::NamedEvent>(ObjectName(true, kCommandPostName), error);
  done_ = OpenObject<platform::NamedEvent>(ObjectName(true, kCommandDoneName), error);
  record_ = OpenObject<platform::SharedBlock>(ObjectName(serviceMode_, kCommandBlockName), error, kRecordSize);
}

CommandSender::~CommandSender() = default;

bool CommandSender::IsOpen() const { return Present(mutex_) && Present(post_) && Present(done_) && Present(record_); }

int32_t CommandSender::RecordCode() const { return record_ ? record_->ReadInt32(kCodeOffset) : ecNone; }

SendResult CommandSender::Send(int32_t command, std::optional<int32_t> first, std::optional<int32_t> second,
                               std::chrono::milliseconds lockTimeout, std::chrono::milliseconds answerTimeout,
                               int32_t* answer, int32_t taskTag) {
  if (!Present(mutex_) || !Present(post_) || !Present(done_)) return SendResult::NoChannel;
  platform::NamedMutexGuard lock(*mutex_, lockTimeout);
  if (!lock.Owns()) return SendResult::Busy;
  if (record_ && record_->IsLost()) record_.reset();  // shrunk by another process: opened anew
  if (!record_) record_ = platform::SharedBlock::Open(ObjectName(serviceMode_, kCommandBlockName), kRecordSize);
  if (!record_) return SendResult::NoChannel;

  auto request = Word(*record_, kRequestSequenceOffset);
  auto echo = Word(*record_, kAnswerSequenceOffset);
  // An engine that claimed an earlier request may still be writing its answer (it stalled past
  // that sender's wait): the record is not written until it is done, or the answer would land in
  // ours. A request still pending here lost its sender (it died holding the mutex): it is
  // withdrawn first, so that no engine claims it while ours is written.
  const auto lockDeadline = std::chrono::steady_clock::now() + lockTimeout;
  for (int32_t word = request.load(std::memory_order_acquire);; word = request.load(std::memory_order_acquire)) {
    if (IsPending(word)) {
      request.compare_exchange_strong(word, 0, std::memory_order_acq_rel);
      continue;
    }
    if (!IsBeingAnswered(word)) break;
    if (std::chrono::steady_clock::now() >= lockDeadline) return SendResult::Busy;
    std::this_thread::sleep_for(1ms);
  }
  record_->WriteInt32(kCodeOffset, command);
  if (first) record_->WriteInt32(kValueOffset[0], *first);
  if (second) record_->WriteInt32(kValueOffset[1], *second);
  record_->WriteInt32(kTaskTagOffset, taskTag);
  const int32_t sequence = NextSequence();
  request.store(sequence, std::memory_order_release);
  post_->Set();

  auto answered = [&] {
    if (echo.load(std::memory_order_acquire) != sequence) return false;
    if (answer) *answer = record_->ReadInt32(kValueOffset[1]);
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + answerTimeout;
  for (;;) {
    if (answered()) return SendResult::Answered;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // A DONE that carries another request's echo (a late answer to a sender that gave up) is
    // not ours: it is cleared and the wait goes on.
    if (done_->Wait(std::min<std::chrono::milliseconds>(left, kDoneSlice)) && !answered()) done_->Reset();
  }
  int32_t expected = sequence;
  if (request.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
    post_->Reset();                                   // nobody took it: a later engine must not wake for it
    record_->WriteInt32(kTaskTagOffset, kNoTaskTag);  // nor apply its tag to an older sender's command
    return SendResult::NoAnswer;
  }
  // The engine claimed the request as we gave up: its answer is on the way.
  const auto claimedDeadline = std::chrono::steady_clock::now() + kClaimedAnswerWait;
  while (std::chrono::steady_clock::now() < claimedDeadline) {
    if (answered()) return SendResult::Answered;
    done_->Wait(kDoneSlice);
  }
  return answered() ? SendResult::Answered : SendResult::NoAnswer;
}

// ---------------------------------------------------------------------------------------------
// Receiver

CommandReceiver::CommandReceiver(bool serviceMode, std::string* error) {
  mutex_ = OpenObject<platform::NamedMutex>(ObjectName(true, kCommandMutexName), error);
  post_ = OpenObject<platform::NamedEvent>(ObjectName(true, kCommandPostName), error);
  done_ = OpenObject<platform::NamedEvent>(ObjectName(true, kCommandDoneName), error);
  record_ = OpenObject<platform::SharedBlock>(ObjectName(serviceMode, kCommandBlockName), error, kRecordSize);
  // An engine that died while writing an answer never finishes it: the record is free again.
  if (record_) {
    auto request = Word(*record_, kRequestSequenceOffset);
    int32_t word = request.load(std::memory_order_acquire);
    if (IsBeingAnswered(word)) request.compare_exchange_strong(word, 0, std::memory_order_acq_rel);
  }
}

CommandReceiver::~CommandReceiver() = default;

bool CommandReceiver::CanWait() const { return Present(post_) && Present(done_) && Present(record_); }

std::optional<Command> CommandReceiver::Next(std::chrono::milliseconds timeout) {
  if (!post_ || !post_->Wait(timeout)) return std::nullopt;
  post_->Reset();
  if (record_) {
    auto request = Word(*record_, kRequestSequenceOffset);
    const int32_t before = request.load(std::memory_order_acquire);
    if (IsPending(before)) {
      Command command{record_->ReadInt32(kCodeOffset), record_->ReadInt32(kValueOffset[0]),
                      record_->ReadInt32(kValueOffset[1]), record_->ReadInt32(kTaskTagOffset), before};
      std::atomic_thread_fence(std::memory_order_acquire);
      // Changed meanwhile: its sender withdrew it and the next one is writing; that one posts again.
      if (request.load(std::memory_order_acquire) != before) return std::nullopt;
      return command;
    }
  }
  // A POST with no pending request (a stray or repeated signal) runs nothing.
  if (done_) done_->Set();
  return std::nullopt;
}

bool CommandReceiver::Answer(const Command& command, int32_t second) {
  if (!record_) return false;
  auto request = Word(*record_, kRequestSequenceOffset);
  int32_t expected = command.sequence;
  // The claim: while the word says "writing", no sender writes the record, however long this
  // engine takes (a sender that gave up meanwhile leaves it to us, and the next one waits).
  if (!request.compare_exchange_strong(expected, command.sequence | kWriting, std::memory_order_acq_rel))
    return false;  // withdrawn: the record is the next sender's now
  if (after_claim) after_claim();
  record_->WriteInt32(kValueOffset[1], second);
  record_->WriteInt32(kCodeOffset, ecNone);  // a handled record is spent
  record_->WriteInt32(kTaskTagOffset, kNoTaskTag);
  Word(*record_, kAnswerSequenceOffset).store(command.sequence, std::memory_order_release);
  request.store(command.sequence | kAnswered, std::memory_order_release);
  if (done_) done_->Set();
  return true;
}

}  // namespace ipc
