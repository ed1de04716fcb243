#pragma once
// The task list of the main window: one row per task profile in ListView1, kept in step with
// servers.xml and with the engine's tasks; the list commands, the engine notification handlers,
// the first-run offer and profile export and import.
//
// servers.xml has other writers: the user's hand, and on the service's shared file the desktop
// programs of the other members. Every save is made under the file's lock (profiles::ServersFileLock)
// and writes the whole list only over the file this list read. When another writer changed the file
// meanwhile, the save carries its one change (a task added, edited, deleted or moved) onto the file
// as it is now, finding the task by its log file name as the engine does, and shows the file; where
// the task is gone or was changed there too, the change is refused, the user told, and the file shown.
//
// Commands are QActions that TaskList creates (owned by the window passed in) and the main window
// adopts: it puts them on its toolbar and File menu; the list's own context menu PopupMenu2 holds
// them too, so each command exists once. See TaskCommands for which action is which.
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/tasks/RowTexts.h"
#include "desktop/tasks/TaskListHost.h"
#include "engine/profiles/CustomFtpServer.h"

namespace pugi {
class xml_document;
}

class QAction;
class QMenu;
class QTreeWidget;
class QWidget;

namespace tasks {

// Why the task editor is opened.
enum class EditKind {
  New,    // a new profile with the defaults
  Demo,   // a new profile that the editor fills as the demonstration (first-run offer)
  Edit,   // an existing row's profile
  Clone,  // a copy of a row's profile, description prefixed, without bookmarks
};

// Shows the task editor for `profile` and, on OK, copies the editor back into it (full copy).
// True on OK; on Cancel the profile is left as it was.
using EditProfileFunction = std::function<bool(QWidget* parent, profiles::CustomFtpServer& profile, EditKind kind)>;

// The list's commands. Object names in brackets.
struct TaskCommands {
  QAction* newProfile = nullptr;      // New (N12)
  QAction* editProfile = nullptr;     // Edit (N13)
  QAction* cloneProfile = nullptr;    // Clone (Clone1)
  QAction* deleteProfile = nullptr;   // Delete (N14)
  QAction* moveUp = nullptr;          // (Moveup1)
  QAction* moveDown = nullptr;        // (Movedown1)
  QAction* runStop = nullptr;         // Run now, or Stop while the selected task runs (ToolButton7)
  QAction* pause = nullptr;           // checkable: pressed = paused (ToolButton13)
  QAction* suspendResume = nullptr;   // the context menu's Suspend or Resume (SuspResume1)
  QAction* abort = nullptr;           // (ToolButton17)
  QAction* browse = nullptr;          // (Options1)
  QAction* terminal = nullptr;        // SFTP terminal (ToolButton20)
  QAction* importProfiles = nullptr;  // (Import1)
  QAction* exportProfiles = nullptr;  // (Export1)
  QMenu* popupMenu = nullptr;         // the list's context menu (PopupMenu2)
};

class TaskList : public QObject {
  Q_OBJECT
 public:
  // listView: the main window's 4-column QTreeWidget; window: owner of the actions and the dialogs.
  TaskList(QTreeWidget* listView, TaskListHost& host, EditProfileFunction editor, QWidget* window);
  ~TaskList() override;

  const TaskCommands& Commands() const { return commands_; }

  // --- Start-up ---
  enum class LoadResult {
    Loaded,      // read (possibly no profiles)
    Missing,     // no servers.xml: an empty list; FinishStartUp writes one and makes the first-run offer
    Unreadable,  // exists but cannot be read (a folder, no permission): left untouched and never saved over
    SetAside,    // was read but is empty, no XML or no profile file: kept under another name (LoadError
                 // says which); the list starts empty and saves write a new servers.xml
  };
  // Reads data folder + "servers.xml" (read-only) into the rows. Deletes no log file.
  LoadResult LoadServers();
  // The reason of an Unreadable or SetAside load, for the start-up to tell the user.
  QString LoadError() const { return loadError_; }
  // After the engine link is up: a missing file is written (empty list) and the first-run offer is
  // queued; in service mode the engine is asked for every task's state.
  void FinishStartUp();
  // The first-run offer (once, only when servers.xml was missing at start-up).
  void FirstRunOffer();

  // Writes every row to servers.xml at once (atomic), when the file is still as this list read it;
  // one that another writer changed meanwhile is shown instead. False, after telling the user, when
  // it could not be written or the start-up found a file it must not overwrite.
  bool SaveServers();

  // Changes row `row`'s profile (the explorer storing bookmarks, for one) and saves; on a failed
  // or refused save the change is not kept and the answer is false.
  bool UpdateProfile(int row, const std::function<void(profiles::CustomFtpServer&)>& change);

  // Enables the commands by whether the list has rows and selects row 0 (after an import, at start).
  void UpdateCommandState();
  // Re-renders every row (after a change of language or of the options).
  void RenderAllRows();
  // Fits the host, description and state columns to every row's texts and their titles (within
  // reason); without mayNarrow a column that is wider stays so. When the first task is added the
  // columns are fitted to it: widths chosen for an empty list say nothing about a task's texts.
  void FitColumnsToRows(bool mayNarrow = false);
  // The list's width that shows every column's title and texts whole at the present widths.
  int WantedListWidth() const;

 signals:
  // The columns were fitted to the first task added: the window may grow for them.
  void ColumnsFitted();

 public:
  // --- Engine notifications (main thread, in arrival order) ---
  void ConnectionNotify(int32_t task, int32_t state);
  void SoundNotify(int32_t task, int32_t rule, int32_t processed, int32_t succeeded);
  void ProgressNotify(int32_t task, int32_t percent);
  // The engine runs the task on schedule kind `kind` (a watched folder that was missing when its
  // wait began falls back to the time window): the row shows it, until the task is edited.
  void ScheduleNotify(int32_t task, int32_t kind);
  // The engine refused a command on row `row`: the row holds another task now (another desktop
  // program or a hand edit changed the tasks). The list shows servers.xml as it is and tells the
  // user, once for each new state of the file.
  void TaskCommandRefused(int32_t row);

  // --- Commands (also reached through the actions) ---
  void NewProfile();
  void EditProfile();
  void CloneProfile();
  void DeleteProfile();
  void MoveUp();
  void MoveDown();
  void RunOrStop();
  void PauseButtonToggled(bool pressed);
  void SuspendOrResume();
  void AbortTransfer();
  void Browse();
  void ImportProfiles();
  void ExportProfiles();

  // --- State other windows read ---
  int RowCount() const { return static_cast<int>(profiles_.size()); }
  const profiles::CustomFtpServer& Profile(int row) const { return profiles_.at(row); }
  int SelectedRow() const;
  bool EditingNewProfile() const { return editingNewProfile_; }
  bool DemoRequested() const { return demoRequested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Snapshot {
    std::vector<profiles::CustomFtpServer> profiles;
    std::vector<int> progress;
    std::vector<int32_t> schedules;
  };

  void CreateCommands(QWidget* window);
  void SetHint(QAction* action, const char* key, const char* english);
  QString Text(const char* key, const char* english) const;
  RowWords Words() const;
  QString ServersPath() const;

  void RenderRow(int row);
  void SyncItemCount();
  Snapshot Take() const { return {profiles_, progress_, schedules_}; }
  // The one change a save makes to the rows: what it carries onto servers.xml when another writer
  // changed the file since this list read it.
  struct RowChange {
    enum class Kind {
      kNone,    // none of the user's: the list is written only over the file as read
      kAdd,     // `row` is the new last row
      kEdit,    // `row` holds the edited profile
      kDelete,  // `row` was deleted
      kMove,    // `row` was moved to `target`, one row up or down
    };
    Kind kind = Kind::kNone;
    int row = -1;
    int target = -1;
    std::string task;  // the task's log file name in the file as read (edit, delete, move)
    // Set by the save: another writer had changed the file, which the list now shows. The engine's
    // workers may not match its rows yet: the next command must be one that checks them.
    bool fileWasChanged = false;
  };
  // Saves under the file's lock. True when saved; `change` then names the rows in the file written
  // (the list shows that file). False, after telling the user, when it could not be saved (the rows
  // are put back as they were) or the change was refused (the list shows the file as it is, and the
  // engine is asked to re-read the rows).
  bool SaveChange(Snapshot before, RowChange& change);
  // Carries `change` onto `doc`, servers.xml as another writer left it; false when its task is no
  // longer there, or (edit, delete) was changed there too.
  bool CarryOver(pugi::xml_document& doc, RowChange& change) const;
  // Puts the rows back as they were before a change that was not saved.
  void Undo(Snapshot before);
  // The rows of a parsed servers.xml, whose bytes were `bytes`; a task's progress and schedule
  // kind stay with it.
  void ShowFile(const pugi::xml_document& doc, std::optional<std::string> bytes);
  bool AddProfile(profiles::CustomFtpServer profile);
  QSet<QString> LogNamesInUse() const;

  int TargetRow() const;  // the selected row, else row 0; -1 for an empty list
  void SelectRowLater(int row);
  void OnSelectionChanged();
  void OnRowSelected(int row);
  void SetRunStopFace(bool stop);
  void SetPauseButton(bool pressed, bool enabled);
  void SetPausedState(int row, int32_t state);
  void UpdateMoveCommands(int row);
  // The commands that need rows, by whether there are any; Move, Abort off until the next selection.
  void EnableCommands();
  void MoveRow(int row, int target);
  // Sends a command on row `row` that names the row's task, so that the engine refuses it should
  // the row hold another task by then.
  void SendTaskCommand(int32_t command, int row, int32_t second);

  QTreeWidget* listView_;
  TaskListHost& host_;
  EditProfileFunction editor_;
  QWidget* window_;
  TaskCommands commands_;

  std::vector<profiles::CustomFtpServer> profiles_;
  std::vector<int> progress_;       // per row: 0-100 while a file is transferred, else -1
  std::vector<int32_t> schedules_;  // per row: the schedule kind the engine reported, else -1

  std::optional<std::string> fileAsRead_;  // servers.xml as last read or written; nullopt: no file
  // servers.xml as shown after the last refused command the user was told of.
  std::optional<std::optional<std::string>> refusalToldFor_;
  bool saveRefused_ = false;  // the start-up found a file it must not overwrite
  bool serversFileWasMissing_ = false;
  QString loadError_;
  bool editingNewProfile_ = false;
  bool demoRequested_ = false;
  bool stopFace_ = false;
  bool arrowHeld_ = false;
};

}  // namespace tasks
