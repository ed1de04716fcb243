#include "engine/host/EngineCommandChannel.h"

#include <string>

#include "engine/host/Journal.h"
#include "engine/runner/HostServices.h"

namespace host {
namespace {

// Creates or opens one object; a failure is told to the journal and leaves it null.
template <typename Object, typename... Size>
std::unique_ptr<Object> OpenObject(const std::string& name, Size... size) {
  std::string error;
  auto object = Object::Open(name, size..., &error);
  if (!object) JournalError("Unable to create " + name + ": " + error);
  return object;
}

}  // namespace

EngineCommandChannel EngineCommandChannel::Open(bool serviceMode) {
  EngineCommandChannel channel;
  channel.mutex = OpenObject<platform::NamedMutex>(MakeKernelObjectName(1, kCommandMutexName));
  channel.post = OpenObject<platform::NamedEvent>(MakeKernelObjectName(1, kCommandPostName));
  channel.done = OpenObject<platform::NamedEvent>(MakeKernelObjectName(1, kCommandDoneName));
  channel.record = OpenObject<platform::SharedBlock>(MakeKernelObjectName(serviceMode ? 1 : 0, kCommandBlockName),
                                                    platform::SharedBlock::kRecordSize);
  return channel;
}

bool SendEngineCommand(EngineCommandChannel& channel, int32_t command, std::optional<int32_t> first,
                       std::optional<int32_t> second, std::chrono::milliseconds lockTimeout,
                       std::chrono::milliseconds doneTimeout, int32_t* answer) {
  if (!channel.mutex || !channel.post || !channel.done) return false;
  platform::NamedMutexGuard lock(*channel.mutex, lockTimeout);
  if (!lock.Owns() || !channel.record) return false;
  channel.record->WriteInt32(kCommandOffset, command);
  if (first) channel.record->WriteInt32(kFirstArgumentOffset, *first);
  if (second) channel.record->WriteInt32(kSecondArgumentOffset, *second);
  // A DONE left over from a command that the engine answered after its sender gave up must not
  // answer this one.
  channel.done->Reset();
  channel.post->Set();
  if (!channel.done->Wait(doneTimeout)) {
    // No engine took the record: withdraw it, so that no engine acts on it later.
    channel.post->Reset();
    channel.record->WriteInt32(kCommandOffset, ecNone);
    return false;
  }
  if (answer) *answer = channel.record->ReadInt32(kSecondArgumentOffset);
  channel.done->Reset();
  return true;
}

}  // namespace host
