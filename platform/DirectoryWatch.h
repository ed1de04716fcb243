#pragma once
// Watching a local folder for changes (the Windows ReadDirectoryChangesW with a completion
// port) through inotify, optionally with its subfolders, including subfolders made later.
// Stop() from any thread ends a Wait at once (an eventfd wakes it).
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Kinds of change to report; the bit values are those of the Windows notify filter.
enum WatchFilter : unsigned {
  kWatchFileName = 0x1,     // files created, deleted, renamed
  kWatchDirName = 0x2,      // folders created, deleted, renamed
  kWatchAttributes = 0x4,   // attribute (mode, owner) changes
  kWatchSize = 0x8,         // writes
  kWatchLastWrite = 0x10,   // writes
  kWatchLastAccess = 0x20,  // reads
  kWatchCreation = 0x40,    // time-stamp changes (inotify reports them as attribute changes)
  kWatchSecurity = 0x100,   // permission changes (likewise)
};

// One reported change; names are relative to the watched folder ("sub/file.txt").
struct FolderChange {
  enum class Action { Created, Deleted, Modified, Renamed, Overflow };
  Action action;
  std::string name;     // the new name for Renamed; "" for Overflow
  std::string oldName;  // Renamed only
  bool isFolder = false;
};

// An inotify watch on one folder (and its subtree when recursive); owned by one waiting thread.
// Stop() may come from another thread; the object must outlive any Wait still running.
class DirectoryWatch {
 public:
  enum class WaitResult {
    Changes,   // `changes` holds at least one change
    Stopped,   // Stop() was called (now or before)
    TimedOut,  // nothing happened within the time-out
    Failed,    // the watch broke (for example the folder was removed); see ErrorText()
  };

  // Watches `folder` for the kinds in `filters` (WatchFilter bits). nullptr and the reason in
  // `error` when the folder cannot be watched. An Overflow change means changes were lost.
  static std::unique_ptr<DirectoryWatch> Start(const std::string& folder, bool recursive, unsigned filters,
                                               std::string* error = nullptr);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Waits at most `timeout` for changes and appends them to `changes` in the order they
  // happened. Changes that occur while nobody waits are kept for the next Wait.
  WaitResult Wait(std::vector<FolderChange>& changes,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds::max());
  // Ends the current and every later Wait at once. Thread-safe.
  void Stop();
  const std::string& ErrorText() const { return error_; }

 private:
  DirectoryWatch(int inotifyFd, int stopFd, std::string folder, bool recursive, unsigned filters);
  // Adds a watch on `relative` (and, when recursive, on its subfolders); reports what already
  // exists there as Created when `reportExisting` (it may have appeared before the watch).
  bool AddTree(const std::string& relative, bool reportExisting, std::vector<FolderChange>* found, std::string* error);
  void RemoveTree(const std::string& relative);
  void RenameTree(const std::string& from, const std::string& to);
  void Translate(const char* buffer, std::size_t length, std::vector<FolderChange>& changes);

  int inotify_;
  int stop_;
  std::string folder_;
  bool recursive_;
  unsigned filters_;
  std::map<int, std::string> folders_;  // watch descriptor -> relative folder ("" = root)
  std::string error_;
};

}  // namespace platform
