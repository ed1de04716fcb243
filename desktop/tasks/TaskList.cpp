/*
 * Keeps the task list, its commands and servers.xml in step with each other and with the engine.
 * profiles_, progress_ and schedules_ run parallel, one entry per row, and must grow, shrink and
 * swap together. A command that adds, edits, moves or deletes a profile takes a snapshot, changes
 * the vectors, renders and calls SaveChange; once that succeeds it tells the engine, using the row
 * number left in the RowChange. LoadServers has to run before FinishStartUp. Engine reports arrive
 * through the Notify methods, which update the vectors and the row but save nothing.
 */
#include "desktop/tasks/TaskList.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <sstream>

#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/FormTranslation.h"
#include "desktop/tasks/ExportImportForm.h"
#include "desktop/tasks/TaskRowDelegate.h"
#include "engine/ipc/Channels.h"
#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ProfileWriter.h"
#include "engine/profiles/ServersFile.h"
#include "platform/AtomicFile.h"

namespace tasks {

using profiles::CustomFtpServer;

namespace {

QAction* MakeAction(QWidget* window, const char* name, const QString& text) {
  auto* action = new QAction(text, window);
  action->setObjectName(QString::fromLatin1(name));
  return action;
}

// The style's own picture steps in where the icon theme has none of that name, so a command is not
// left without one.
QIcon CommandIcon(QWidget* window, const char* themeName, QStyle::StandardPixmap fallback) {
  return QIcon::fromTheme(QString::fromLatin1(themeName), window->style()->standardIcon(fallback));
}

// Leans on the numeric order of the kinds: one inserted between these two ends counts as scheduled
// too, and SetPausedState then starts it on resume.
bool RunsOnSchedule(int32_t kind) { return kind >= profiles::skRepetitive && kind <= profiles::skCrontab; }

}  // namespace

// Reads no profiles; the list stays empty until LoadServers. The host must already answer
// MainText, because the captions and hints are fetched from here.
TaskList::TaskList(QTreeWidget* listView, TaskListHost& host, EditProfileFunction editor, QWidget* window)
    : QObject(window), listView_(listView), host_(host), editor_(std::move(editor)), window_(window) {
  listView_->setColumnCount(4);
  listView_->setHeaderLabels({QStringLiteral("FTP server:"), QStringLiteral("Description:"), QStringLiteral("Status:"),
                              QStringLiteral("Tasks performance interval:")});
  listView_->header()->setSectionsClickable(false);
  listView_->setRootIsDecorated(false);
  listView_->setUniformRowHeights(true);
  listView_->setSelectionMode(QAbstractItemView::SingleSelection);
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  listView_->setItemDelegate(new TaskRowDelegate(listView_));
  listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The filter sees the arrow and Enter keys before the list does; see eventFilter.
  listView_->installEventFilter(this);

  // Must come before the connections and EnableCommands below, which use the actions it creates.
  CreateCommands(window);

  connect(listView_, &QTreeWidget::itemSelectionChanged, this, &TaskList::OnSelectionChanged);
  connect(listView_, &QTreeWidget::itemDoubleClicked, this, [this] { Browse(); });
  connect(listView_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { commands_.popupMenu->popup(listView_->viewport()->mapToGlobal(at)); });
  EnableCommands();
}

TaskList::~TaskList() = default;

QString TaskList::Text(const char* key, const char* english) const {
  const QString text = host_.MainText(QString::fromLatin1(key));
  return text.isEmpty() ? QString::fromUtf8(english) : text;
}

void TaskList::SetHint(QAction* action, const char* key, const char* english) {
  // "tool tip|status line", with "\n" standing for a line break.
  const QString hint = desktop::ExpandLineBreaks(Text(key, english));
  // "Clone profile. (Ctrl+L)|" gives the tool tip before the bar and an empty status line. A text
  // without a bar is all tool tip.
  const int bar = hint.indexOf('|');
  action->setToolTip(bar < 0 ? hint : hint.left(bar));
  action->setStatusTip(bar < 0 ? QString() : hint.mid(bar + 1));
}

// Gathers the words anew for each row rendered, so a new language shows at the next rendering. The
// keys repeat those of the English table in RowTexts.cpp: one added only there would stay English
// in every language.
RowWords TaskList::Words() const {
  RowWords words;
  static constexpr const char* kKeys[] = {"S1111", "S1112", "S1406", "S1562", "S1563", "S1564", "S1565",
                                          "S1566", "S1598", "S1761", "S1762", "S1763", "S1723", "S1724",
                                          "S1725", "S1726", "S1727", "S1728", "S1729", "S1765", "S1730",
                                          "S1731", "S1732", "S1733", "S1734", "S1735", "S1736"};
  for (const char* key : kKeys) {
    const QString text = host_.MainText(QString::fromLatin1(key));
    // Left out when empty, so that RowWords::Text falls back to the English word.
    if (!text.isEmpty()) words.translated.insert(QString::fromLatin1(key), text);
  }
  return words;
}

// The file name is appended as it is, so DataFolder has to end with a separator.
QString TaskList::ServersPath() const { return host_.DataFolder() + QStringLiteral("servers.xml"); }

void TaskList::CreateCommands(QWidget* window) {
  TaskCommands& c = commands_;
  c.newProfile = MakeAction(window, "N12", Text("S1293", "New profile..."));
  c.editProfile = MakeAction(window, "N13", Text("S1294", "Profile properties..."));
  c.cloneProfile = MakeAction(window, "Clone1", Text("S1708", "Clone profile..."));
  c.deleteProfile = MakeAction(window, "N14", Text("S1295", "Delete profile..."));
  c.moveUp = MakeAction(window, "Moveup1", Text("S1182", "Move up"));
  c.moveDown = MakeAction(window, "Movedown1", Text("S1183", "Move down"));
  c.runStop = MakeAction(window, "Executenow1", Text("S1131", "Execute"));
  // Suspending has two actions: this one can be checked and shows the state by being pressed,
  // while suspendResume shows it by its caption, set each time the menu opens.
  c.pause = MakeAction(window, "ToolButton13", Text("S1555", "Suspend"));
  c.pause->setCheckable(true);
  c.suspendResume = MakeAction(window, "SuspResume1", Text("S1555", "Suspend"));
  c.abort = MakeAction(window, "ToolButton17", Text("S1882", "Abort"));
  c.browse = MakeAction(window, "Options1", Text("S1141", "Browse"));
  c.terminal = MakeAction(window, "ToolButton20", Text("S1883", "Terminal"));
  c.importProfiles = MakeAction(window, "Import1", Text("S1421", "Import profiles..."));
  c.exportProfiles = MakeAction(window, "Export1", Text("S1422", "Export profiles..."));

  SetHint(c.newProfile, "S1290", "Create new FTP server profile. (Ctrl+A)|");
  SetHint(c.editProfile, "S1291", "Edit FTP server profile. (Ctrl+E)|");
  SetHint(c.deleteProfile, "S1292", "Delete selected FTP server profile. (Ctrl+D)|");
  SetHint(c.cloneProfile, "S1707", "Clone profile. (Ctrl+L)|");
  SetHint(c.importProfiles, "S1418", "Import server profiles");
  SetHint(c.exportProfiles, "S1419", "Export server profiles");
  SetHint(c.pause, "S1411", "Suspend task processing for this profile (Ctrl+P)|");
  SetHint(c.abort, "S1567", "Abort current transfer (Ctrl+C)|");
  SetHint(c.browse, "S1132", "View current FTP server. (Ctrl+B)|");
  SetHint(c.terminal, "S1774", "Open Terminal session (Ctrl+X)|");
  // Each command its own picture, from the desktop's icon theme where it has one; the menus stay
  // without pictures.
  const std::pair<QAction*, std::pair<const char*, QStyle::StandardPixmap>> icons[] = {
      {c.newProfile, {"document-new", QStyle::SP_FileIcon}},
      {c.editProfile, {"document-properties", QStyle::SP_FileDialogDetailedView}},
      {c.cloneProfile, {"edit-copy", QStyle::SP_FileLinkIcon}},
      {c.deleteProfile, {"edit-delete", QStyle::SP_TrashIcon}},
      {c.moveUp, {"go-up", QStyle::SP_ArrowUp}},
      {c.moveDown, {"go-down", QStyle::SP_ArrowDown}},
      {c.abort, {"process-stop", QStyle::SP_BrowserStop}},
      {c.browse, {"folder-remote", QStyle::SP_DirOpenIcon}},
      {c.terminal, {"utilities-terminal", QStyle::SP_ComputerIcon}},
      {c.importProfiles, {"document-import", QStyle::SP_DialogOpenButton}},
      {c.exportProfiles, {"document-export", QStyle::SP_DialogSaveButton}},
      {c.pause, {"media-playback-pause", QStyle::SP_MediaPause}},
  };
  for (const auto& [action, icon] : icons) action->setIcon(CommandIcon(window, icon.first, icon.second));
  for (QAction* action : {c.newProfile, c.editProfile, c.cloneProfile, c.deleteProfile, c.moveUp, c.moveDown, c.runStop,
                          c.pause, c.abort, c.browse, c.terminal, c.importProfiles, c.exportProfiles})
    action->setIconVisibleInMenu(false);
  // runStop has no entry in the picture table because its picture, caption and hint depend on the
  // face, which is set here for the first time.
  SetRunStopFace(false);
  SetPauseButton(false, true);

  connect(c.newProfile, &QAction::triggered, this, &TaskList::NewProfile);
  connect(c.editProfile, &QAction::triggered, this, &TaskList::EditProfile);
  connect(c.cloneProfile, &QAction::triggered, this, &TaskList::CloneProfile);
  connect(c.deleteProfile, &QAction::triggered, this, &TaskList::DeleteProfile);
  connect(c.moveUp, &QAction::triggered, this, &TaskList::MoveUp);
  connect(c.moveDown, &QAction::triggered, this, &TaskList::MoveDown);
  connect(c.runStop, &QAction::triggered, this, &TaskList::RunOrStop);
  // triggered, not toggled: setChecked in SetPauseButton emits toggled but not triggered, so
  // showing a row's state does not come back as a command to pause it.
  connect(c.pause, &QAction::triggered, this, &TaskList::PauseButtonToggled);
  connect(c.suspendResume, &QAction::triggered, this, &TaskList::SuspendOrResume);
  connect(c.abort, &QAction::triggered, this, &TaskList::AbortTransfer);
  connect(c.browse, &QAction::triggered, this, &TaskList::Browse);
  connect(c.terminal, &QAction::triggered, this, [this] {
    const int row = TargetRow();
    if (row >= 0) host_.OpenTerminal(row);
  });
  connect(c.importProfiles, &QAction::triggered, this, &TaskList::ImportProfiles);
  connect(c.exportProfiles, &QAction::triggered, this, &TaskList::ExportProfiles);

  c.popupMenu = new QMenu(window);
  c.popupMenu->setObjectName(QStringLiteral("PopupMenu2"));
  c.popupMenu->addAction(c.browse);
  c.popupMenu->setDefaultAction(c.browse);
  c.popupMenu->addAction(c.runStop);
  c.popupMenu->addAction(c.suspendResume);
  c.popupMenu->addSeparator();
  c.popupMenu->addAction(c.newProfile);
  c.popupMenu->addAction(c.editProfile);
  c.popupMenu->addAction(c.deleteProfile);
  c.popupMenu->addSeparator();
  c.popupMenu->addAction(c.moveUp);
  c.popupMenu->addAction(c.moveDown);
  // The caption follows the same predicate as the action it names.
  connect(c.popupMenu, &QMenu::aboutToShow, this, [this] {
    // Worked out at each opening, because an engine report or a new selection may have changed the
    // state since the last one.
    const int row = TargetRow();
    const bool paused = row >= 0 && IsPausedState(profiles_[row].server_status);
    commands_.suspendResume->setText(paused ? Text("S1556", "Resume") : Text("S1555", "Suspend"));
  });
}

// ---------------------------------------------------------------------------------------------
// servers.xml

TaskList::LoadResult TaskList::LoadServers() {
  // Starts from nothing, so a second call leaves no row, error or refusal of the first behind.
  // fileAsRead_ stays empty until a file has been shown, and an empty value stands for "there was
  // no file".
  profiles_.clear();
  progress_.clear();
  schedules_.clear();
  fileAsRead_.reset();
  loadError_.clear();
  saveRefused_ = false;
  serversFileWasMissing_ = false;
  const QString path = ServersPath();
  if (!QFileInfo::exists(path)) {
    // A missing file is no error. FinishStartUp uses this flag to create the file and to make the
    // first-run offer.
    serversFileWasMissing_ = true;
    SyncItemCount();
    return LoadResult::Missing;
  }
  pugi::xml_document doc;
  std::string error;
  std::optional<std::string> bytes = platform::ReadWholeFile(path.toStdString(), &error);
  if (!bytes || !profiles::ParseServersDocument(*bytes, path.toStdString(), doc, &error)) {
    // A file that could be read but holds no profiles is kept under a name that says so, and the
    // program goes on with an empty list.
    const QString kept = desktop::CanBeSetAside(path) ? desktop::SetUnreadableAside(path) : QString();
    if (!kept.isEmpty()) {
      loadError_ = Text("S1963", "%1 could not be read (%2). It was kept as %3; the task list starts empty.")
                       .arg(path, QString::fromStdString(error), kept);
      SyncItemCount();
      return LoadResult::SetAside;
    }
    // Whatever is in it stays there: no save of this run may replace it.
    saveRefused_ = true;
    loadError_ = QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromStdString(error));
    SyncItemCount();
    return LoadResult::Unreadable;
  }
  // The bytes go along with the document parsed from them, since later saves compare the file on
  // disk with exactly these.
  ShowFile(doc, std::move(bytes));
  return LoadResult::Loaded;
}

void TaskList::ShowFile(const pugi::xml_document& doc, std::optional<std::string> bytes) {
  // Keyed by log file name, not by row, because another writer may have moved, added or removed
  // rows. For a name that occurs twice emplace keeps the first entry.
  std::map<std::string, std::pair<int, int32_t>> shown;  // per task: progress and schedule kind
  for (int row = 0; row < RowCount(); ++row)
    shown.emplace(profiles_[row].server_log_file_name, std::make_pair(progress_[row], schedules_[row]));
  profiles_.clear();
  progress_.clear();
  schedules_.clear();
  for (pugi::xml_node node : profiles::ServerNodes(doc)) {
    CustomFtpServer profile;
    profiles::ReadServerProfile(node, profile);
    const auto known = shown.find(profile.server_log_file_name);
    // A task not shown before starts at -1 in both vectors: no progress, and the schedule kind of
    // its own profile.
    progress_.push_back(known != shown.end() ? known->second.first : -1);
    schedules_.push_back(known != shown.end() ? known->second.second : -1);
    profiles_.push_back(std::move(profile));
  }
  // From here on the list counts as read from these bytes; SaveChange takes any difference from
  // them as another writer's change.
  fileAsRead_ = std::move(bytes);
  RenderAllRows();
}

void TaskList::FinishStartUp() {
  // The save puts an empty servers.xml in place. The offer is queued with a zero timer, so its
  // message opens from the event loop and not in the middle of start-up.
  if (serversFileWasMissing_) {
    SaveServers();
    QTimer::singleShot(0, this, &TaskList::FirstRunOffer);
  }
  if (host_.ServiceMode()) {
    // The answer may come after the rows have changed; ConnectionNotify checks the row number
    // again before it uses it.
    for (int row = 0; row < RowCount(); ++row)
      host_.QueryTaskState(row, [this, row](int32_t state) { ConnectionNotify(row, state); });
  }
}

bool TaskList::SaveServers() {
  // A change of kind kNone: if another writer changed the file meanwhile, SaveChange shows that
  // file and writes nothing.
  RowChange none;
  return SaveChange(Take(), none);
}

namespace {

// The task's row: -1 when no row, or more than one, has that log file name.
int FindTask(const std::vector<pugi::xml_node>& rows, const std::string& task) {
  int found = -1;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    CustomFtpServer profile;
    profiles::ReadServerProfile(rows[row], profile);
    if (profile.server_log_file_name != task) continue;
    // Two tasks with the same name cannot be told apart, so the answer is "not found" and the
    // caller refuses the change instead of risking the wrong task.
    if (found >= 0) return -1;
    found = row;
  }
  return found;
}

QSet<QString> LogNamesOf(const std::vector<pugi::xml_node>& rows, int leftOut = -1) {
  QSet<QString> names;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    // Leaves out the task being edited. Otherwise its own "task.log" would count as taken, and
    // each carried-over edit would rename it to "task_2.log".
    if (row == leftOut) continue;
    CustomFtpServer profile;
    profiles::ReadServerProfile(rows[row], profile);
    names.insert(QString::fromStdString(profile.server_log_file_name));
  }
  return names;
}

std::string RowText(pugi::xml_node row) {
  std::ostringstream text;
  // Raw output has no indentation, so the comparison in CarryOver rests on the row's content and
  // not on how deep it is printed.
  row.print(text, "", pugi::format_raw);
  return text.str();
}

}  // namespace

// Repeats one change on a document that another writer saved. Each return of false comes before
// the first change to doc, and SaveChange relies on that: it then shows doc as the file's content.
// On success change.row, and change.target for a move, hold the positions in that file, which may
// differ from those in the list.
bool TaskList::CarryOver(pugi::xml_document& doc, RowChange& change) const {
  pugi::xml_node root = doc.document_element();
  const std::vector<pugi::xml_node> rows = profiles::ServerNodes(doc);
  const int count = static_cast<int>(rows.size());
  if (change.kind == RowChange::Kind::kAdd) {
    CustomFtpServer added = profiles_[change.row];
    // AddProfile made the name unique among the rows shown; the file may hold tasks the list has
    // not seen.
    added.server_log_file_name = UniqueLogName(added.server_log_file_name, LogNamesOf(rows));
    profiles::WriteServerElement(root, added, true);
    change.row = count;
    return true;
  }
  const int row = FindTask(rows, change.task);
  if (row < 0) return false;
  if (change.kind == RowChange::Kind::kMove) {
    // Keeps the step, not the position: a move from row 2 to 1 is -1, so a task now at row 4 goes
    // to 3. A step past either end is refused.
    const int target = row + (change.target - change.row);
    if (target < 0 || target >= count) return false;
    // The side depends on the direction. Moving up goes before the target and moving down after
    // it, so that the task ends up at the target's index.
    if (target < row)
      root.insert_move_before(rows[row], rows[target]);
    else
      root.insert_move_after(rows[row], rows[target]);
    change.row = row;
    change.target = target;
    return true;
  }
  // An edit or a delete replaces the task only as this list read it: one changed there too would
  // lose the other writer's change.
  pugi::xml_document asRead;
  // The old bytes are parsed again because profiles_ already holds the user's change and can no
  // longer show what was read.
  if (!fileAsRead_ || !profiles::ParseServersDocument(*fileAsRead_, {}, asRead)) return false;
  const std::vector<pugi::xml_node> readRows = profiles::ServerNodes(asRead);
  const int readRow = FindTask(readRows, change.task);
  if (readRow < 0 || RowText(readRows[readRow]) != RowText(rows[row])) return false;
  if (change.kind == RowChange::Kind::kEdit) {
    CustomFtpServer edited = profiles_[change.row];
    edited.server_log_file_name = UniqueLogName(edited.server_log_file_name, LogNamesOf(rows, row));
    // The new element is moved in front of the old one, which is removed below, so an edited task
    // keeps its place. For a delete only the removal runs.
    root.insert_move_before(profiles::WriteServerElement(root, edited, true), rows[row]);
  }
  root.remove_child(rows[row]);
  change.row = row;
  return true;
}

// The caller has already changed the vectors; `before` is how they were. True means the file and
// the list agree, and the caller must use the row numbers now in `change`. False means that the
// old rows are back or that the list shows another writer's file, so the caller must not send its
// command. The message has been shown by then.
bool TaskList::SaveChange(Snapshot before, RowChange& change) {
  // Held until the new file is in place, so that no other writer saves between the check and the
  // write; never while a message waits for the user.
  std::optional<profiles::ServersFileLock> lock;
  const QString title = QString::fromLatin1(desktop::kProductTitle);
  const auto tell = [&](const QString& text) {
    lock.reset();
    desktop::TaskMessageBox(window_, title, text, QStringLiteral("Error!"), desktop::MB_OK | desktop::MB_ICONERROR);
  };
  // Set by LoadServers when a file could be neither read nor set aside; saving this list would
  // replace content the user has not seen.
  if (saveRefused_) {
    tell(loadError_ + QStringLiteral("\nChanges to the task list are not saved, so that the file is not overwritten."));
    Undo(std::move(before));
    return false;
  }
  const QString path = ServersPath();
  const auto notSaved = [&](std::string error) {  // a copy: the lock that may hold it ends first
    tell(QStringLiteral("The task list could not be saved: %1").arg(QString::fromStdString(error)));
    Undo(std::move(before));
    return false;
  };
  // Taken before the file is read for the comparison. With the two swapped, another writer could
  // save in between and its change would be overwritten.
  lock.emplace(path.toStdString());
  if (!lock->Held()) return notSaved(lock->Error());
  std::string error;
  std::optional<std::string> now;
  if (!profiles::ReadServersFile(path.toStdString(), now, &error)) return notSaved(error);

  pugi::xml_document doc;
  // Compares whole contents byte for byte. Two empty values are equal as well: no file then and
  // none now, as on the first save.
  const bool asRead = now == fileAsRead_;
  if (asRead) {
    // The file is as this list left it, so the whole document is written anew from profiles_, with
    // the change already in it.
    pugi::xml_node root = doc.append_child("servers");
    for (const CustomFtpServer& profile : profiles_) profiles::WriteServerElement(root, profile, true);
  } else {
    // Another writer changed the file since this list read it: only this change goes onto it.
    if (now && !profiles::ParseServersDocument(*now, path.toStdString(), doc, &error)) {
      tell(Text("S1967",
                "%1 was changed since the task list read it (by hand or by another program), and it cannot "
                "be read now: %2. Your change was not saved.")
               .arg(path, QString::fromStdString(error)));
      Undo(std::move(before));
      return false;
    }
    // The file was removed meanwhile. An added profile goes into an empty document; an edit, move
    // or delete finds no task there and is refused.
    if (!now) doc.append_child("servers");
    change.fileWasChanged = true;
    if (change.kind == RowChange::Kind::kNone) {
      ShowFile(doc, std::move(now));                     // nothing of the user's to carry over
      host_.SendEngineCommand(ipc::ecReloadTask, 0, 0);  // the engine's workers follow the rows shown
      return true;
    }
    if (!CarryOver(doc, change)) {
      tell(Text("S1966",
                "%1 was changed since the task list read it (by hand or by another program), and the task "
                "this change is for was changed or removed there. Your change was not saved, so that the "
                "other change is kept; the list now shows the file as it is.")
               .arg(path));
      ShowFile(doc, std::move(now));
      EnableCommands();
      host_.SendEngineCommand(ipc::ecReloadTask, 0, 0);  // the engine's workers follow the rows shown
      // Looks up the task the change was for, to select it where it stands now. If it is gone, max
      // turns the -1 into the first row.
      const int row = FindTask(profiles::ServerNodes(doc), change.task);
      if (RowCount() > 0) SelectRowLater(std::max(row, 0));
      return false;
    }
  }
  // Until this succeeds fileAsRead_ is left alone, so after a failed save the next one still
  // compares with what was read.
  if (!profiles::SaveServersDocument(doc, path.toStdString(), host_.ServiceMode(), &error)) return notSaved(error);
  // The text just written becomes the new base. Without this the next save would take this one for
  // another writer's change.
  if (asRead)
    fileAsRead_ = profiles::ServersDocumentText(doc);
  else
    ShowFile(doc, profiles::ServersDocumentText(doc));
  return true;
}

void TaskList::Undo(Snapshot before) {
  // Read before the rows are rendered again, because undoing an add removes the last item and with
  // it a selection there.
  const int selected = SelectedRow();
  profiles_ = std::move(before.profiles);
  progress_ = std::move(before.progress);
  schedules_ = std::move(before.schedules);
  RenderAllRows();
  EnableCommands();
  if (selected >= 0 && selected < RowCount()) SelectRowLater(selected);
}

// Lets a caller change one profile and save it. The log file name is taken before the callback
// runs, so that CarryOver can find the task in the file even if the callback renames it.
bool TaskList::UpdateProfile(int row, const std::function<void(CustomFtpServer&)>& change) {
  if (row < 0 || row >= RowCount()) return false;
  Snapshot before = Take();
  RowChange edit{RowChange::Kind::kEdit, row, -1, profiles_[row].server_log_file_name};
  change(profiles_[row]);
  RenderRow(row);
  if (!SaveChange(std::move(before), edit)) return false;
  if (edit.fileWasChanged) host_.SendEngineCommand(ipc::ecReloadTask, edit.row, 0);  // see SetPausedState
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rows

void TaskList::SyncItemCount() {
  // Removing the selected item would otherwise run OnSelectionChanged in the middle of a change,
  // and with it send commands to the engine.
  const QSignalBlocker blocker(listView_);
  while (listView_->topLevelItemCount() > RowCount())
    delete listView_->takeTopLevelItem(listView_->topLevelItemCount() - 1);
  while (listView_->topLevelItemCount() < RowCount()) new QTreeWidgetItem(listView_);
}

void TaskList::RenderRow(int row) {
  QTreeWidgetItem* item = listView_->topLevelItem(row);
  // profiles_ can be ahead of the items until SyncItemCount has run; such a row is left for
  // RenderAllRows.
  if (!item) return;
  const RowTexts texts = MakeRowTexts(profiles_[row], Words(), schedules_[row]);
  for (int column = 0; column < 4; ++column) {
    item->setText(column, texts.text[column]);
    item->setData(column, kImageRole, texts.image[column]);
  }
  item->setData(3, kProgressRole, progress_[row]);
}

void TaskList::RenderAllRows() {
  SyncItemCount();
  for (int row = 0; row < RowCount(); ++row) RenderRow(row);
  SetRunStopFace(stopFace_);  // its caption in the language now in use
}

// Fits the first three columns; the last one takes the rest. With contents of 520 the wanted width
// is 400. A column already at 450 becomes 400 when mayNarrow is set and otherwise stays at 450.
void TaskList::FitColumnsToRows(bool mayNarrow) {
  constexpr int kWidest = 400;
  for (int column = 0; column < 3; ++column) {
    const int before = listView_->columnWidth(column);
    listView_->resizeColumnToContents(column);  // the rows' texts and the title
    const int wanted = std::min(kWidest, listView_->columnWidth(column));
    listView_->setColumnWidth(column, mayNarrow ? wanted : std::max(before, wanted));
  }
}

int TaskList::WantedListWidth() const {
  // The last column takes what the others leave; it wants its title and its longest text.
  const int last = listView_->columnCount() - 1;
  int wanted = listView_->header()->sectionSizeHint(last);
  for (int row = 0; row < listView_->topLevelItemCount(); ++row) {
    const QModelIndex index = listView_->model()->index(row, last);
    QStyleOptionViewItem option;
    option.initFrom(listView_);
    wanted = std::max(wanted, listView_->itemDelegate()->sizeHint(option, index).width());
  }
  for (int column = 0; column < last; ++column) wanted += listView_->columnWidth(column);
  // The difference between list and viewport is what the frame and a visible scroll bar take,
  // which the columns cannot use.
  return wanted + listView_->width() - listView_->viewport()->width();
}

int TaskList::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = listView_->selectedItems();
  return selected.isEmpty() ? -1 : listView_->indexOfTopLevelItem(selected.front());
}

// Without a selection commands act on the first row; -1 is left for an empty list. Moving and
// aborting ask SelectedRow instead, so they do nothing then.
int TaskList::TargetRow() const {
  if (profiles_.empty()) return -1;
  const int row = SelectedRow();
  return row >= 0 ? row : 0;
}

QSet<QString> TaskList::LogNamesInUse() const {
  QSet<QString> names;
  for (const CustomFtpServer& p : profiles_) names.insert(QString::fromStdString(p.server_log_file_name));
  return names;
}

bool TaskList::AddProfile(CustomFtpServer profile) {
  // Two tasks never share a log file.
  profile.server_log_file_name = UniqueLogName(profile.server_log_file_name, LogNamesInUse());
  Snapshot before = Take();
  // Read before the profile is added, because afterwards the list is no longer empty.
  const bool first = profiles_.empty();
  profiles_.push_back(std::move(profile));
  progress_.push_back(-1);
  schedules_.push_back(-1);
  RenderAllRows();
  RowChange add{RowChange::Kind::kAdd, RowCount() - 1};
  // SaveChange has already put back the old rows or shown the file's, so nothing is left to undo
  // here.
  if (!SaveChange(std::move(before), add)) return false;
  if (first) {
    FitColumnsToRows(true);
    emit ColumnsFitted();
  }
  // add.row, not the last row by count: after a carry-over it is the position in the other
  // writer's file.
  host_.SendEngineCommand(ipc::ecAddTask, add.row, 0);
  return true;
}

// A click on a row, after the command that asked for it: selects it and runs the selection
// handler once.
void TaskList::SelectRowLater(int row) {
  QTimer::singleShot(0, this, [this, row] {
    QTreeWidgetItem* item = listView_->topLevelItem(row);
    // The list may have become shorter between the request and this call.
    if (!item) return;
    {
      // The selection is set silently and the handler called directly below, so it runs exactly
      // once, even when the row was selected already and no signal would come.
      const QSignalBlocker blocker(listView_);
      listView_->clearSelection();
      listView_->setCurrentItem(item);
      item->setSelected(true);
    }
    OnRowSelected(row);
  });
}

bool TaskList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listView_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
    if (arrow && event->type() == QEvent::KeyPress) {
      arrowHeld_ = true;  // moving through the rows selects no task until the key is released
    } else if (arrow && !key->isAutoRepeat()) {
      // Holding a key down sends repeated releases as well; only the real one ends the hold and
      // selects the row reached. Passing ten rows thus sends one ecSelectTask, not ten.
      arrowHeld_ = false;
      const int row = SelectedRow();
      if (row >= 0) OnRowSelected(row);
    } else if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      if (!profiles_.empty()) Browse();
      // Enter is used up here, so the list does not act on it a second time.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void TaskList::OnSelectionChanged() {
  // The arrow key's release calls OnRowSelected for the row finally reached.
  if (arrowHeld_) return;
  const int row = SelectedRow();
  if (row < 0) {
    commands_.moveUp->setEnabled(false);
    commands_.moveDown->setEnabled(false);
    commands_.abort->setEnabled(false);
    return;
  }
  OnRowSelected(row);
}

void TaskList::UpdateMoveCommands(int row) {
  const int count = RowCount();
  // With three rows, row 0 can only move down, row 2 only up and row 1 both ways; a single row
  // cannot move.
  commands_.moveUp->setEnabled(count >= 2 && row > 0);
  commands_.moveDown->setEnabled(count >= 2 && row < count - 1);
}

// Makes a row the current one everywhere: in the engine, in the log view and in the commands.
// EnableCommands switches the move and abort commands off, so it has to run before this and not
// after.
void TaskList::OnRowSelected(int row) {
  if (row < 0 || row >= RowCount()) return;
  host_.SendEngineCommand(ipc::ecSelectTask, row, 0);
  host_.ShowTaskLog(row);
  const CustomFtpServer& p = profiles_[row];
  UpdateMoveCommands(row);
  commands_.terminal->setEnabled(profiles::IsSftp(p.protocol_type));
  // -1 means there is no progress to show, and then there is nothing to abort.
  commands_.abort->setEnabled(progress_[row] != -1);
  // A manual task has no schedule to suspend, so its button is released and disabled. For other
  // tasks picture 5 presses the button, which covers paused and running while paused alike.
  if (p.scheduler_type_new == profiles::skManual)
    SetPauseButton(false, false);
  else
    SetPauseButton(StatusImage(p.server_status) == 5, true);
  SetRunStopFace(ShowsStopFace(p.server_status));
}

void TaskList::SetRunStopFace(bool stop) {
  // RunOrStop reads this flag, not the row's state, so the button does what its face shows at the
  // moment of the click.
  stopFace_ = stop;
  commands_.runStop->setProperty("stopFace", stop);
  commands_.runStop->setIcon(stop ? CommandIcon(window_, "media-playback-stop", QStyle::SP_MediaStop)
                                  : CommandIcon(window_, "media-playback-start", QStyle::SP_MediaPlay));
  // The toolbar button's caption, and the name screen readers give it, follow what it does now.
  commands_.runStop->setIconText(stop ? Text("S1881", "Stop") : Text("S1131", "Execute"));
  if (stop)
    SetHint(commands_.runStop, "S1568", "Abort current transfer and empty queue (Ctrl+S)|");
  else
    SetHint(commands_.runStop, "S1127", "Perform immediately. (Ctrl+R)|");
}

void TaskList::SetPauseButton(bool pressed, bool enabled) {
  // The button belongs to one row at a time, so each selection sets it again from that row's
  // state.
  commands_.pause->setChecked(pressed);
  commands_.pause->setEnabled(enabled);
  if (pressed)
    SetHint(commands_.pause, "S1412", "Resume task processing for this profile (Ctrl+P)|");
  else
    SetHint(commands_.pause, "S1411", "Suspend task processing for this profile (Ctrl+P)|");
}

void TaskList::UpdateCommandState() {
  EnableCommands();
  // The first row is selected from the event loop, which also gives the commands switched off
  // above their proper state.
  if (!profiles_.empty()) SelectRowLater(0);
}

void TaskList::EnableCommands() {
  const bool any = !profiles_.empty();
  TaskCommands& c = commands_;
  for (QAction* action : {c.editProfile, c.cloneProfile, c.deleteProfile, c.runStop, c.browse, c.pause, c.suspendResume,
                          c.exportProfiles})
    action->setEnabled(any);
  c.newProfile->setEnabled(true);
  c.importProfiles->setEnabled(true);
  // Whether a row can move or be aborted depends on the row, so these stay off until OnRowSelected
  // has one.
  c.moveUp->setEnabled(false);
  c.moveDown->setEnabled(false);
  c.abort->setEnabled(false);
  // Row 0, because that is what TargetRow gives while nothing is selected.
  c.terminal->setEnabled(any && profiles::IsSftp(profiles_[0].protocol_type));
}

// ---------------------------------------------------------------------------------------------
// Commands

void TaskList::NewProfile() {
  editingNewProfile_ = true;
  const EditKind kind = demoRequested_ ? EditKind::Demo : EditKind::New;
  // Cleared before the editor opens, so that the demo kind holds for this one call, whether the
  // user accepts or cancels.
  demoRequested_ = false;
  CustomFtpServer profile;
  // An empty editor function counts as a cancelled edit, here as in EditProfile and CloneProfile.
  const bool ok = editor_ && editor_(window_, profile, kind);
  editingNewProfile_ = false;
  if (!ok || !AddProfile(std::move(profile))) return;
  EnableCommands();
  SelectRowLater(RowCount() - 1);
}

void TaskList::EditProfile() {
  int row = TargetRow();
  if (row < 0) return;
  // The editor works on a copy, so cancelling leaves the row untouched and engine reports can
  // still update the original.
  CustomFtpServer edited = profiles_[row];
  if (!editor_ || !editor_(window_, edited, EditKind::Edit)) {
    SelectRowLater(row);
    return;
  }
  // The editor's values go onto the row as it is now. The engine kept reporting while the editor was
  // open: its state stands, unless the editor set one (a manual schedule waits). An explorer opened
  // from the editor stored its bookmarks on the row: they stand too.
  if (edited.scheduler_type_new != profiles::skManual) edited.server_status = profiles_[row].server_status;
  edited.bookmarks = profiles_[row].bookmarks;
  Snapshot before = Take();
  RowChange edit{RowChange::Kind::kEdit, row, -1, profiles_[row].server_log_file_name};
  profiles_[row] = std::move(edited);
  schedules_[row] = -1;  // the engine takes the edited schedule and reports again if it must
  RenderRow(row);
  if (!SaveChange(std::move(before), edit)) return;
  // The save may have found the task at another position in the file; the commands below must go
  // to that one.
  row = edit.row;
  host_.SendEngineCommand(ipc::ecReloadTask, row, 0);
  host_.SendEngineCommand(ipc::ecSelectTask, row, 0);
  host_.ShowTaskLog(row);  // the log file name may have changed
  // Taken only after the save, because ShowFile refills profiles_ and a reference from before
  // would be left dangling.
  const CustomFtpServer& p = profiles_[row];
  if (p.scheduler_type_new == profiles::skManual) host_.SendEngineCommand(ipc::ecSetTaskState, row, p.server_status);
  SelectRowLater(row);
}

void TaskList::CloneProfile() {
  const int row = TargetRow();
  if (row < 0) return;
  editingNewProfile_ = true;
  CustomFtpServer clone = profiles_[row];
  clone.bookmarks.clear();  // a clone gets only the bookmarks saved from its own editor
  // The clone must not inherit a state such as paused or downloading from a task that is not its
  // own.
  clone.server_status = profiles::tsWaiting;
  // The description gets the word in front before the editor opens, so the user can still change
  // it there.
  clone.server_description = Text("S1709", "Clone").toStdString() + " " + clone.server_description;
  const bool ok = editor_ && editor_(window_, clone, EditKind::Clone);
  editingNewProfile_ = false;
  if (!ok || !AddProfile(std::move(clone))) return;
  SelectRowLater(RowCount() - 1);
}

void TaskList::DeleteProfile() {
  if (profiles_.empty()) return;
  if (desktop::TaskMessageBox(window_, QString::fromLatin1(desktop::kProductTitle),
                              Text("S1299", "Delete selected FTP server profile?"), Text("S1154", "Confirm"),
                              desktop::MB_YESNO | desktop::MB_ICONQUESTION | desktop::MB_DEFBUTTON2 |
                                  desktop::MB_TASKMODAL) != desktop::IDYES)
    return;
  Snapshot before = Take();
  RowChange remove{RowChange::Kind::kDelete, TargetRow()};
  // The name has to be read before the erase below; afterwards the same index means the next task.
  remove.task = profiles_[remove.row].server_log_file_name;
  profiles_.erase(profiles_.begin() + remove.row);
  progress_.erase(progress_.begin() + remove.row);
  schedules_.erase(schedules_.begin() + remove.row);
  RenderAllRows();
  if (!SaveChange(std::move(before), remove)) return;
  const int row = remove.row;
  // Onto a file another writer changed, the engine's worker at that row may be another task's:
  // re-reading the rows ends the worker of the task that left the file, and only that one.
  if (remove.fileWasChanged)
    host_.SendEngineCommand(ipc::ecReloadTask, 0, 0);
  else
    host_.SendEngineCommand(ipc::ecDeleteTask, row, 0);
  // The rows below the deleted one have moved up: after deleting row 2, the former row 3 is row 2.
  // So ecSetTaskIndex goes out again for each row that is left.
  for (int k = 0; k < RowCount(); ++k) host_.SendEngineCommand(ipc::ecSetTaskIndex, k, 0);
  host_.ShowTaskLog(-1);
  EnableCommands();
  // Selects the row above the deleted one: after row 3 it is row 2, after row 0 it is row 0 again.
  if (!profiles_.empty()) SelectRowLater(std::max(row - 1, 0));
}

void TaskList::MoveUp() {
  const int row = SelectedRow();
  // Also false for -1, so nothing moves without a selection.
  if (row > 0) MoveRow(row, row - 1);
}

void TaskList::MoveDown() {
  const int row = SelectedRow();
  if (row >= 0 && row + 1 < RowCount()) MoveRow(row, row + 1);
}

void TaskList::MoveRow(int row, int target) {
  listView_->setUpdatesEnabled(false);
  // Turns painting back on at whichever return is taken, including the one after a failed save.
  const auto repaint = qScopeGuard([this] { listView_->setUpdatesEnabled(true); });
  Snapshot before = Take();
  RowChange move{RowChange::Kind::kMove, row, target, profiles_[row].server_log_file_name};
  // Swapping equals moving only for neighbours, and the callers pass nothing else. A longer move
  // would need the rows in between shifted as well.
  std::swap(profiles_[row], profiles_[target]);
  std::swap(schedules_[row], schedules_[target]);
  progress_[row] = progress_[target] = -1;  // both rows show their bar again at the next report
  RenderRow(row);
  RenderRow(target);
  if (!SaveChange(std::move(before), move)) return;
  row = move.row;
  target = move.target;
  // The swap goes first, then the index of each row, and the selection last, so that ecSelectTask
  // names the moved task by its new position.
  host_.SendEngineCommand(ipc::ecSwapTasks, row, target);
  for (int k = 0; k < RowCount(); ++k) host_.SendEngineCommand(ipc::ecSetTaskIndex, k, 0);
  host_.SendEngineCommand(ipc::ecSelectTask, target, 0);
  host_.ShowTaskLog(target);
  SelectRowLater(target);
}

// Sends a tag made from the log file name along, so the row number is not the only sign of which
// task is meant. The plain SendEngineCommand calls carry no tag.
void TaskList::SendTaskCommand(int32_t command, int row, int32_t second) {
  host_.SendEngineCommand(command, row, second, ipc::TaskTag(profiles_[row].server_log_file_name));
}

// Answers a command that was refused because the list was out of date: shows the file as it is
// now, keeps the selection on the same task where it can, and tells the user.
void TaskList::TaskCommandRefused(int32_t row) {
  const QString path = ServersPath();
  std::optional<std::string> now;
  std::string error;
  pugi::xml_document doc;
  const bool readable = profiles::ReadServersFile(path.toStdString(), now, &error) &&
                        (!now || profiles::ParseServersDocument(*now, path.toStdString(), doc, &error));
  // Every command sent from the same out-of-date list is refused alike: one message for them all.
  if (refusalToldFor_ && *refusalToldFor_ == now) return;
  // Stored before the message opens, so that a further refusal arriving while it is shown returns
  // above. Once the file changes again, a new refusal is reported again.
  refusalToldFor_ = now;
  if (readable) {
    if (!now) doc.append_child("servers");
    const int selected = SelectedRow();
    // Remembered by name before ShowFile replaces the rows. With no selection the name is empty,
    // and a task not found leads to the first row.
    const std::string task = selected >= 0 ? profiles_[selected].server_log_file_name : std::string();
    ShowFile(doc, std::move(now));
    EnableCommands();
    if (RowCount() > 0) SelectRowLater(std::max(FindTask(profiles::ServerNodes(doc), task), 0));
  }
  desktop::TaskMessageBox(
      window_, QString::fromLatin1(desktop::kProductTitle),
      Text("S1968",
           "The task list was out of date: another program changed the tasks since it was shown, and row %1 "
           "holds another task now, so nothing was done. The list now shows the tasks as they are; choose the "
           "task again.")
          .arg(row + 1),
      QStringLiteral("Warning"), desktop::MB_OK | desktop::MB_ICONWARNING);
}

void TaskList::RunOrStop() {
  const int row = TargetRow();
  if (row < 0) return;
  if (stopFace_) {
    SendTaskCommand(ipc::ecSetTaskState, row, profiles::tsStopRequest);
    return;
  }
  // The reload goes first, so that the run that follows uses the profile as saved and not as the
  // engine last read it.
  host_.SendEngineCommand(ipc::ecReloadTask, row, 0);
  SendTaskCommand(ipc::ecRunTaskNow, row, 0);
  // Running a paused task does not resume it: it gets the state for running while paused, which
  // IsPausedState still counts as paused, so the menu goes on offering "Resume".
  if (profiles_[row].server_status == profiles::tsPaused) {
    SendTaskCommand(ipc::ecSetTaskState, row, profiles::tsRunWhilePaused);
    profiles_[row].server_status = profiles::tsRunWhilePaused;  // shown when the engine reports it
  }
}

void TaskList::PauseButtonToggled(bool pressed) {
  const int row = TargetRow();
  if (row < 0) return;
  SetPausedState(row, pressed ? profiles::tsPaused : profiles::tsWaiting);
}

void TaskList::SuspendOrResume() {
  const int row = TargetRow();
  if (row < 0) return;
  // The same predicate as the menu's caption: "Resume" for a paused row (2 or 7).
  SetPausedState(row, IsPausedState(profiles_[row].server_status) ? profiles::tsWaiting : profiles::tsPaused);
}

// Saves the new state before the engine hears of it, for the button and the menu alike. The row is
// rendered at once and set back by SaveChange if the save fails.
void TaskList::SetPausedState(int row, int32_t state) {
  Snapshot before = Take();
  RowChange edit{RowChange::Kind::kEdit, row, -1, profiles_[row].server_log_file_name};
  profiles_[row].server_status = state;
  RenderRow(row);
  const bool pausable = profiles_[row].scheduler_type_new != profiles::skManual;
  // The Pause button shows the selected row, or the first one when none is selected; for another
  // row it must stay as it is.
  const bool shownRow = row == SelectedRow() || SelectedRow() < 0;
  if (!SaveChange(std::move(before), edit)) {
    // The click has already changed the button, so it is set back to the state the row has after
    // the failed save. The row is checked again because the list may now be shorter.
    if (shownRow && row < RowCount()) SetPauseButton(StatusImage(profiles_[row].server_status) == 5, pausable);
    return;
  }
  // Saved onto a file another writer changed: the engine first re-reads the task's row, which
  // brings its workers into line with the file before the state reaches one of them.
  if (edit.fileWasChanged) host_.SendEngineCommand(ipc::ecReloadTask, edit.row, 0);
  row = edit.row;
  if (shownRow) SetPauseButton(state == profiles::tsPaused, pausable);
  SendTaskCommand(ipc::ecSetTaskState, row, state);
  // Resuming a task on a schedule also sends ecRunTaskNow, after the state has been set to
  // waiting. Suspending does not.
  if (state == profiles::tsWaiting && RunsOnSchedule(profiles_[row].scheduler_type_new))
    SendTaskCommand(ipc::ecRunTaskNow, row, 0);
}

void TaskList::AbortTransfer() {
  const int row = SelectedRow();
  if (row >= 0) SendTaskCommand(ipc::ecAbortTask, row, 0);
}

void TaskList::Browse() {
  if (profiles_.empty()) return;
  int row = SelectedRow();
  if (row < 0) {
    row = 0;
    // Row 0 is marked without running the selection handler, so opening the explorer does not also
    // send ecSelectTask.
    const QSignalBlocker blocker(listView_);
    listView_->setCurrentItem(listView_->topLevelItem(0));
  }
  host_.OpenExplorer(row);
}

// ---------------------------------------------------------------------------------------------
// Notifications

void TaskList::ConnectionNotify(int32_t task, int32_t state) {
  // A report may be for a row the list no longer has. The stop request is dropped too, since it is
  // sent to the engine and is no state to show.
  if (task < 0 || task >= RowCount() || !IsTaskState(state)) return;
  // Only the selected row drives the commands; for any other row the report changes just its
  // cells.
  if (task == SelectedRow()) {
    SetRunStopFace(ShowsStopFace(state));
    commands_.abort->setEnabled(progress_[task] != -1);
  }
  profiles_[task].server_status = state;  // not saved: the next save for another reason writes it
  RenderRow(task);
}

void TaskList::ProgressNotify(int32_t task, int32_t percent) {
  // -1 ends the progress display and 0 to 100 is a percentage; other values are ignored.
  if (task < 0 || task >= RowCount() || percent < -1 || percent > 100) return;
  progress_[task] = percent;
  // Sets just the progress value and skips RenderRow, which would look up all words again at each
  // report.
  if (QTreeWidgetItem* item = listView_->topLevelItem(task)) item->setData(3, kProgressRole, percent);
  if (task == SelectedRow()) commands_.abort->setEnabled(percent != -1);
}

void TaskList::ScheduleNotify(int32_t task, int32_t kind) {
  if (task < 0 || task >= RowCount()) return;
  // A kind equal to the profile's own is stored as -1, "as in the profile", so the override lasts
  // only while the two differ.
  schedules_[task] = kind == profiles_[task].scheduler_type_new ? -1 : kind;
  RenderRow(task);
}

void TaskList::SoundNotify(int32_t task, int32_t rule, int32_t processed, int32_t succeeded) {
  if (task < 0 || task >= RowCount()) return;
  const NotificationOptions options = host_.Notifications();
  if (options.top_box) host_.ShowTrayBalloon(BalloonTitle(profiles_[task]), BalloonText(rule, processed, succeeded));
  // One sound at most: the speaker melody goes before the sound file, and an empty file name means
  // silence.
  if (options.speaker_notify)
    host_.PlaySpeakerMelody();
  else if (!options.soundFile.isEmpty())
    host_.PlaySoundFile(options.soundFile);
}

// ---------------------------------------------------------------------------------------------
// First run

void TaskList::FirstRunOffer() {
  if (!serversFileWasMissing_) return;
  // Cleared before the message opens, so the offer is made once for a missing file, whatever the
  // answer.
  serversFileWasMissing_ = false;
  QStringList lines;
  // Messages 22 to 25 are joined with spaces into one text; 26 is the heading.
  for (int number = 22; number <= 25; ++number) lines << host_.MessageText(number).trimmed();
  const int answer = desktop::TaskMessageBox(window_, QString::fromLatin1(desktop::kProductTitle), lines.join(' '),
                                             host_.MessageText(26).trimmed(),
                                             desktop::MB_YESNO | desktop::MB_ICONQUESTION | desktop::MB_TASKMODAL);
  if (answer != desktop::IDYES) return;
  // NewProfile reads this flag and clears it, which opens the editor with EditKind::Demo this
  // once.
  demoRequested_ = true;
  NewProfile();
}

// ---------------------------------------------------------------------------------------------
// Export and import

void TaskList::ExportProfiles() {
  if (profiles_.empty()) return;
  TExportImportForm form(window_, TExportImportForm::Mode::Export);
  form.Translate(host_.LanguageFile());
  // One row for each profile in list order, so that the indexes from CheckedRows can be used on
  // profiles_ directly.
  for (const CustomFtpServer& p : profiles_)
    form.AddRow(QString::fromStdString(p.server_ip), QString::fromStdString(p.server_description), p.server_rule_cout,
                p.protocol_type);
  host_.ReadWindowSection(&form, QStringLiteral("importexport"));
  const bool accepted = form.exec() == QDialog::Accepted;
  // Written after a cancel as well, so the window's settings are kept either way.
  host_.WriteWindowSection(&form, QStringLiteral("importexport"));
  if (!accepted) return;
  // The box says what to leave out, while WriteServerElement is told whether to write it, hence
  // the negation.
  const bool credentials = !form.LeaveOutCredentials();
  QString fileName = QStringLiteral("quillbeck-export");
  if (!desktop::ExecuteFileDialog(window_, QStringLiteral("xml"), QStringLiteral("Quillbeck profiles file |*.xml"),
                                  QString(), QStringLiteral("Open file..."), fileName, false, true, false))
    return;
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("servers");
  for (int row : form.CheckedRows()) profiles::WriteServerElement(root, profiles_[row], credentials);
  std::string error;
  // The export file is the user's: no service group.
  if (!profiles::SaveServersDocument(doc, fileName.toStdString(), false, &error))
    desktop::TaskMessageBox(window_, QString::fromLatin1(desktop::kProductTitle),
                            QStringLiteral("The profiles could not be exported: %1").arg(QString::fromStdString(error)),
                            QStringLiteral("Error!"), desktop::MB_OK | desktop::MB_ICONERROR);
}

void TaskList::ImportProfiles() {
  QString fileName;
  if (!desktop::ExecuteFileDialog(window_, QStringLiteral("xml"),
                                  QStringLiteral("Quillbeck profiles file (*.xml)|*.xml|Any file (*.*)|*.*"), QString(),
                                  QStringLiteral("Open file..."), fileName, true, false, true))
    return;
  // The file is read once, read-only; the rows shown are the profiles that will be added.
  pugi::xml_document doc;
  std::vector<CustomFtpServer> found;
  // A file that cannot be loaded and one without profiles both leave `found` empty and get the
  // same message below.
  if (profiles::LoadServersDocument(fileName.toStdString(), doc)) {
    for (pugi::xml_node node : profiles::ServerNodes(doc)) {
      CustomFtpServer profile;
      profiles::ReadServerProfile(node, profile);
      found.push_back(std::move(profile));
    }
  }
  if (found.empty()) {
    desktop::TaskMessageBox(window_, QString::fromLatin1(desktop::kProductTitle),
                            QStringLiteral("This file is not valid Quillbeck server profile file!"),
                            QStringLiteral("Error"), desktop::MB_OK | desktop::MB_ICONERROR | desktop::MB_TASKMODAL);
    return;
  }
  TExportImportForm form(window_, TExportImportForm::Mode::Import);
  form.Translate(host_.LanguageFile());
  for (const CustomFtpServer& p : found) {
    QString address = QString::fromStdString(p.server_ip);
    // The usual FTP port is left out of the address: port 21 shows the bare host, 2121 adds
    // ":2121".
    if (p.server_port != 21) address += ':' + QString::number(p.server_port);
    form.AddRow(address, QString::fromStdString(p.server_description), p.server_rule_cout, p.protocol_type);
  }
  host_.ReadWindowSection(&form, QStringLiteral("importexport"));
  const bool accepted = form.exec() == QDialog::Accepted;
  host_.WriteWindowSection(&form, QStringLiteral("importexport"));
  if (!accepted) return;
  for (int index : form.CheckedRows()) {
    // The row index is also the index in `found`, because the form was filled in the same order.
    CustomFtpServer profile = found[index];
    profile.server_status = profiles::tsPaused;  // an imported task waits until the user resumes it
    // Stops at the first profile that cannot be saved, so the user does not get the same message
    // for each one left. Those added before it stay, as each was saved on its own.
    if (!AddProfile(std::move(profile))) break;
  }
  UpdateCommandState();
}

}  // namespace tasks
