/*
 * Turns inotify events on a folder, and on its subfolders when recursive, into FolderChange
 * entries. Start opens the inotify descriptor and an eventfd and sets the first watches through
 * AddTree; Wait polls both descriptors and passes what it reads to Translate. Events name only a
 * watch descriptor and an entry, so folders_ maps each descriptor to its relative path, and
 * Translate keeps that map in step as folders appear, move and vanish. Once error_ is set it is
 * not cleared, and later calls of Wait fail. Stop touches only the eventfd, which is what lets
 * another thread call it.
 */
#include "platform/DirectoryWatch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/LastError.h"

namespace platform {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The test for '/' keeps "ab" from counting as inside "a".
bool IsUnder(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

DirectoryWatch::DirectoryWatch(int inotifyFd, int stopFd, std::string folder, bool recursive, unsigned filters)
    : inotify_(inotifyFd), stop_(stopFd), folder_(std::move(folder)), recursive_(recursive), filters_(filters) {}

std::unique_ptr<DirectoryWatch> DirectoryWatch::Start(const std::string& folder, bool recursive, unsigned filters,
                                                      std::string* error) {
  struct stat st {};
  // stat follows links, so the watched folder itself may be a symbolic link to a folder.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = "Unable to watch " + folder + ": " + platform::ErrorText(errno ? errno : ENOTDIR);
    return nullptr;
  }
  // Non-blocking, so a read that finds no events returns at once and cannot hold up Wait.
  const int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd < 0) {
    if (error) *error = "Unable to watch " + folder + ": " + LastErrorText();
    return nullptr;
  }
  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // No object owns inotifyFd yet, so it has to be closed by hand on this path.
  if (stopFd < 0) {
    if (error) *error = "Unable to watch " + folder + ": " + LastErrorText();
    ::close(inotifyFd);
    return nullptr;
  }
  std::string root = folder;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The object owns both descriptors from here on; if AddTree fails, its destructor closes them.
  std::unique_ptr<DirectoryWatch> watch(new DirectoryWatch(inotifyFd, stopFd, root, recursive, filters));
  if (!watch->AddTree("", false, nullptr, error)) return nullptr;
  return watch;
}

DirectoryWatch::~DirectoryWatch() {
  ::close(inotify_);
  ::close(stop_);
}

void DirectoryWatch::Stop() {
  const uint64_t one = 1;
  // The counter stays readable, so every later Wait ends at once too.
  (void)!::write(stop_, &one, sizeof one);
}

bool DirectoryWatch::AddTree(const std::string& relative, bool reportExisting, std::vector<FolderChange>* found,
                             std::string* error) {
  // IN_ONLYDIR makes the call fail if something other than a folder has taken the path, and
  // IN_EXCL_UNLINK ends events for entries already unlinked from the folder.
  uint32_t mask = IN_ONLYDIR | IN_EXCL_UNLINK;
  if (relative.empty())
    mask |= IN_DELETE_SELF | IN_MOVE_SELF;  // the root itself going away
  else
    mask |= IN_DONT_FOLLOW;  // never follow links into other trees
  // A recursive watch needs these events even when no name filter is set, since they tell it which
  // subfolders to add, rename or drop; Translate leaves the unwanted ones out of the report.
  if ((filters_ & (kWatchFileName | kWatchDirName)) || recursive_)
    mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  if (filters_ & (kWatchLastWrite | kWatchSize)) mask |= IN_MODIFY;
  if (filters_ & (kWatchAttributes | kWatchCreation | kWatchSecurity)) mask |= IN_ATTRIB;
  if (filters_ & kWatchLastAccess) mask |= IN_ACCESS;

  const std::string full = Join(folder_, relative);
  const int wd = ::inotify_add_watch(inotify_, full.c_str(), mask);
  if (wd < 0) {
    if (error) *error = "Unable to watch " + full + ": " + LastErrorText();
    return false;
  }
  // inotify returns the same descriptor for a folder that is already watched, so adding it again
  // just replaces its path here.
  folders_[wd] = relative;
  if (!recursive_ && !reportExisting) return true;

  // The listing comes after the watch is set, so no entry falls between the two. One made in that
  // interval can be reported as Created twice, by the listing and by its event.
  DIR* dir = ::opendir(full.c_str());
  if (!dir) return true;  // gone again already; its removal is reported by the parent's watch
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    // Some file systems do not give the type in the listing. lstat is used so that a link to a
    // folder does not count as a folder.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isFolder = ::lstat(Join(full, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    const std::string child = Join(relative, name);
    // Entries made between the folder's creation and its watch would be missed otherwise.
    if (reportExisting && found && (filters_ & (isFolder ? kWatchDirName : kWatchFileName)))
      found->push_back({FolderChange::Action::Created, child, "", isFolder});
    // A subfolder that cannot be watched does not make the call fail; the result depends on the
    // watch for `relative` alone.
    if (isFolder && recursive_) AddTree(child, reportExisting, found, nullptr);
  }
  ::closedir(dir);
  return true;
}

void DirectoryWatch::RemoveTree(const std::string& relative) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (IsUnder(it->second, relative)) {
      ::inotify_rm_watch(inotify_, it->first);
      // Removing a watch makes the kernel queue an IN_IGNORED for it; with the entry erased here,
      // Translate skips that event as unknown.
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

// A watch follows the folder itself, not its path, so a rename needs no new watches, just new
// strings: from "a" to "b", "a/x" becomes "b/x".
void DirectoryWatch::RenameTree(const std::string& from, const std::string& to) {
  for (auto& [wd, path] : folders_)
    if (IsUnder(path, from)) path = to + path.substr(from.size());
}

void DirectoryWatch::Translate(const char* buffer, std::size_t length, std::vector<FolderChange>& changes) {
  using Action = FolderChange::Action;
  auto wanted = [&](bool isFolder) { return (filters_ & (isFolder ? kWatchDirName : kWatchFileName)) != 0; };
  const inotify_event* pendingMove = nullptr;  // a MOVED_FROM waiting for its MOVED_TO
  std::string pendingName;

  // A MOVED_FROM without its partner means the entry left the watched folders, so it is reported
  // as Deleted. Its watches would follow the folder to its new place, so they are removed.
  auto flushPendingMove = [&] {
    if (!pendingMove) return;
    const bool isFolder = pendingMove->mask & IN_ISDIR;
    if (wanted(isFolder)) changes.push_back({Action::Deleted, pendingName, "", isFolder});  // moved away
    if (isFolder && recursive_) RemoveTree(pendingName);
    pendingMove = nullptr;
  };

  for (std::size_t offset = 0; offset + sizeof(inotify_event) <= length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
    // `len` counts the name with its padding, so this lands on the next event's header.
    offset += sizeof(inotify_event) + event->len;

    // Tested before the folder lookup, because an overflow event carries descriptor -1 and would
    // be skipped there.
    if (event->mask & IN_Q_OVERFLOW) {
      flushPendingMove();
      changes.push_back({Action::Overflow, "", "", false});
      continue;
    }
    const auto folder = folders_.find(event->wd);
    if (folder == folders_.end()) continue;  // a watch removed meanwhile
    // Read now, as the erase below invalidates `folder`.
    const bool isRoot = folder->second.empty();
    if (event->mask & IN_IGNORED) {
      folders_.erase(folder);
      // A message already set by the removal or move of the root is kept.
      if (isRoot && error_.empty()) error_ = "The watched folder " + folder_ + " is gone";
      continue;
    }
    if (isRoot && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
      error_ = "The watched folder " + folder_ + " was removed or moved";
      continue;
    }
    if (event->len == 0) continue;  // events of a subfolder about itself: its parent reports them
    const std::string name = Join(folder->second, event->name);
    const bool isFolder = event->mask & IN_ISDIR;

    if (event->mask & IN_MOVED_TO) {
      // The kernel gives both halves of one rename the same cookie; that alone pairs them.
      if (pendingMove && pendingMove->cookie == event->cookie) {
        if (wanted(isFolder)) changes.push_back({Action::Renamed, name, pendingName, isFolder});
        if (isFolder && recursive_) RenameTree(pendingName, name);
        pendingMove = nullptr;
        continue;
      }
      flushPendingMove();
      if (wanted(isFolder)) changes.push_back({Action::Created, name, "", isFolder});  // moved in
      // A folder moved in may already have contents, which cause no events of their own, so
      // AddTree reports them as Created.
      if (isFolder && recursive_) AddTree(name, true, &changes, nullptr);
      continue;
    }
    // Another event for a known folder ends the wait for a partner, which keeps the changes in
    // order.
    flushPendingMove();
    if (event->mask & IN_MOVED_FROM) {
      pendingMove = event;
      pendingName = name;
    } else if (event->mask & IN_CREATE) {
      if (wanted(isFolder)) changes.push_back({Action::Created, name, "", isFolder});
      // errno is still that of inotify_add_watch, because AddTree does nothing more after that
      // failure when `error` is null.
      if (isFolder && recursive_ && !AddTree(name, true, &changes, nullptr) && errno == ENOSPC)
        changes.push_back({Action::Overflow, "", "", false});  // out of watches: changes will be missed
    } else if (event->mask & IN_DELETE) {
      if (wanted(isFolder)) changes.push_back({Action::Deleted, name, "", isFolder});
    } else if (event->mask & (IN_MODIFY | IN_ATTRIB | IN_ACCESS)) {
      // No filter test is needed: AddTree asks for these events only when a matching filter bit is
      // set.
      changes.push_back({Action::Modified, name, "", isFolder});
    }
  }
  // pendingMove points into `buffer`, so it cannot be kept for the next read. A rename split over
  // two reads is reported as Deleted and then Created.
  flushPendingMove();
}

DirectoryWatch::WaitResult DirectoryWatch::Wait(std::vector<FolderChange>& changes, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // Adding the maximum duration to the present time would overflow, so waiting without limit is a
  // case of its own.
  const bool forever = timeout == std::chrono::milliseconds::max();
  const auto deadline = forever ? Clock::time_point::max() : Clock::now() + timeout;
  // Translate casts positions in this buffer to inotify_event, hence the alignment.
  alignas(inotify_event) char buffer[65536];
  const std::size_t before = changes.size();
  for (;;) {
    if (!error_.empty()) return WaitResult::Failed;
    int ms = -1;
    if (!forever) {
      // Rounded up, so that a remaining 0.3 ms polls for 1 ms and does not spin with a time-out of
      // 0. The cap keeps the value within int; a longer wait goes round the loop again.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      ms = left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
    }
    pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, ms);
    if (ready < 0 && errno != EINTR) {
      error_ = "Unable to wait for changes in " + folder_ + ": " + LastErrorText();
      return WaitResult::Failed;
    }
    // Stop wins over waiting events, which stay queued in the kernel. After an EINTR both revents
    // are still 0, and the loop polls again with the time left.
    if (fds[0].revents & POLLIN) return WaitResult::Stopped;
    if (fds[1].revents & POLLIN) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n > 0) Translate(buffer, static_cast<std::size_t>(n), changes);
      // A read may yield nothing to report, such as events the filters leave out, and the wait
      // then goes on. If the root vanished in the same read, these changes are delivered first and
      // the next Wait fails.
      if (changes.size() > before) return WaitResult::Changes;
    }
    if (ready == 0 && !forever && Clock::now() >= deadline)
      return error_.empty() ? WaitResult::TimedOut : WaitResult::Failed;
  }
}

}  // namespace platform
