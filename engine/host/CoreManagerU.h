#pragma once
// TCoreManager: the engine's manager, one per loaded engine library. Its constructor runs the
// engine's start-up (command channel, data folder, built-in data files, settings, one worker per
// task profile of servers.xml); its thread serves the command channel; its destructor stops the
// command loop and every worker, and waits for all of them. It owns the notification channel that
// its workers report on: open while it holds a task.
//
// Threads. The constructor and the destructor run on the thread that loads or unloads the
// library; everything between runs on the manager's own thread (Start), which alone touches
// Tasks, ExtensionList and GuiAttached. A task is named by its index: its position in Tasks, its
// row in the desktop program's task list and its position in servers.xml.
//
// servers.xml may be edited by hand while the engine runs, so a row index alone could name another
// task than the worker at that index holds. Each worker is known by its task's log file name (the
// program gives every task its own), and every command that reads the file or changes the rows
// first checks the file's rows against the workers: rows added, removed or moved by hand bring
// every worker into line with the file (one worker per row, none for a row that is gone), with a
// line in the journal; a run asked for by row is then refused, as the row may no longer be the
// task the user saw.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ipc/CommandChannel.h"
#include "engine/runner/NotifyChannel.h"
#include "engine/runner/TransportFactory.h"
#include "resources/BuiltinFiles.h"

class TzeFTPClientThread;

namespace host {
// The engine's loop waits for POST in slices of this length, so a stop asked from outside the
// channel takes effect within one slice.
inline constexpr std::chrono::milliseconds kCommandWaitSlice{258};
}  // namespace host

class TCoreManager {
 public:
  // The whole start-up. `serviceMode`: the host is the service launcher (the all-users data
  // folder, the record in the "Global\" namespace). The command loop starts with Start().
  // `transports` makes the workers' transports (empty: the real ones).
  explicit TCoreManager(bool serviceMode, runner::TransportFactory transports = {});
  ~TCoreManager();
  TCoreManager(const TCoreManager&) = delete;
  TCoreManager& operator=(const TCoreManager&) = delete;

  // Starts the manager's thread, which serves the command channel.
  void Start();
  // Ends the command loop within one wait slice (command 21 does the same from the channel).
  void Terminate();

  // ---- Start-up steps, also used by the commands ----
  // The data folder an engine of the given mode works in (ends in "/").
  static std::string DataFolderFor(bool serviceMode);
  void ResolveDataFolders();
  // The data folder, the missing language files, settings.xml, and the one-shot intlang.ilg.
  // `builtinFilesBeside`: the built-in files are written on a thread of their own, so that the
  // start does not wait for the disk (their readers take the built-in bytes until then);
  // otherwise before this returns.
  void PrepareDataFiles(bool builtinFilesBeside);
  // Brings the task logs of a shared data folder to its group (a log another member's engine made
  // with a narrow mode is replaced by a copy the group may write).
  void ShareTaskLogs();
  // The first row before `row` whose task has the log file `log`, or -1.
  int32_t EarlierRowWithLog(int32_t row, const std::string& log) const;
  // Tells each worker whether an earlier row has its log (a row pasted twice, by hand or by an
  // edit): the later one does not run. Each such pair is told once in the journal.
  void MarkRowsSharingALog();
  // Re-reads the file-type list (section "tune") of settings.xml into ExtensionList and hands it
  // to the workers. A file that cannot be read leaves the list in force (the built-in one when
  // none is) and is told: the journal, each task's log at its next run, the attached desktop.
  void ReadEngineSettingsSection(const std::string& section);
  // Creates (add) or updates the worker of the task at `index` of servers.xml, or of every task
  // when `index` is -1. False when the file could not be read, or when its rows no longer matched
  // the workers (the workers were brought into line with the file instead).
  bool LoadTasks(const std::string& path, int32_t index, bool add);

  // ---- Command handlers (manager's thread) ----
  // Runs the handler of one record; `second` is the record's second argument, changed by the
  // commands that answer (25), and to ipc::kTaskNotAtRow for a refused run or a command whose
  // `taskTag` names another task than row `first` holds.
  void HandleCommand(int32_t command, int32_t first, int32_t& second, int32_t taskTag = ipc::kNoTaskTag);
  void DispatchCommand(int32_t command, int32_t first, int32_t& second, int32_t taskTag = ipc::kNoTaskTag);
  void SelectTask(int32_t index);
  void DeleteTask(int32_t index);
  void SetTaskIndex(int32_t index);
  // False when the run was refused (no such row, or rows changed by hand).
  bool RunTaskNow(int32_t index);
  void SwapTasks(int32_t first, int32_t second);
  void SetTaskState(int32_t index, int32_t state);
  void AbortTask(int32_t index);
  void SetGuiAttached(int32_t value);
  void ReloadLanguages();
  // The task's state, or false for an index without a worker; command 25 then answers
  // kNoTaskState, which no task state equals.
  bool QueryTaskState(int32_t index, int32_t& state);
  static constexpr int32_t kNoTaskState = -1;
  // Command 26: re-reads the file-type list; with no task, only before the next task is added.
  void ReloadTuneSettings();

  const std::string& DataFolder() const { return DataFolder_; }
  NotifyChannel& Notifications() { return Notifications_; }
  bool ServiceMode() const { return ServiceMode_; }
  size_t TaskCount() const { return Tasks.size(); }

  // The pause at the start of the start-up; its own constant so that it is found and named.
  static constexpr std::chrono::milliseconds kStartPause{1000};

 private:
  void Execute(std::stop_token stop);
  void CreateOrUpdateTask(pugi::xml_node server, int32_t position, bool add);
  // servers.xml's rows and the identity (log file name) of each row's task.
  struct TaskRows {
    pugi::xml_document doc;
    std::vector<pugi::xml_node> servers;
    std::vector<std::string> identities;
  };
  // False (told in the journal) when servers.xml cannot be read; a missing file has no rows.
  bool ReadTaskRows(const std::string& path, TaskRows& rows);
  // Whether the rows name the workers' tasks, in order, leaving out row `skippedRow` (the row a
  // command adds or re-reads, whose task may have been edited), and with `extraRows` rows more
  // than there are workers.
  bool RowsMatchWorkers(const TaskRows& rows, int32_t skippedRow, size_t extraRows) const;
  // One worker per row, in the file's order: a worker whose task is still in the file keeps it
  // (with the row's settings), one whose task is gone ends, a new row gets a new worker.
  void AlignWorkersWithFile(const TaskRows& rows, const std::string& command);
  // After a command that changed the rows (delete, swap): the file's rows must be the workers'.
  void CheckRowsAfter(int32_t command);
  void TellRunRefused(int32_t index);
  // Whether row `index` has a worker whose task has the tag `taskTag`.
  bool RowHoldsTask(int32_t index, int32_t taskTag) const;
  void TellTaskNotAtRow(int32_t command, int32_t index);
  bool ValidIndex(int32_t index, int32_t command) const;
  // Gives every worker its position in Tasks as its index, from `from` on.
  void Renumber(size_t from);
  void TellSettingsUnreadable(const std::string& message);

  std::string ModulePath;
  std::unique_ptr<ipc::CommandReceiver> Channel;
  runner::TransportFactory Transports;
  NotifyChannel Notifications_;  // before Tasks: the workers report on it until they end
  std::vector<std::unique_ptr<TzeFTPClientThread>> Tasks;
  std::vector<std::string> TaskIdentities;  // the log file name of each worker's task, as Tasks
  std::set<std::string> SharedLogsTold;     // "<log>\n<row>" of each pair of rows of one log told
  bool RowsRealigned = false;               // the last command brought the workers into line with the file
  std::string DataFolder_;
  std::vector<std::string> ExtensionList;
  int32_t GuiAttached = 0;
  bool TuneSettingsPending = false;  // command 26 came while the engine held no task
  bool SettingsInForce = false;      // ExtensionList holds settings (read, or the built-in ones)
  std::string SettingsNotice;        // the task-log line while settings.xml cannot be read; "" when it can
  bool ServiceMode_ = false;
  bool Starting = true;  // the constructor runs (the task logs are cleared only then)

  // The start's built-in files while they are written beside it; destroyed, it has waited for them.
  std::unique_ptr<quil_builtin::BackgroundGroupWrite> BuiltinFilesBeside;
  std::atomic<bool> Terminated{false};
  std::jthread Thread;
};
