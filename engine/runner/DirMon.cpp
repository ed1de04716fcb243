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
  std::mutex mutex;  // guards `watch` against Interrupt() from another thread
  std::unique_ptr<platform::DirectoryWatch> watch;
  bool interrupted = false;
};

TDirMon::TDirMon() : impl_(std::make_unique<Impl>()) {}

TDirMon::~TDirMon() { Stop(); }

void TDirMon::SetPath(const std::string& value) {
  std::error_code ec;
  if (value.empty() || !std::filesystem::is_directory(value, ec)) return;
  const bool was_active = Active();
  if (was_active) Stop();
  path_ = value;
  if (path_.back() != '/') path_ += '/';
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
  return true;
}

void TDirMon::Stop() {
  std::unique_ptr<platform::DirectoryWatch> watch;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    watch = std::move(impl_->watch);
    impl_->interrupted = false;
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
  if (impl_->watch) impl_->watch->Stop();
}

void TDirMon::WaitForChanges(std::chrono::milliseconds timeout) {
  platform::DirectoryWatch* watch = nullptr;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    watch = impl_->watch.get();
    if (!watch) return;
  }
  // A request that came before this wait has stopped the watch already: Wait returns at once.
  std::vector<platform::FolderChange> changes;
  const auto result = watch->Wait(changes, timeout);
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
  if (result == platform::DirectoryWatch::WaitResult::Stopped) {
    bool restart = false;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      restart = impl_->interrupted && impl_->watch.get() == watch;
      impl_->interrupted = false;
    }
    // Interrupted for a request: the watch goes on, from a new start.
    if (restart) {
      Stop();
      Start();
    }
  } else if (result == platform::DirectoryWatch::WaitResult::Failed) {
    Stop();  // the folder went away: the schedule wait looks at it again
  }
}
