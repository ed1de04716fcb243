// The notification channel's engine side, on the platform's named mutex, events and block.
#include "engine/runner/NotifyChannel.h"

#include "engine/runner/HostServices.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/PresenceLock.h"
#include "platform/SharedBlock.h"

struct NotifyChannel::Objects {
  std::unique_ptr<platform::NamedMutex> mutex;
  std::unique_ptr<platform::NamedEvent> post;
  std::unique_ptr<platform::NamedEvent> done;
  std::unique_ptr<platform::SharedBlock> block;
};

NotifyChannel& NotifyChannel::Instance() {
  static NotifyChannel channel;
  return channel;
}

NotifyChannel::NotifyChannel() = default;
NotifyChannel::~NotifyChannel() = default;

void NotifyChannel::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (objects_) return;
  auto objects = std::make_unique<Objects>();
  auto open_failed = [](const std::string& name, const std::string& error) {
    WriteCoreLog("Unable to create " + name + " " + error, 0);
  };
  std::string error;
  const std::string mutex_name = MakeKernelObjectName(1, "QUILLBECK_GLOBAL_MUTEX");
  objects->mutex = platform::NamedMutex::Open(mutex_name, &error);
  if (!objects->mutex) open_failed(mutex_name, error);
  const std::string post_name = MakeKernelObjectName(1, "QUILLBECK_IPC_MESSAGE_POST");
  objects->post = platform::NamedEvent::Open(post_name, &error);
  if (!objects->post) open_failed(post_name, error);
  const std::string done_name = MakeKernelObjectName(1, "QUILLBECK_IPC_MESSAGE_DONE");
  objects->done = platform::NamedEvent::Open(done_name, &error);
  if (!objects->done) open_failed(done_name, error);
  const bool service = platform::PresenceLock::Exists(MakeKernelObjectName(1, "QUILLBECK_SERVICE_MUTEX"));
  const std::string block_name =
      MakeKernelObjectName(service ? 1 : 0, "QUILLBECK_SHARE_CLIENT_TO_SERVER");
  objects->block = platform::SharedBlock::Open(block_name, platform::SharedBlock::kRecordSize, &error);
  if (!objects->block) open_failed(block_name, error);
  objects_ = std::move(objects);
}

void NotifyChannel::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  objects_.reset();
  quiet_until_ = {};  // a channel opened again starts afresh
}

bool NotifyChannel::IsOpen() const { return objects_ != nullptr; }

void NotifyChannel::Send(int32_t kind, std::initializer_list<int32_t> values, bool attached) {
  if (!attached) return;
  try {
    if (tap) tap(kind, std::vector<int32_t>(values));
    // One record in flight per process; the named mutex orders the processes.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!objects_ || !objects_->mutex) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < quiet_until_) return;
    platform::NamedMutexGuard guard(*objects_->mutex, lock_timeout);
    if (!guard.Owns()) {
      quiet_until_ = std::chrono::steady_clock::now() + quiet_period;
      return;
    }
    if (!objects_->block || !objects_->post || !objects_->done) return;
    objects_->block->WriteInt32(0, kind);
    size_t offset = 4;
    for (int32_t value : values) {
      objects_->block->WriteInt32(offset, value);
      offset += 4;
    }
    // A DONE left over from a record that the reader answered after we gave up on it must not
    // answer this one.
    objects_->done->Reset();
    objects_->post->Set();
    if (objects_->done->Wait(done_timeout)) {
      objects_->done->Reset();
    } else {
      // Nobody took the record: withdraw it, and send nothing for a while so that a reader that
      // hangs slows no worker down.
      objects_->post->Reset();
      quiet_until_ = std::chrono::steady_clock::now() + quiet_period;
    }
  } catch (...) {
  }
}
