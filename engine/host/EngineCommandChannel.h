#pragma once
// The command channel (desktop program to engine): the named mutex
// "QUILLBECK_GLOBAL_MUTEX_CORE", the manual-reset events "QUILLBECK_IPC_MESSAGE_POST_TO_CORE" and
// "QUILLBECK_IPC_MESSAGE_DONE_TO_CORE" (all three "Global\") and the 40-byte block
// "QUILLBECK_SHARE_SERVER_TO_CLIENT" ("Global\" in service mode, else "Local\") holding one record:
// the command at offset 0, the first argument at 4, the second argument (or the answer) at 8,
// 32-bit little-endian signed values.
//
// Handshake: a sender takes the mutex, writes the record, sets POST, waits for DONE, reads the
// answer, resets DONE and releases the mutex. The engine never takes the mutex: it waits for
// POST, resets it, handles the record, clears the command and sets DONE.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedBlock.h"

namespace host {

enum EngineCommand : int32_t {
  ecNone = 0,  // what the engine leaves in a handled record
  ecAddTask = 12,
  ecReloadTask = 14,
  ecSelectTask = 15,
  ecDeleteTask = 16,
  ecSetTaskIndex = 17,
  ecRunTaskNow = 18,
  ecSwapTasks = 19,
  ecSetTaskState = 20,
  ecTerminateEngine = 21,
  ecAbortTask = 22,
  ecSetGuiAttached = 23,
  ecReloadLanguages = 24,
  ecQueryTaskState = 25,
  ecReloadTuneSettings = 26,
};

inline constexpr const char* kCommandMutexName = "QUILLBECK_GLOBAL_MUTEX_CORE";
inline constexpr const char* kCommandPostName = "QUILLBECK_IPC_MESSAGE_POST_TO_CORE";
inline constexpr const char* kCommandDoneName = "QUILLBECK_IPC_MESSAGE_DONE_TO_CORE";
inline constexpr const char* kCommandBlockName = "QUILLBECK_SHARE_SERVER_TO_CLIENT";

inline constexpr size_t kCommandOffset = 0;
inline constexpr size_t kFirstArgumentOffset = 4;
inline constexpr size_t kSecondArgumentOffset = 8;

// The engine's loop waits for POST in slices of this length, so a stop asked from outside the
// channel takes effect within one slice.
inline constexpr std::chrono::milliseconds kCommandWaitSlice{258};

// Handles of the channel's objects. An object that could not be created or opened stays null
// (the reason goes to the journal); the users cope with what they got.
struct EngineCommandChannel {
  std::unique_ptr<platform::NamedMutex> mutex;
  std::unique_ptr<platform::NamedEvent> post;
  std::unique_ptr<platform::NamedEvent> done;
  std::unique_ptr<platform::SharedBlock> record;

  // Creates or opens the objects; the record's namespace follows `serviceMode`.
  static EngineCommandChannel Open(bool serviceMode);
};

// One command sent as every sender does, with bounded waits: at most `lockTimeout` for the
// mutex and `doneTimeout` for DONE. Only the arguments given are written. True when the engine
// answered; `answer` then receives the second argument. False (nothing sent, or no answer).
bool SendEngineCommand(EngineCommandChannel& channel, int32_t command, std::optional<int32_t> first,
                       std::optional<int32_t> second, std::chrono::milliseconds lockTimeout,
                       std::chrono::milliseconds doneTimeout, int32_t* answer = nullptr);

}  // namespace host
