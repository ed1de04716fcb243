/*
 * Passes small integer records between processes through one shared block, using one named event
 * to announce a record and another to acknowledge it. The constructors keep going when an object
 * fails to open. Its pointer stays null, and Send or Next finds that out on use. The block has
 * room for a single record, so Send holds the mutex until its record is acknowledged or given up.
 */
#include "engine/ipc/NotifyChannel.h"

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/SharedBlock.h"

namespace ipc {
namespace {

template <typename Object, typename... Size>
std::unique_ptr<Object> OpenObject(const std::string& name, std::string* error, Size... size) {
  std::string reason;
  auto object = Object::Open(name, size..., &reason);
  // Failures add up in one text, such as "a: reason; b: reason", so one failed open does not hide
  // another.
  if (!object && error) *error += (error->empty() ? "" : "; ") + name + ": " + reason;
  return object;
}

// An object that opened and whose file no other process has shrunk since.
template <typename Object>
bool Present(const std::unique_ptr<Object>& object) {
  return object && !object->IsLost();
}

}  // namespace

NotifyWriter::NotifyWriter(bool serviceMode, std::string* error) {
  mutex_ = OpenObject<platform::NamedMutex>(ObjectName(true, kNotifyMutexName), error);
  post_ = OpenObject<platform::NamedEvent>(ObjectName(true, kNotifyPostName), error);
  done_ = OpenObject<platform::NamedEvent>(ObjectName(true, kNotifyDoneName), error);
  // Only the block's name depends on the mode; the mutex and events always use the global form.
  // Both ends must therefore agree on the mode to share a record.
  record_ = OpenObject<platform::SharedBlock>(ObjectName(serviceMode, kNotifyBlockName), error, kRecordSize);
}

NotifyWriter::~NotifyWriter() = default;

NotifyWriter::Result NotifyWriter::Send(int32_t kind, std::initializer_list<int32_t> values,
                                        std::chrono::milliseconds lockTimeout, std::chrono::milliseconds doneTimeout) {
  if (!Present(mutex_)) return Result::NoChannel;
  platform::NamedMutexGuard guard(*mutex_, lockTimeout);
  if (!guard.Owns()) return Result::Busy;
  // Checked after the lock, since the wait for it may be long and a file can shrink meanwhile.
  if (!Present(record_) || !Present(post_) || !Present(done_)) return Result::NoChannel;
  record_->WriteInt32(kCodeOffset, kind);
  size_t field = 0;
  for (int32_t value : values) {
    // Values past the fourth are dropped: {1, 2, 3, 4, 5} stores 1 to 4.
    if (field == 4) break;
    record_->WriteInt32(kValueOffset[field++], value);
  }
  // A DONE left over from a record that the listener answered after we gave up on it must not
  // answer this one.
  done_->Reset();
  post_->Set();
  if (done_->Wait(doneTimeout)) {
    done_->Reset();
    return Result::Delivered;
  }
  post_->Reset();  // nobody took it: withdrawn
  return Result::NoListener;
}

NotifyListener::NotifyListener(std::string* error) {
  const bool global = ServiceEngineRuns();
  mutex_ = OpenObject<platform::NamedMutex>(ObjectName(true, kNotifyMutexName), error);
  post_ = OpenObject<platform::NamedEvent>(ObjectName(true, kNotifyPostName), error);
  done_ = OpenObject<platform::NamedEvent>(ObjectName(true, kNotifyDoneName), error);
  record_ = OpenObject<platform::SharedBlock>(ObjectName(global, kNotifyBlockName), error, kRecordSize);
}

NotifyListener::~NotifyListener() = default;

bool NotifyListener::IsUsable() const {
  return Present(mutex_) && Present(post_) && Present(done_) && Present(record_);
}

std::optional<Notification> NotifyListener::Next(std::chrono::milliseconds timeout) {
  // An unusable channel returns at once without using the timeout, so a polling caller has to
  // check IsUsable and pause.
  if (!IsUsable() || !post_->Wait(timeout)) return std::nullopt;
  // Must come before DONE: the next writer may set POST right after it, and a later reset would
  // erase that signal.
  post_->Reset();
  Notification record;
  record.kind = record_->ReadInt32(kCodeOffset);
  for (size_t field = 0; field < record.values.size(); ++field)
    record.values[field] = record_->ReadInt32(kValueOffset[field]);
  // Set only after the copy, because it frees the writer to let the record be overwritten.
  done_->Set();
  return record;
}

}  // namespace ipc
