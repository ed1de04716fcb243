// TDirMon over the platform's directory watch (inotify).
#include "engine/runner/DirMon.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/DirectoryWatch.h"

namespace {

// File names, last-write and creation times; folder names are not watched.
constexpr unsigned kFilters =
    platform::kWatchFileName | platform::kWatchLastWrite | platform::kWatchSize | platform::kWatchCreation;

}  // namespace

struct TDirMon::Impl {
  std::mutex mutex;  // guards these fields against Interrupt() from another thread
  std::unique_ptr<platform::DirectoryWatch> watch;
  bool interrupted = false;    // a request to end the current or the next wait
  bool waiting = false;        // WaitForChanges is inside the watch's Wait
  bool watch_stopped = false;  // Interrupt() stopped the watch; it must be started again
};

TDirMon::TDirMon() : impl_(std::make_unique<Impl>()) {}

TDirMon::~TDirMon() { Stop(); }

void TDirMon::SetPath(const std::string& value) {
  std::error_code ec;
  if (value.empty() || !std::filesystem::is_directory(value, ec)) return;
  const std::string path = value.back() == '/' ? value : value + "/";
  // The same folder keeps its watch, and with it the changes queued there.
  if (path == path_) return;
  const bool was_active = Active();
  if (was_active) Stop();
  path_ = path;
  if (was_active) Start();
}

bool TDirMon::Start(std::string* error) {
  if (Active()) return true;
  std::string reason;
  auto watch = platform::DirectoryWatch::Start(path_, WatchSubtree, kFilters, &reason);
  if (!watch) {
    if (error) *error = reason;
    return false;
  }
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->watch = std::move(watch);
  impl_->interrupted = false;
  impl_->watch_stopped = false;
  return true;
}

void TDirMon::Stop() {
  std::unique_ptr<platform::DirectoryWatch> watch;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    watch = std::move(impl_->watch);
    impl_->interrupted = false;
    impl_->watch_stopped = false;
  }
  if (watch) watch->Stop();
}

bool TDirMon::Active() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->watch != nullptr;
}

void TDirMon::Interrupt() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->interrupted = true;
  // Stopping the watch wakes a wait in progress but drops the changes still queued in it, so a
  // watch that nobody waits on is left running: the next wait sees the request and returns.
  if (impl_->waiting && impl_->watch) {
    impl_->watch->Stop();
    impl_->watch_stopped = true;
  }
}

bool TDirMon::WaitForChanges(std::chrono::milliseconds timeout) {
  platform::DirectoryWatch* watch = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->watch) return false;
    if (impl_->interrupted) {
      // A request came while nobody waited: return at once (restarting a watch that a request
      // stopped just after its last wait).
      impl_->interrupted = false;
      if (!impl_->watch_stopped) return false;
    } else {
      watch = impl_->watch.get();
      impl_->waiting = true;
    }
  }
  if (!watch) {
    Stop();
    Start();
    return false;
  }
  std::vector<platform::FolderChange> changes;
  const auto result = watch->Wait(changes, timeout);
  bool restart = false;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->waiting = false;
    if (result == platform::DirectoryWatch::WaitResult::Stopped) {
      // Interrupted for a request: the watch goes on, from a new start.
      restart = impl_->watch_stopped && impl_->watch.get() == watch;
      impl_->interrupted = false;
    }
  }
  for (const platform::FolderChange& change : changes) {
    if (change.isFolder) continue;  // folders are not watched; their time stamps change too
    switch (change.action) {
      case platform::FolderChange::Action::Created:
      case platform::FolderChange::Action::Modified:
        // A file moved into the folder is only "created": it is a new file to handle all the same.
        if (OnModified) OnModified(this, change.name);
        break;
      case platform::FolderChange::Action::Deleted:
        if (OnDeleted) OnDeleted(this, change.name);
        break;
      case platform::FolderChange::Action::Renamed:
        renamed_from_ = change.oldName;
        if (OnRenamed) OnRenamed(this, renamed_from_, change.name);
        break;
      case platform::FolderChange::Action::Overflow:
        if (OnOverflow) OnOverflow(this);
        break;
    }
  }
  if (restart) {
    Stop();
    Start();
  } else if (result == platform::DirectoryWatch::WaitResult::Failed) {
    Stop();  // the folder went away: the schedule wait looks at it again
  }
  return !changes.empty();
}
