#pragma once
// TDirMon: watches one local folder (optionally with its subfolders) and raises one event per
// change on the thread that calls WaitForChanges. Another thread may Interrupt() a waiting call.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class TDirMon {
 public:
  using FileChangedEvent = std::function<void(TDirMon* sender, const std::string& file_name)>;
  using FileRenamedEvent =
      std::function<void(TDirMon* sender, const std::string& from_name, const std::string& to_name)>;

  TDirMon();
  ~TDirMon();

  // Takes `value` when it names an existing folder (links followed), with a "/" appended; keeps
  // the old path otherwise. An active monitor is restarted on the path.
  void SetPath(const std::string& value);
  const std::string& Path() const { return path_; }
  bool WatchSubtree = true;

  // Starts watching Path; false and the reason in `error` when that fails.
  bool Start(std::string* error = nullptr);
  void Stop();
  bool Active() const;

  // Waits at most `timeout` for changes and raises their events (names relative to Path).
  // Returns after handling a batch of changes (true), on Interrupt() or at the time-out.
  bool WaitForChanges(std::chrono::milliseconds timeout);
  // Ends a WaitForChanges in progress (or the next one) at once; callable from any thread.
  void Interrupt();

  FileChangedEvent OnCreated;
  FileChangedEvent OnDeleted;
  FileChangedEvent OnModified;
  FileRenamedEvent OnRenamed;
  // Changes were lost (the system's queue overflowed): the folder must be taken as changed.
  std::function<void(TDirMon* sender)> OnOverflow;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string path_;
  std::string renamed_from_;
};
