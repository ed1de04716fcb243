#pragma once
// Both ends of the command channel (desktop program -> engine).
//
// Handshake. A sender takes the mutex, writes the code and the arguments it has, then a fresh
// sequence number at kRequestSequenceOffset, sets POST and waits for DONE. The engine never takes
// the mutex: it waits for POST, resets it, reads a pending request (its sequence number before and
// after the fields, so a record being rewritten is never read half), runs it and then claims the
// record by swapping the sequence word to "writing". Only a claim that succeeds writes the answer
// (second argument), clears the code, echoes the sequence number at kAnswerSequenceOffset, marks
// the word "answered" and sets DONE. A sender that gives up withdraws its request by swapping the
// same word to 0: exactly one of the two swaps wins. A sender writes its request only while no
// engine is writing an answer, so a late engine never writes into the next sender's record, and a
// sender takes an answer only when the echo is its own number.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/ipc/Channels.h"

namespace platform {
class NamedEvent;
class NamedMutex;
class SharedBlock;
}  // namespace platform

namespace ipc {

// How one send ended.
enum class SendResult {
  Answered,   // the engine ran the command and answered it
  NoChannel,  // an object of the channel is missing: nothing was sent
  Busy,       // the mutex was not had in time: nothing was sent
  NoAnswer,   // no engine answered in time: the request was withdrawn (it may have run)
};

// The desktop program's end (also the engine's own stop-time sender and the tests').
class CommandSender {
 public:
  // Creates or opens the objects; the record's namespace follows `serviceMode`. An object that
  // fails stays missing (`error` tells which); sends then answer NoChannel, and a missing record
  // is opened again at the next send.
  explicit CommandSender(bool serviceMode, std::string* error = nullptr);
  ~CommandSender();
  CommandSender(const CommandSender&) = delete;
  CommandSender& operator=(const CommandSender&) = delete;

  bool IsOpen() const;

  // Sends one command with bounded waits: at most `lockTimeout` for the mutex and `answerTimeout`
  // for the answer. Only the arguments given are written; the task tag always is (`taskTag`: the
  // task the command's row is meant to hold, kNoTaskTag for none). On Answered, `answer` (when
  // given) receives the second argument as the engine left it.
  SendResult Send(int32_t command, std::optional<int32_t> first, std::optional<int32_t> second,
                  std::chrono::milliseconds lockTimeout, std::chrono::milliseconds answerTimeout,
                  int32_t* answer = nullptr, int32_t taskTag = kNoTaskTag);

  // The code now in the record (tests).
  int32_t RecordCode() const;

 private:
  bool serviceMode_;
  std::unique_ptr<platform::NamedMutex> mutex_;
  std::unique_ptr<platform::NamedEvent> post_, done_;
  std::unique_ptr<platform::SharedBlock> record_;
};

// One request as the engine reads it.
struct Command {
  int32_t code = ecNone;
  int32_t first = 0;
  int32_t second = 0;
  int32_t taskTag = kNoTaskTag;  // the task the row is meant to hold, or none
  int32_t sequence = 0;
};

// The engine's end. Used by one thread.
class CommandReceiver {
 public:
  explicit CommandReceiver(bool serviceMode, std::string* error = nullptr);
  ~CommandReceiver();
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;

  // Whether POST, DONE and the record are there and no other process has shrunk their files
  // (without them there is nothing to wait on; the owner opens the channel anew).
  bool CanWait() const;

  // Waits at most `timeout` for POST; resets it and returns the pending request, if the record
  // holds one. A POST without a pending request is answered with DONE and nothing else.
  std::optional<Command> Next(std::chrono::milliseconds timeout);
  // Answers `command` with `second` as its second argument, unless its sender has withdrawn it;
  // the task tag is spent, so that an older sender, which writes none, names no task. True when
  // answered.
  bool Answer(const Command& command, int32_t second);

  // Tests: runs between the claim of a request and the writing of its answer (a stalled engine).
  std::function<void()> after_claim;

 private:
  std::unique_ptr<platform::NamedEvent> post_, done_;
  std::unique_ptr<platform::SharedBlock> record_;
  std::unique_ptr<platform::NamedMutex> mutex_;  // held open only, so the object lives while we do
};

}  // namespace ipc
