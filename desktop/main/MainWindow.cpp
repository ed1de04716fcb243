/*
 * Runs the main window from start-up to close, joining the task list, the log pane, the tray icon
 * and the engine. The constructor builds the controls; FormCreate then loads language, settings
 * and tasks and links the engine, and must succeed before the window is fully started. Commands
 * leave through one sender thread, while the engine's records come in through a monitor, whose
 * handlers check the row and whether the close has begun. FormClose ends everything once: it sets
 * `closed_`, which most handlers test first, saves the layout, sends the last commands, stops the
 * threads and releases the engine library.
 */
#include "desktop/main/MainWindow.h"

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "QuilVersion.h"
#include "desktop/editor/AddEdit.h"
#include "desktop/editor/EditorBridge.h"
#include "desktop/explorer/EditRoundTrip.h"
#include "desktop/explorer/EditTexts.h"
#include "desktop/explorer/ExplorerTransfers.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/KeptEditsForm.h"
#include "desktop/languages/LanguageFile.h"
#include "desktop/main/AboutBox.h"
#include "desktop/main/CrashReport.h"
#include "desktop/main/EngineLink.h"
#include "desktop/main/HotKey.h"
#include "desktop/main/LogFollower.h"
#include "desktop/main/LogPane.h"
#include "desktop/main/MainTexts.h"
#include "desktop/main/TaskbarButton.h"
#include "desktop/settings/Options.h"
#include "desktop/settings/OptionsHelpers.h"
#include "desktop/settings/TFTPTune.h"
#include "desktop/settings/WindowSettings.h"
#include "desktop/shell/DialogHelpers.h"
#include "desktop/tasks/CompletionSound.h"
#include "desktop/tasks/TaskList.h"
#include "desktop/terminal/XTermForm.h"
#include "engine/ipc/Channels.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/settings/SettingsFile.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Library.h"
#include "platform/PresenceLock.h"
#include "resources/BuiltinFiles.h"

namespace desktop {
namespace {

// Held by a running engine: LinkEngine looks for this name to decide whether it must load the
// engine library itself.
constexpr const char* kCoreMutexName = "QUILLBECK_CORE_MUTEX";
// intlang.ilg holds one line, a language name.
constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
// How long the close waits for the engine to take its last commands (23, 21).
constexpr std::chrono::milliseconds kCloseCommandWait{4000};
// The service's runtime folder; present and not writable for us: the service runs and this
// account is not a member of the group quillbeck.
constexpr const char* kServiceRuntimeFolder = "/run/quillbeck";

// The program's form names: those of other windows are theirs to translate.
constexpr const char* kFormNames[] = {"main",        "tune",   "addedit",    "xtermform",   "messages",
                                      "ftpexplorer", "wizard", "fileeditor", "importexport"};

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

// With the environment variable set, the standard service folder is not looked at and the answer
// is no. A missing folder also gives no, since then no service has made it.
bool ServiceWithoutAccess() {
  if (qEnvironmentVariableIsSet("QUILLBECK_RUNTIME_DIR")) return false;
  const QFileInfo folder(QString::fromLatin1(kServiceRuntimeFolder));
  return folder.isDir() && !folder.isWritable();
}

// Whether `folder` is itself a folder, not a link or a file in its place: in the service's data
// folder every member of the group may rename a folder and put something else at its name, which
// the opener would then open with its default application.
bool IsRealFolder(const QString& folder) {
  struct stat st {};
  // `lstat` looks at the entry itself: a link to a folder is reported as a link and so fails the
  // folder test, where `stat` would follow it. A path that cannot be examined gives false as well.
  return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Empty unless someone sets it; OptionsShown tests it before each call.
std::function<void(TFTPTune&)> TMain::OptionsShownHook;

// ---------------------------------------------------------------------------------------------
// The task list's host

void TMain::SendEngineCommand(int32_t command, int32_t first, int32_t second, int32_t taskTag) {
  QueueEngineCommand(command, first, second, taskTag);
}

// A row that does not exist becomes -1 with an empty file name, which makes FollowLog clear the
// pane and follow nothing.
void TMain::ShowTaskLog(int row) {
  const bool isRow = TaskList1 && row >= 0 && row < TaskList1->RowCount();
  FollowLog(isRow ? row : -1, isRow ? QString::fromStdString(TaskList1->Profile(row).server_log_file_name) : QString());
}

tasks::NotificationOptions TMain::Notifications() const { return {Tune.top_box, Tune.speaker_notify, SoundFile}; }

void TMain::ShowTrayBalloon(const QString& title, const QString& text) {
  // TrayIcon1 is made late in FormCreate, so a notice that comes earlier finds it null and is
  // dropped. The last argument is a time in milliseconds: 60000 is one minute.
  if (TrayIcon1 && TrayIcon1->isVisible()) TrayIcon1->showMessage(title, text, QSystemTrayIcon::Information, 60000);
}

void TMain::PlaySpeakerMelody() { sound_->PlaySpeakerMelody(); }

void TMain::PlaySoundFile(const QString& path) { sound_->PlaySoundFile(path); }

// The keys are built from the section's name: for a section "x" the width of the first column is
// "x_form_col0_width". WriteWindowSection builds the same keys, so both must be changed together.
void TMain::ReadWindowSection(QWidget* window, const QString& section) {
  const std::string name = section.toStdString();
  const SettingsSectionRead read = desktop::ReadSettingsSection(window, SettingsPath(), name.c_str());
  // Without a stored section the window keeps its designed place and column widths.
  if (!read.section) return;
  ApplyWindowPlacement(window, read.section.Geometry(name + "_form_"));
  if (auto* list = window->findChild<QTreeView*>()) {
    // Reading stops at the first missing number: with widths for columns 0, 1 and 3 only two are
    // applied.
    std::vector<int32_t> widths;
    for (int column = 0; read.section.Has(name + "_form_col" + std::to_string(column) + "_width"); ++column)
      widths.push_back(read.section.Int(name + "_form_col" + std::to_string(column) + "_width"));
    ApplyColumnWidths(list, widths);
  }
}

void TMain::WriteWindowSection(QWidget* window, const QString& section) {
  const std::string name = section.toStdString();
  settings::SectionValues values(name);
  values.Geometry(name + "_form_", WindowPlacement(window));
  if (auto* list = window->findChild<QTreeView*>()) {
    const std::vector<int32_t> widths = ColumnWidths(list);
    for (size_t column = 0; column < widths.size(); ++column)
      values.Int(name + "_form_col" + std::to_string(column) + "_width", widths[column]);
  }
  SaveOwnSettingsSection(window, SettingsPath(), values);
}

// The profile is copied and the copy is captured by value, so the explorer does not depend on the
// row staying in the list. No editor is passed, so the bookmarks are not tied to an editor's
// working list.
void TMain::OpenExplorer(int row) {
  if (!TaskList1 || row < 0 || row >= TaskList1->RowCount()) return;
  const profiles::CustomFtpServer profile = TaskList1->Profile(row);
  OpenExplorerFor(
      this, nullptr, [profile](profiles::CustomFtpServer& copy) { copy = profile; }, false, nullptr);
}

void TMain::OpenTerminal(int row) {
  if (TaskList1 && row >= 0 && row < TaskList1->RowCount()) OpenTerminalFor(this, TaskList1->Profile(row));
}

// ---------------------------------------------------------------------------------------------
// The options' host

void TMain::SendReloadTuneSettings() { QueueEngineCommand(ipc::ecReloadTuneSettings); }

void TMain::SendReloadLanguages() { QueueEngineCommand(ipc::ecReloadLanguages); }

void TMain::OptionsShown(TFTPTune& dialog) {
  if (OptionsShownHook) OptionsShownHook(dialog);
}

// The name becomes part of a file path, so it must be a bare name: slashes, backslashes, ".." and
// control characters make it unusable. "German" followed by a line end gives "German", "../German"
// gives an empty string. An empty result tells the caller to look elsewhere for the language.
QString LanguageNameFromHandOver(const QString& firstLine) {
  const QString name = firstLine.trimmed();
  if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.contains(QStringLiteral(".."))) return {};
  for (QChar c : name)
    if (c.unicode() < 0x20 || c == QChar(0x7F)) return {};
  return name;
}

// The order matters: BuildControls makes the task list, BuildMenus puts that list's commands into
// the menus, and the slots must be filled before anyone asks for a text. No settings or files of
// the user are read here; that is left to FormCreate.
TMain::TMain(Options options, QWidget* parent) : QMainWindow(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("Main"));
  Slots = DesignedMainSlots();
  // Built-in defaults of the delete confirmation until "messages" is applied.
  Slots.insert(QStringLiteral("S1299"), QStringLiteral("Delete selected connection ?"));
  Slots.insert(QStringLiteral("S1154"), QStringLiteral("Confirm deletion"));
  // The function holds `this`, so the destructor replaces it with an empty one before the window
  // goes.
  SetProgramTexts([this](const QString& key) { return TextSlot(key); });
  sound_ = new tasks::CompletionSound(this);
  BuildControls();
  BuildMenus();
  BuildShortcuts();
  resize(760, 520);
}

TMain::TMain() : TMain(Options()) {}

// FormClose does nothing when the window was closed before, so destroying a window that never got
// a close event still runs the same shutdown.
TMain::~TMain() {
  SetProgramTexts({});
  FormClose();
  delete TaskList1;  // before the host it refers to goes
  TaskList1 = nullptr;
}

// Finds an action by object name among the window's children at every depth. The result is null
// for an unknown name, and several callers use it without a test, so renaming an action means
// changing each lookup too.
QAction* TMain::Action(const char* objectName) const { return findChild<QAction*>(QString::fromLatin1(objectName)); }

// The menu owns its action; without a menu the window does. The object name is what Action() and
// the translation rows search for, so it has to match theirs exactly.
QAction* TMain::AddAction(QMenu* menu, const char* objectName, const QString& caption) {
  auto* action = new QAction(caption, menu ? static_cast<QObject*>(menu) : this);
  action->setObjectName(QString::fromLatin1(objectName));
  if (menu) menu->addAction(action);
  return action;
}

// The splitter is the central widget, with the list above the log. The task list is made after
// both views, since it takes the list view in its constructor.
void TMain::BuildControls() {
  ToolBar1 = addToolBar(QStringLiteral("Tasks"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);

  auto* splitter = Splitter1 = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  ListView1 = new QTreeWidget(splitter);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  RichEdit1 = new TLogPane(splitter);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->setAccessibleName(QStringLiteral("Profiles"));
  RichEdit1->setAccessibleName(QStringLiteral("Task log"));
  // Extra height is shared one part to the list and two parts to the log.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  setCentralWidget(splitter);
  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

  // The task list owns the rows and their commands; the window shows the commands.
  TaskList1 = new tasks::TaskList(
      ListView1, *this,
      [this](QWidget* parent, profiles::CustomFtpServer& profile, tasks::EditKind kind) {
        // The task list does not know the editor; it calls back into the window whenever a profile
        // is to be edited.
        return EditProfile(parent, profile, kind);
      },
      this);
  // While the window is hidden nothing is resized here; showEvent does a first fit when no usable
  // size was stored.
  connect(TaskList1, &tasks::TaskList::ColumnsFitted, this, [this] {
    if (isVisible()) FitWindowToColumns();
  });
  AdoptTaskCommands();
}

// The toolbar shows the task list's own actions, not copies, so their enabled state and text
// follow the list. Only the options action is made here.
void TMain::AdoptTaskCommands() {
  const tasks::TaskCommands& c = TaskList1->Commands();
  QAction* options = AddAction(nullptr, "ToolButton5", QStringLiteral("Options"));
  options->setIcon(
      QIcon::fromTheme(QStringLiteral("preferences-system"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
  // Pictures only: every command fits the window; its name is its tool tip and what screen readers say.
  ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
  connect(options, &QAction::triggered, this, [this] { N3Click(); });
  // The toolbar's buttons carry the names the hint option and the translation know them by.
  const std::pair<QAction*, const char*> buttons[] = {
      {c.newProfile, "ToolButton1"},      {c.editProfile, "ToolButton2"}, {c.cloneProfile, "ToolButton18"},
      {c.deleteProfile, "ToolButton3"},   {c.runStop, "ToolButton7"},     {c.abort, "ToolButton17"},
      {c.pause, "ToolButton13"},          {c.browse, "ToolButton9"},      {c.terminal, "ToolButton20"},
      {c.moveUp, "ToolButton10"},         {c.moveDown, "ToolButton11"},   {c.importProfiles, "ToolButton16"},
      {c.exportProfiles, "ToolButton14"}, {options, "ToolButton5"}};
  // The name goes to the button widget that the toolbar made for the action; the action keeps its
  // own object name.
  for (const auto& [action, name] : buttons) {
    ToolBar1->addAction(action);
    if (QWidget* button = ToolBar1->widgetForAction(action)) button->setObjectName(QString::fromLatin1(name));
  }
  // These four keys are set on the actions themselves, so the menus show them. The keys of
  // BuildShortcuts are separate objects that trigger an action by name.
  c.newProfile->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
  c.editProfile->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  c.cloneProfile->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
  c.deleteProfile->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
  PopupMenu2 = c.popupMenu;
}

// Needs TaskList1, whose commands are placed in the first menu. The actions get English captions
// here; TranslateForm replaces them later by object name.
void TMain::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  auto menu = [&](QMenu* parent, const char* name, const QString& caption) {
    auto* m = parent ? parent->addMenu(caption) : bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  const tasks::TaskCommands& c = TaskList1->Commands();
  QMenu* N1 = menu(nullptr, "N1", QStringLiteral("Profiles"));
  N1->addActions({c.newProfile, c.editProfile, c.cloneProfile, c.deleteProfile});
  N1->addSeparator();
  QMenu* io = menu(N1, "ImportAndExport1", QStringLiteral("Import/Export"));
  io->addActions({c.importProfiles, c.exportProfiles});
  N1->addSeparator();
  connect(AddAction(N1, "OpenLogFolder1", QStringLiteral("Open Logs folder")), &QAction::triggered, this, [this] {
    // The test uses the path without its last slash on purpose: with a slash at the end, `lstat`
    // would follow a link and describe the folder behind it.
    if (IsRealFolder(dataFolder_ + QStringLiteral("LOG"))) OpenFolder(dataFolder_ + QStringLiteral("LOG/"));
  });
  N1->addSeparator();
  QAction* a = AddAction(N1, "N2", QStringLiteral("Exit"));
  a->setShortcut(QKeySequence(QStringLiteral("Ctrl+F4")));
  QFont bold = a->font();
  bold.setBold(true);
  a->setFont(bold);
  connect(a, &QAction::triggered, this, [this] { close(); });

  QMenu* N3 = menu(nullptr, "N3", QStringLiteral("Options"));
  const std::pair<const char*, const char*> pages[] = {{"Common1", "Common"},
                                                       {"ProxySettings1", "Proxy settings"},
                                                       {"Editor1", "Editor settings"},
                                                       {"FileTypes1", "File types"},
                                                       {"SMTPSettings1", "SMTP settings"}};
  for (int page = 0; page < 5; ++page) {
    // `page` is captured by value, so each action keeps its own number. It is left in OptionsPage
    // because N3Click takes the page from there, as it does for the commands that set none.
    connect(AddAction(N3, pages[page].first, QString::fromLatin1(pages[page].second)), &QAction::triggered, this,
            [this, page] {
              OptionsPage = page;
              N3Click();
            });
  }
  QMenu* N4 = menu(nullptr, "N4", QStringLiteral("Help"));
  connect(AddAction(N4, "N16", QStringLiteral("Help Topics")), &QAction::triggered, this, [this] { N16Click(); });
  N4->addSeparator();
  connect(AddAction(N4, "N25", QStringLiteral("Check for updates")), &QAction::triggered, this, [this] { N25Click(); });
  N4->addSeparator();
  connect(AddAction(N4, "N5", QStringLiteral("About...")), &QAction::triggered, this, [this] { N5Click(); });

  // Tray menu.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  connect(AddAction(PopupMenu1, "N6", QStringLiteral("Restore")), &QAction::triggered, this, [this] { Restore(); });
  connect(AddAction(PopupMenu1, "N7", QStringLiteral("Minimize")), &QAction::triggered, this, [this] { SendToTray(); });
  connect(AddAction(PopupMenu1, "N11", QStringLiteral("Options...")), &QAction::triggered, this, [this] { N3Click(); });
  PopupMenu1->addSeparator();
  connect(AddAction(PopupMenu1, "N10", QStringLiteral("About...")), &QAction::triggered, this, [this] { N5Click(); });
  PopupMenu1->addSeparator();
  // Calls FormClose directly and not close(): closeEvent would only send the window to the tray
  // while `noclose` is on. The question about open edits has to be asked here for the same reason.
  connect(AddAction(PopupMenu1, "N9", QStringLiteral("Close")), &QAction::triggered, this, [this] {
    if (EndWithOpenEditsConfirmed()) FormClose();
  });
  // Must come after both tray actions exist, since it looks them up by name.
  SetTrayMenuHidden(false);

  // Log pane menu.
  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
  connect(AddAction(PopupMenu3, "Copy11", QStringLiteral("Copy")), &QAction::triggered, RichEdit1,
          &QPlainTextEdit::copy);
  PopupMenu3->addSeparator();
  connect(AddAction(PopupMenu3, "SelectAll11", QStringLiteral("Select All")), &QAction::triggered, RichEdit1,
          &QPlainTextEdit::selectAll);
  PopupMenu3->addSeparator();
  QAction* reverse = AddAction(PopupMenu3, "RevLog1", QStringLiteral("Reverse log"));
  reverse->setCheckable(true);
  connect(reverse, &QAction::triggered, this, [this] { RevLog1Click(); });
  // The state is worked out each time the menu opens, so nothing has to follow the selection or
  // the log while it is closed.
  connect(PopupMenu3, &QMenu::aboutToShow, this, [this] {
    Action("Copy11")->setEnabled(RichEdit1->textCursor().hasSelection());
    Action("SelectAll11")->setEnabled(RichEdit1->LineCount() > 0);
  });
  // The request's position is relative to the viewport of the text view, not to its frame, so the
  // viewport does the mapping.
  connect(RichEdit1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu3->popup(RichEdit1->viewport()->mapToGlobal(at)); });
}

void TMain::BuildShortcuts() {
  // Ctrl+letter keys run the toolbar's commands. Ctrl+C aborts only while the task list has the
  // focus (elsewhere it copies); Ctrl+P toggles the suspend button like a click.
  const std::pair<const char*, const char*> keys[] = {
      {"Ctrl+N", "N12"},      {"Ctrl+T", "ToolButton5"},  {"Ctrl+R", "Executenow1"}, {"Ctrl+S", "Executenow1"},
      {"Ctrl+B", "Options1"}, {"Ctrl+X", "ToolButton20"}, {"Ctrl+P", "ToolButton13"}};
  for (const auto& [key, button] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key)), this);
    // The action is looked up at each key press, not when the shortcut is made.
    connect(shortcut, &QShortcut::activated, this, [this, button] { Action(button)->trigger(); });
  }
  auto* abort = new QShortcut(QKeySequence(QStringLiteral("Ctrl+C")), ListView1);
  abort->setContext(Qt::WidgetShortcut);
  connect(abort, &QShortcut::activated, this, [this] {
    if (Action("ToolButton17")->isEnabled()) Action("ToolButton17")->trigger();
  });
  connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), this), &QShortcut::activated, this,
          [this] { OpenFolder(dataFolder_); });
  connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), this), &QShortcut::activated, this,
          [this] { OpenFolder(CommonDataFolder); });
  AddHelpKey(this, QStringLiteral("general.html"));
}

// Starts from the widths in the built-in settings and then lets the list fit them to its rows, so
// the rows must be loaded first.
void TMain::UseFirstStartColumns() {
  const std::vector<int32_t> builtin =
      settings::SettingsDocument::Builtin().Find("main").Columns("main_lv_columns", "main_lv_column");
  ApplyColumnWidths(ListView1, builtin);
  TaskList1->FitColumnsToRows();
}

void TMain::FitWindowToColumns() {
  // Grows only, and no wider than the screen; a column the user made narrower stays so.
  const int missing = TaskList1->WantedListWidth() - ListView1->width();
  if (missing <= 0) return;
  const QScreen* screen = this->screen();
  // If the columns need 900 and the list has 700, 200 are missing. With a screen 1920 wide and a
  // frame of 1800 the room is 120, so the window grows by 120. Without a known screen the missing
  // width is used in full.
  const int room = screen ? screen->availableGeometry().width() - frameGeometry().width() : missing;
  if (room > 0) resize(width() + std::min(missing, room), height());
}

QString TMain::LanguageFile() const { return LanguageFilePath(userFolder_, languageName_); }

// With `start_minimized` and a visible tray icon nothing is shown at all; without the icon the
// window is shown minimised, so that it can still be reached.
void TMain::ShowAtStart() {
  if (Tune.start_minimized) {
    if (!(Tune.tray_icon && TrayIcon1 && TrayIcon1->isVisible())) showMinimized();
  } else {
    show();
  }
}

// Uses one folder for shared and user data and loads only the language texts. No settings are read
// and no engine is linked, so queued engine commands go nowhere.
void TMain::PrepareWithoutEngine(const QString& dataFolder, const QString& language) {
  dataFolder_ = userFolder_ = dataFolder;
  languageName_ = language;
  UseLanguageTexts();
}

// ---------------------------------------------------------------------------------------------
// Start-up

void TMain::TellCrashReport(const CrashReport& report) {
  const QString when = report.when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  const QString what =
      report.what.isEmpty() ? ProgramText("S1962", "the report does not say what happened") : report.what;
  const QString message =
      report.ended
          ? ProgramText("S1960",
                        "Quillbeck ended unexpectedly the last time it ran, on %1: %2. A report of what happened "
                        "was kept in %3")
          : ProgramText("S1961",
                        "On %1 Quillbeck met an error it could not handle (%2) and went on running. A report of "
                        "what happened was kept in %3");
  // The three values are put in by one call to `arg`, which replaces the markers in a single pass.
  // A "%1" inside the report's own text is therefore left as it is.
  TaskMessageBox(this, QString::fromLatin1(kProductTitle), message.arg(when, what, report.keptAs),
                 QStringLiteral("Warning"), MB_TASKMODAL | MB_ICONWARNING);
}

// Brings up everything that needs files or the engine. False means that the window must not be
// used: either the close ran while a box was open, or the engine could not be linked. `started_`
// is set only at the very end, so a start that fails does not write the layout back.
bool TMain::FormCreate() {
  // Decided first, because the data folder, the monitor and the window title depend on it.
  serviceMode_ = platform::PresenceLock::Exists(ipc::ObjectName(true, ipc::kServiceMutexName));
  NoServiceAccess = ServiceWithoutAccess();
  tempFolder_ = ToQ(platform::TempFolder());
  dataFolder_ = ToQ(platform::DataFolder(serviceMode_));
  userFolder_ = UserSettingsFolder();
  CommonDataFolder = ToQ(platform::AllUsersDataFolder());
  DesktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/');
  platform::CreateFolders(dataFolder_.toStdString(), 0700);
  // A user's crash report stays in that user's own folder, even in service mode.
  platform::CreateFolders(userFolder_.toStdString(), 0700);
  SetCrashReportFolder(userFolder_);
  const std::optional<CrashReport> crashReport = TakeCrashReport(userFolder_);

  // The language files, then the terminal's key map: the user's own.
  for (std::string_view file : quil_builtin::kDesktopStartupFiles)
    if (quil_builtin::WriteToFolderIfMissing(file, userFolder_.toStdString(), false) ==
        quil_builtin::WriteResult::kWritten)
      BuiltinFileWritten = true;
  // Comes after the language files are written, because it looks in that folder for the chosen
  // language's file. The boxes further down also use the texts it loads.
  PrepareLanguage();
  // The service makes the shared LOG/ itself (group-writable); one made here by a member would be
  // that member's alone, and the service could not write its task logs into it.
  if (!serviceMode_) platform::CreateFolders((dataFolder_ + QStringLiteral("LOG")).toStdString(), 0700);

  bool columnsStored = false;
  {
    const settings::SettingsDocument document = LoadSettingsForReading(this, SettingsPath());
    // When both paths are the same, one load serves both, and the second document is passed as
    // null.
    if (SharedSettingsPath() == SettingsPath()) {
      ReadSessionTune(document, nullptr, Tune);
    } else {
      const settings::SettingsDocument shared = LoadSettingsForReading(this, SharedSettingsPath());
      ReadSessionTune(document, &shared, Tune);
    }
    // The proxy in effect is the session's, unless the user saved a default one.
    platform::ReadSystemProxySettings(activeProxy_);
    if (Tune.use_def_proxy) activeProxy_ = Tune.default_proxy;
    SoundFile = ResolveSoundFile(Tune.selected_wav);
    ApplyHintSetting(this, Tune.show_hint);

    // The stored place and size; a window without a stored place is centred.
    const settings::Section main = document.Find("main");
    settings::WindowGeometry placement = main ? main.Geometry("main_form_") : settings::WindowGeometry{};
    // A size of 100 or less in either direction counts as not stored. A stored 90 by 600 becomes 0
    // by 0, and the window is then fitted to its columns at the first show.
    if (placement.width <= 100 || placement.height <= 100) placement.width = placement.height = 0;
    fitWindowAtFirstShow_ = placement.width == 0;
    ApplyWindowPlacement(this, placement, true);
    if (main) {
      // The list's height is given to the splitter once it has its own height (at the first show).
      if (main.Int("main_lv_height") > 0) listHeight_ = main.Int("main_lv_height");
      const std::vector<int32_t> columns = main.Columns("main_lv_columns", "main_lv_column");
      columnsStored = !columns.empty();
      // Widths of 0 or less mean not set and leave the column as it is; more than four stored
      // widths are ignored.
      for (int column = 0; column < static_cast<int>(columns.size()) && column < 4; ++column)
        if (columns[column] > 0) ListView1->setColumnWidth(column, columns[column]);
    }
    // Only the flag and the menu's check mark are set; the log lines are not loaded yet, so
    // nothing has to be turned round.
    ReverseLog = document.Find("reverselog").Flag("is_reverse_log");
    Action("RevLog1")->setChecked(ReverseLog);
  }

  // servers.xml: the task list reads it; a missing one is written (empty) once the engine is linked,
  // an unreadable one is never written this run.
  const tasks::TaskList::LoadResult servers = TaskList1->LoadServers();
  FirstRun = servers == tasks::TaskList::LoadResult::Missing;
  // Waits until the profiles are loaded, because the columns are fitted to the rows' contents.
  if (!columnsStored) UseFirstStartColumns();
  if (servers == tasks::TaskList::LoadResult::Unreadable) {
    ServersWritable = false;
    TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                   QStringLiteral("The task profiles in %1\nThe file is left as it is; changes to the task list are "
                                  "not saved until it can be read.")
                       .arg(TaskList1->LoadError()),
                   QStringLiteral("Error"), MB_TASKMODAL | MB_ICONERROR);
  } else if (servers == tasks::TaskList::LoadResult::SetAside) {
    TaskMessageBox(this, QString::fromLatin1(kProductTitle), TaskList1->LoadError(), QStringLiteral("Warning"),
                   MB_TASKMODAL | MB_ICONWARNING);
  }

  // An end signal that came while a box above was open has run the close already: nothing more
  // starts.
  if (closed_) return false;

  IPCMonitor = new TIPCMonitor(serviceMode_, this);
  // Records after the close began, and rows that do not exist (deleted a moment ago), are dropped.
  connect(IPCMonitor, &TIPCMonitor::ConnectionNotify, this, [this](int index, int state) {
    if (!closed_ && IsRow(index)) emit ConnectionNotify(index, state);
  });
  connect(IPCMonitor, &TIPCMonitor::SoundNotify, this, [this](int index, int rule, int total, int ok) {
    if (!closed_ && IsRow(index)) emit SoundNotify(index, rule, total, ok);
  });
  connect(IPCMonitor, &TIPCMonitor::ClearLog, this, [this] { IPCMonitorClearLog(); });
  connect(IPCMonitor, &TIPCMonitor::SetProgressBarPosition, this,
          [this](int index, int percent) { IPCMonitorSetProgressBarPosition(index, percent); });
  // Queued, because the handler shows a box and then runs FormClose, which stops the monitor. That
  // must not happen inside the monitor's own signal.
  connect(
      IPCMonitor, &TIPCMonitor::EngineStopped, this, [this] { WMEngineStopped(); }, Qt::QueuedConnection);
  connect(IPCMonitor, &TIPCMonitor::ScheduleNotify, this, [this](int index, int kind) {
    if (!closed_ && IsRow(index)) TaskList1->ScheduleNotify(index, kind);
  });
  connect(IPCMonitor, &TIPCMonitor::SettingsUnreadable, this, [this] { TellEngineSettingsUnreadable(); });
  connect(this, &TMain::ConnectionNotify, TaskList1, &tasks::TaskList::ConnectionNotify);
  connect(this, &TMain::SoundNotify, TaskList1, &tasks::TaskList::SoundNotify);

  // The monitor was made before the link, so it has to be stopped on this way out.
  if (!LinkEngine()) {
    IPCMonitor->Stop();
    return false;
  }

  // A missing servers.xml is written now and the first-run offer follows; the service's engine is
  // asked for every task's state.
  TaskList1->FinishStartUp();

  // Made only after the link has succeeded, which is why other methods test TrayIcon1 for null.
  TrayIcon1 = new QSystemTrayIcon(this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  TrayIcon1->setIcon(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DriveNetIcon)
                                                         : QApplication::windowIcon());
  TrayIcon1->setContextMenu(PopupMenu1);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger) return;
    (isVisible() && !isMinimized()) ? SendToTray() : Restore();
  });
  // The object exists even when the icon is not shown, so ApplyOptions can show it later without
  // building it again.
  if (Tune.tray_icon && QSystemTrayIcon::isSystemTrayAvailable()) TrayIcon1->show();

  const QString caption = MessageText(0).isEmpty() ? QString::fromLatin1(kProductTitle) : MessageText(0);
  TrayIcon1->setToolTip(caption + QLatin1Char(' ') + QStringLiteral(QUIL_VERSION_STRING));
  setWindowTitle(serviceMode_ ? caption + QStringLiteral(" - service mode") : caption);

  // The hot key is grabbed whatever the options say; it acts only with `hook_main_window`.
  auto* hotKey = new THotKey(this);
  hotKey->Register();
  // The hot key takes the same way as the message of a second start, so both follow the same
  // option.
  connect(hotKey, &THotKey::Pressed, this, [this] { HandOverMessage(QStringLiteral("raise")); });

  if (Tune.start_minimized) SetTrayMenuHidden(true);
  // Delays of 0 run these once the event loop turns, after FormCreate has returned and `started_`
  // is set.
  if (FirstRun) QTimer::singleShot(0, this, [this] { emit FirstRunRequested(); });
  QTimer::singleShot(0, this, &TMain::OfferKeptEdits);
  // The report is copied into the function, since the local one is gone when the timer fires.
  if (crashReport) QTimer::singleShot(0, this, [this, report = *crashReport] { TellCrashReport(report); });
  TaskList1->UpdateCommandState();
  started_ = true;
  return true;
}

// Settles the language name, then makes sure that its file exists and is complete, and loads the
// texts last. A name from the hand-over file goes before the stored one. That file is removed only
// after its name was written to the settings; if the write fails, the next start reads it again.
void TMain::PrepareLanguage() {
  const QString settings = SettingsPath();
  const QString handOver = userFolder_ + QStringLiteral("intlang.ilg");
  // First pass: the hand-over file, else settings.xml.
  // A regular file of bounded size, not through a link (the data folder may be shared).
  if (const std::optional<std::string> ilg =
          platform::ReadWholeFile(handOver.toStdString(), nullptr, kMaxHandOverBytes)) {
    // Only the first line counts. The line end may stay in the piece, since the name is trimmed
    // when it is checked.
    const std::size_t end = ilg->find('\n');
    const std::string first = end == std::string::npos ? *ilg : ilg->substr(0, end + 1);
    const QString name = LanguageNameFromHandOver(QString::fromStdString(first));
    if (!name.isEmpty()) {
      languageName_ = name;
      LanguageFromSettings = false;
    }
  }
  // The same loaded document gives the stored language here and tells further down whether the
  // settings file may be written.
  const settings::SettingsDocument document = settings::SettingsDocument::Load(settings.toStdString());
  if (LanguageFromSettings)
    languageName_ = LanguageNameFromHandOver(QString::fromStdString(document.Find("intlang").Text("lang_file_name")));
  if (languageName_.isEmpty()) languageName_ = QStringLiteral("English");

  // No language file at all (none could be written): English from the built-in file.
  const QStringList languageFiles = QDir(userFolder_).entryList({QStringLiteral("*.lng")}, QDir::Files);
  // The built-in copy is written because the test that follows falls back to English when the
  // chosen file is missing, and then English needs a file too.
  if (languageFiles.isEmpty()) quil_builtin::WriteToFolder("English.lng", userFolder_.toStdString(), false);

  // Second pass: English only when the chosen language has no file.
  if (QFileInfo::exists(LanguageFile())) {
    // Stored only in a settings file that is there and readable (the engine writes the default one).
    if (!LanguageFromSettings && document.status() == settings::LoadStatus::kLoaded &&
        settings::WriteSettingsSection(
            settings.toStdString(),
            settings::SectionValues("intlang").Text("lang_file_name", languageName_.toStdString()),
            false) == settings::WriteStatus::kWritten)
      QFile::remove(handOver);
  } else {
    languageName_ = QStringLiteral("English");
  }
  UpdateChosenLanguageFile();
  // The message table follows the language the window ends with: no mixture of two.
  UseLanguageTexts();
}

void TMain::UpdateChosenLanguageFile() {
  // An older file gets the keys it lacks from the built-in English file; a file that cannot be
  // completed stays as it is, and the user is told why.
  const languages::UpdateResult result = languages::UpdateLanguageFile(LanguageFile().toStdString());
  if (result.status == languages::UpdateStatus::kFailed)
    TaskMessageBox(this, QString::fromLatin1(kProductTitle), ToQ(result.error), QStringLiteral("Error"),
                   MB_TASKMODAL | MB_ICONERROR);
}

void TMain::LanguageChanged() {
  // The file is completed first; the texts read from it next would otherwise lack the added keys.
  UpdateChosenLanguageFile();
  UseLanguageTexts();
}

// Reloads the words of the running window in one go. "messages" goes last and fills the two slots
// of the delete question, which the "main" rows do not touch. When the language file is missing,
// the two translations leave the present texts standing.
void TMain::UseLanguageTexts() {
  MessageTexts = LoadMessageTable(languageName_);
  UseToolkitTexts(LanguageFile());
  TranslateForm(QStringLiteral("main"));
  TranslateForm(QStringLiteral("messages"));
}

void TMain::ApplyOptions(const settings::TuneSettings& before) {
  (void)before;  // each option is applied as it now stands
  if (TrayIcon1) TrayIcon1->setVisible(Tune.tray_icon && QSystemTrayIcon::isSystemTrayAvailable());
  // A hidden window is left out here; showEvent applies the same option when it is shown.
  if (isVisible()) ShowTaskbarButton(this, Tune.task_bar);
  ApplyHintSetting(this, Tune.show_hint);
  SoundFile = ResolveSoundFile(Tune.selected_wav);
  // Draws the rows again so that they follow the options as they now stand.
  TaskList1->RenderAllRows();
}

// There are three ways through: no right to command the service, an engine that already runs, or
// an engine that this process loads. False is returned only when the engine library cannot be
// loaded and no other engine has appeared. The sender is made in the last two cases.
bool TMain::LinkEngine() {
  const std::string coreMutex = ipc::ObjectName(true, kCoreMutexName);
  if (NoServiceAccess) {
    const QString text =
        QStringLiteral(
            "The Quillbeck service runs on this computer, but this account may not command it. Ask an "
            "administrator to add you to the group \"quillbeck\" (sudo usermod -aG quillbeck %1), then log in again.")
            .arg(qEnvironmentVariable("USER"));
    RichEdit1->AddLines({text}, false);
    StatusBar1->showMessage(text);
    // Counts as success, so the window opens with its tasks and logs. CommandSender stays null:
    // commands are dropped and state queries are answered with -1.
    return true;
  }
  // With an engine already running EngineLibrary stays empty, and FormClose then does not tell
  // that engine to end.
  if (!platform::PresenceLock::Exists(coreMutex)) {
    const std::string path =
        options_.engineLibraryPath.isEmpty() ? platform::EngineLibraryPath() : options_.engineLibraryPath.toStdString();
    std::string error;
    EngineLibrary = platform::Library::Load(path, &error);
    // A load refused because an engine started meanwhile: that engine is used, without boxes.
    if (!EngineLibrary && !platform::PresenceLock::Exists(coreMutex)) {
      TaskMessageBox(this, QString::fromLatin1(kProductTitle), QStringLiteral("Unable to load Quillbeck core library"),
                     QStringLiteral("Error"), MB_ICONERROR);
      TaskMessageBox(this, QString::fromLatin1(kProductTitle), ToQ(error),
                     QStringLiteral("Unable to load ") + ToQ(path), MB_TASKMODAL | MB_ICONINFORMATION);
      return false;
    }
  }
  CommandSender = new TEngineCommandThread(ipc::ServiceEngineRuns(), options_.commandAnswerTimeout, this);
  // The function that asked through QueryTaskState is served first; then the signal tells the
  // other listeners, but only for a row that exists.
  connect(CommandSender, &TEngineCommandThread::TaskStateAnswered, this, [this](int index, int state) {
    AnswerTaskState(index, state);
    if (!closed_ && IsRow(index)) emit TaskStateAnswered(index, state);
  });
  connect(CommandSender, &TEngineCommandThread::CommandRefused, this, [this](int, int first) {
    if (!closed_ && TaskList1) TaskList1->TaskCommandRefused(first);
  });
  // A dropped state query still has a function waiting for it. It gets -1 here; otherwise it would
  // stay in the queue and receive the answer to a later question.
  connect(CommandSender, &TEngineCommandThread::CommandDropped, this, [this](int code, int first) {
    if (code == ipc::ecQueryTaskState) AnswerTaskState(first, -1);
    CommandDropped(code);
  });
  // Tells the engine that a window is attached; FormClose sends the same command with 0.
  CommandSender->Queue(ipc::ecSetGuiAttached, 1);
  return true;
}

// Does nothing without a sender or once the close has begun. FormClose sets `closed_` early and
// therefore gives its last commands to the sender directly.
void TMain::QueueEngineCommand(int32_t code, std::optional<int32_t> first, std::optional<int32_t> second,
                               int32_t taskTag) {
  if (CommandSender && !closed_) CommandSender->Queue(code, first, second, taskTag);
}

// The answer comes later and not from within this call, also when there is no engine. Callers can
// rely on their own code after the call running first.
void TMain::QueryTaskState(int index, std::function<void(int32_t)> answer) {
  if (closed_) return;
  if (!CommandSender) {  // no engine to ask (the service runs out of reach)
    QTimer::singleShot(0, this, [answer = std::move(answer)] { answer(-1); });
    return;
  }
  // The function is stored before the command is queued, so that an answer finds it waiting.
  stateAnswers_[index].append(std::move(answer));
  QueueEngineCommand(ipc::ecQueryTaskState, index);
}

// Answers carry only the row, so they are matched by order: with two questions open for row 3, the
// first answer goes to the function that asked first. A state that comes when nobody waits is
// ignored here.
void TMain::AnswerTaskState(int index, int32_t state) {
  auto waiting = stateAnswers_.find(index);
  if (waiting == stateAnswers_.end() || waiting->isEmpty()) return;  // asked by someone else
  const std::function<void(int32_t)> answer = waiting->takeFirst();
  // The entry is removed before the function runs, since that function may ask about the same row
  // again and so change the table.
  if (waiting->isEmpty()) stateAnswers_.erase(waiting);
  if (!closed_) answer(state);
}

void TMain::CommandDropped(int code) {
  if (closed_ || droppedToldOnce_) return;
  // Set before the box opens: the box lets events through, and another drop during it would open a
  // second one.
  droppedToldOnce_ = true;  // told once; later drops of a silent engine only go to the status bar
  TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                 QStringLiteral("The Quillbeck engine did not answer (command %1); the command was dropped.").arg(code),
                 QStringLiteral("Warning"), MB_TASKMODAL | MB_ICONWARNING);
}

// ---------------------------------------------------------------------------------------------
// Translation

void TMain::TranslateForm(const QString& formName) {
  const QString file = LanguageFile();
  if (!QFileInfo::exists(file)) return;
  bool known = false;
  for (const char* name : kFormNames) known = known || formName == QLatin1String(name);
  if (!known) {
    TaskMessageBox(this, QString::fromLatin1(kProductTitle), QStringLiteral("No form found !"), QString(),
                   MB_TASKMODAL);
    return;
  }
  if (formName == QLatin1String("main")) {
    // The namespace has to be written out, because inside the class the plain name means this
    // method.
    desktop::TranslateForm(this, file, formName, MainTranslationRows(), &Slots);
    // The rows' words and the run button's face come from the slots just filled, also while the
    // list is empty.
    TaskList1->RenderAllRows();
  } else if (formName == QLatin1String("messages"))
    desktop::TranslateForm(this, file, formName, MessagesTranslationRows(), &Slots);
}

// ---------------------------------------------------------------------------------------------
// Notifications

bool TMain::IsRow(int index) const { return index >= 0 && index < ListView1->topLevelItemCount(); }

void TMain::IPCMonitorClearLog() {
  if (!closed_) RichEdit1->clear();
}

void TMain::IPCMonitorSetProgressBarPosition(int index, int percent) {
  if (closed_ || !IsRow(index)) return;  // a row deleted a moment ago
  // The list takes the new value first, so whoever receives the signal sees the row already up to
  // date.
  TaskList1->ProgressNotify(index, percent);
  emit RowProgressChanged(index);
}

void TMain::WMEngineStopped() {
  if (closed_) return;
  // Set before FormClose, which then leaves out the detach and terminate commands: no engine is
  // left to take them.
  EngineStopped = true;
  TaskMessageBox(this, QString::fromLatin1(kProductTitle), QStringLiteral("Quillbeck service process has stopped!"),
                 QStringLiteral("Warning"), MB_TASKMODAL | MB_ICONWARNING);
  FormClose();
}

void TMain::TellEngineSettingsUnreadable() {
  if (closed_ || settingsToldNow_) return;  // one box at a time
  // The record carries no text: the reason is read from the file as the engine found it.
  const QString path = SharedSettingsPath();
  const settings::SettingsDocument document = settings::SettingsDocument::Load(path.toStdString());
  // The file may have become readable since the engine tried it. There is no error text then, and
  // the message names the path instead.
  const QString reason = document.error().empty() ? path : QString::fromStdString(document.error());
  // The box lets events through while it is open, so a second record can arrive during it; the
  // flag makes that one return at once.
  settingsToldNow_ = true;
  TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                 QStringLiteral("The Quillbeck engine could not read its settings (%1). It keeps the settings in "
                                "force, and the file is left as it is until it is saved.")
                     .arg(reason),
                 QStringLiteral("Warning"), MB_TASKMODAL | MB_ICONWARNING);
  settingsToldNow_ = false;
}

// "session-ending" only sets a flag. It takes effect in closeEvent, which then neither goes to the
// tray nor asks about open edits. Other messages are ignored.
void TMain::HandOverMessage(const QString& message) {
  // The hot key and a second start: they bring the window back while `hook_main_window` is on.
  if (message == QLatin1String("raise")) {
    if (Tune.hook_main_window) Restore();
  } else if (message == QLatin1String("session-ending"))
    SessionEnding = true;
}

// ---------------------------------------------------------------------------------------------
// Log pane

void TMain::FollowLog(int row, const QString& logFileName) {
  if (closed_) return;
  SelectedRow = row;
  RichEdit1->clear();
  selectedLogPath_ = logFileName.isEmpty() ? QString() : dataFolder_ + QStringLiteral("LOG/") + logFileName;
  if (!LogFollower) {
    // Made at the first use and kept for the life of the window; later calls only give it another
    // file.
    LogFollower = new TzeLogTailThread(options_.logPollInterval, this);
    // Lines of a file shown before are recognised by their generation and dropped.
    connect(LogFollower, &TzeLogTailThread::Loaded, this, [this](quint64 generation, const QStringList& lines) {
      if (generation == logGeneration_ && !closed_) RichEdit1->AddLines(lines, ReverseLog);
    });
    connect(LogFollower, &TzeLogTailThread::LinesAppended, this, [this](quint64 generation, const QStringList& lines) {
      if (generation == logGeneration_ && !closed_) RichEdit1->AddLines(lines, ReverseLog);
    });
  }
  // The lines arrive as queued signals, so the new number is stored before a handler can see them.
  // If 4 was shown and this returns 5, lines of 4 still in the queue no longer match and are
  // dropped.
  logGeneration_ = LogFollower->SetFileName(selectedLogPath_);
}

// The shown lines are not turned round. The pane is cleared and the same file is loaded again
// under a new generation, so that its lines are added in the new order.
void TMain::RevLog1Click() {
  ReverseLog = Action("RevLog1")->isChecked();
  if (!selectedLogPath_.isEmpty() && LogFollower) {
    RichEdit1->clear();
    logGeneration_ = LogFollower->SetFileName(selectedLogPath_);
  }
  SaveOwnSettingsSection(this, SettingsPath(),
                         settings::SectionValues("reverselog").Flag("is_reverse_log", ReverseLog));
}

void TMain::OpenFolder(const QString& folder) { UrlOpener(QUrl::fromLocalFile(folder)); }

// ---------------------------------------------------------------------------------------------
// Menus, help, update check, About

void TMain::N3Click() {
  // The page is copied before the reset, so this dialog still opens on the page asked for.
  const int page = OptionsPage;
  OptionsPage = 0;  // the next options command opens on the first page
  emit OptionsRequested(page);
  OpenOptions(*this, page);
}

// ---------------------------------------------------------------------------------------------
// Task editor, terminal

namespace {
// The working bookmark list of a task editor (none: the explorer was not opened from one).
explorer::EditorBookmarks EditorBookmarksOf(editor::TAddEdit* editor) {
  if (!editor) return {};
  // Both functions work on the editor's own list through its pointer, so they can be used only
  // while that editor exists.
  return {[editor] { return editor->FBookmarks; },
          [editor](const QStringList& bookmarks) { editor->FBookmarks = bookmarks; }};
}
}  // namespace

// Prepares the editor's context, runs the dialog and stores the result. The hooks let the editor
// open other windows without knowing TMain. True means that the user accepted; the editor's
// contents are stored into `profile` only then.
bool TMain::EditProfile(QWidget* parent, profiles::CustomFtpServer& profile, tasks::EditKind kind) {
  auto text = [this](const char* key, const char* english) {
    const QString translated = TextSlot(QString::fromLatin1(key));
    return translated.isEmpty() ? QString::fromLatin1(english) : translated;
  };
  editor::EditorContext context;
  // A demo profile counts as new as well, so it gets the caption of a new profile and, in
  // addition, the demo texts.
  context.isNew = kind == tasks::EditKind::New || kind == tasks::EditKind::Demo;
  context.isClone = kind == tasks::EditKind::Clone;
  context.isDemo = kind == tasks::EditKind::Demo;
  if (context.isDemo) {
    context.demoHost = MessageText(27);
    context.demoRemotePath = MessageText(28);
    context.demoNoteLine1 = MessageText(29);
    context.demoNoteLine2 = MessageText(30);
    context.demoNoteTitle = MessageText(31);
  }
  context.caption = context.isNew ? text("S1288", "New FTP server profile") : text("S1289", "Edit FTP server profile");
  context.desktopDir = DesktopFolder;
  context.dataDir = dataFolder_;
  if (QFileInfo::exists(LanguageFile())) context.languageFile = LanguageFile();
  if (!TextSlot(QStringLiteral("S1154")).isEmpty()) context.deleteRuleDetail = TextSlot(QStringLiteral("S1154"));
  context.hooks.openTerminal = [this](QWidget* owner, const editor::TerminalRequest& request) {
    OpenTerminalFor(owner, request.profile);
  };
  // The explorer browses with a copy filled from the editor's boxes as they stand; the boxes are not
  // changed (the "anonymous" defaults go into the copy only).
  auto editorOf = [](QWidget* owner) {
    for (QWidget* widget = owner; widget; widget = widget->parentWidget())
      if (auto* found = qobject_cast<editor::TAddEdit*>(widget)) return found;
    return static_cast<editor::TAddEdit*>(nullptr);
  };
  context.hooks.openExplorer = [this, editorOf](QWidget* owner) {
    editor::TAddEdit* editor = editorOf(owner);
    if (!editor) return;
    OpenExplorerFor(
        owner, editor, [editor](profiles::CustomFtpServer& copy) { editor::FillServerFromEditor(*editor, copy, 0); },
        false, nullptr);
  };
  // Differs from the hook above in the folder picker flag and in the path it hands back. The
  // result tells the editor whether a path was chosen.
  context.hooks.pickRemotePath = [this, editorOf](QWidget* owner, QString& remotePath) {
    editor::TAddEdit* editor = editorOf(owner);
    if (!editor) return false;
    return OpenExplorerFor(
        owner, editor, [editor](profiles::CustomFtpServer& copy) { editor::FillServerFromEditor(*editor, copy, 0); },
        true, &remotePath);
  };
  // The wizard's bookmark list: the bookmarks the explorer keeps for this profile.
  auto openEditor = std::make_shared<editor::TAddEdit*>(nullptr);
  // The hooks are set before the editor exists, so they share a small cell that is filled once it
  // is made. Until then the cell holds null, which gives bookmarks without an editor.
  context.hooks.bookmarks = [this, openEditor] {
    return explorer::BookmarkStore{TaskList1, EditorBookmarksOf(*openEditor)}.Load();
  };
  context.hooks.openSmtpOptions = [this](QWidget*) {
    // N3Click reads the page from this member, so it has to be set first.
    OptionsPage = TFTPTune::kMail;
    N3Click();
  };
  // As editor::EditProfile, with the window's `addedit` section read before and written after.
  std::unique_ptr<editor::TAddEdit> window = editor::CreateProfileEditor(parent, profile, context);
  *openEditor = window.get();
  const SettingsSectionRead read = ReadSettingsSection(this, SettingsPath(), "addedit");
  if (read.section) {
    ApplyWindowPlacement(window.get(), read.section.Geometry("add_edit_"));
    ApplyColumnWidths(window->RuleList(), read.section.Columns("add_edit_lv_columns", "add_edit_lv_column"));
  }
  const bool accepted = window->exec() == QDialog::Accepted;
  if (accepted) editor::StoreProfileEditor(*window, profile, context);
  // Runs after a cancel too: the window's place and column widths are kept whichever way the
  // dialog ended.
  SaveOwnSettingsSection(this, SettingsPath(),
                         settings::SectionValues("addedit")
                             .Geometry("add_edit_", WindowPlacement(window.get()))
                             .Columns("add_edit_lv_columns", "add_edit_lv_column", ColumnWidths(window->RuleList())));
  return accepted;
}

// The one way to the explorer, for a task row as well as for the editor. `fillProfile` supplies
// the connection data, `editor` may be null and then adds no working bookmarks, and `selectedPath`
// is given only by the folder picker.
bool TMain::OpenExplorerFor(QWidget* parent, editor::TAddEdit* editor,
                            std::function<void(profiles::CustomFtpServer&)> fillProfile, bool folderPicker,
                            QString* selectedPath) {
  explorer::ExplorerContext context;
  context.bookmarkStore = {TaskList1, EditorBookmarksOf(editor)};
  context.dataFolder = dataFolder_;
  context.userFolder = userFolder_;
  context.tempFolder = tempFolder_;
  context.desktopFolder = DesktopFolder;
  // The name is left empty when the file does not exist, so the explorer is not given a path to a
  // missing file.
  if (QFileInfo::exists(LanguageFile())) context.languageFile = LanguageFile();
  context.folderPicker = folderPicker;
  context.fileTypes = Tune.file_types;
  context.editorOptions = Tune;
  context.fillProfile = std::move(fillProfile);
  return explorer::OpenExplorer(parent, context, selectedPath);
}

void TMain::ToolButton20Click() {
  const int selected = TaskList1->SelectedRow();
  // Without a selection the first row is used; an empty list gives -1 and nothing opens.
  const int row = selected >= 0 ? selected : (TaskList1->RowCount() > 0 ? 0 : -1);
  if (row >= 0) OpenTerminalFor(this, TaskList1->Profile(row));
}

// `placement` goes both ways: it carries the stored place in and is read again after the call to
// be saved.
void TMain::OpenTerminalFor(QWidget* parent, const profiles::CustomFtpServer& profile) {
  const SettingsSectionRead read = ReadSettingsSection(this, SettingsPath(), "terminal");
  std::optional<QRect> placement;
  if (read.section) {
    const settings::WindowGeometry stored = read.section.Geometry("terminal_form_");
    // A stored size without width or height is treated as no place at all. The rectangle takes
    // left, top, width, height, while the stored geometry further down is listed as top, left,
    // height, width.
    if (stored.width > 0 && stored.height > 0) placement = QRect(stored.left, stored.top, stored.width, stored.height);
  }
  const TerminalContext context{userFolder_, windowTitle(),
                                QFileInfo::exists(LanguageFile()) ? LanguageFile() : QString()};
  if (desktop::OpenTerminal(parent, profile, context, placement) && placement && placement->isValid())
    SaveOwnSettingsSection(this, SettingsPath(),
                           settings::SectionValues("terminal")
                               .Geometry("terminal_form_", {placement->top(), placement->left(), placement->height(),
                                                            placement->width()}));
}

void TMain::N16Click() {
  if (!OpenHelpPage(QStringLiteral("index.html")))
    TaskMessageBox(this, QString::fromLatin1(kProductTitle), QStringLiteral("Help file not found or corrupted !."),
                   QStringLiteral("Error"), MB_TASKMODAL | MB_ICONERROR);
}

QUrl UpdateCheckAddress(const QString& page) {
  // The version is added at the end of the page's address. If the message table has no such text,
  // only the version is left; that has no scheme, so the result is empty and N25Click opens
  // nothing.
  const QUrl address(page + QStringLiteral(QUIL_VERSION_STRING));
  return address.scheme() == QLatin1String("https") ? address : QUrl();  // never another scheme
}

void TMain::N25Click() {
  const QUrl address = UpdateCheckAddress(MessageText(39));
  if (!address.isEmpty()) UrlOpener(address);
}

void TMain::N5Click() {
  TFTPAbout about(this);
  about.setWindowTitle(Action("N5")->text());
  about.Fill(MessageTexts);
  about.exec();
}

// ---------------------------------------------------------------------------------------------
// Tray, close

void TMain::SetTrayMenuHidden(bool hidden) {
  QAction* restore = Action("N6");
  QAction* minimize = Action("N7");
  restore->setEnabled(hidden);
  minimize->setEnabled(!hidden);
  PopupMenu1->setDefaultAction(hidden ? restore : minimize);
}

// The menu is switched first, because on both ways the window leaves the screen.
void TMain::SendToTray() {
  SetTrayMenuHidden(true);
  // Without a tray to come back from, the window is only minimised.
  if (Tune.tray_icon && TrayIcon1 && QSystemTrayIcon::isSystemTrayAvailable())
    hide();
  else
    showMinimized();
}

// Works from the tray as well as from the minimised state, since showNormal shows a hidden window
// too. It is then raised and activated to come to the front.
void TMain::Restore() {
  SetTrayMenuHidden(false);
  showNormal();
  raise();
  activateWindow();
}

// Covers minimising by the window's own button, which does not pass through SendToTray. The hiding
// waits for the next turn of the event loop, so that the state change is finished first.
void TMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    SetTrayMenuHidden(true);
    if (Tune.tray_icon && TrayIcon1 && QSystemTrayIcon::isSystemTrayAvailable())
      QTimer::singleShot(0, this, [this] { hide(); });
  }
}

// The two size steps need the real layout, which exists only now. Each runs once, so that hiding
// and showing the window again keeps the sizes the user has set.
void TMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (fitWindowAtFirstShow_) {
    fitWindowAtFirstShow_ = false;
    // Without this the list would still have its width from before the layout, and the missing
    // width would be worked out wrongly.
    if (QLayout* layout = this->layout()) layout->activate();
    FitWindowToColumns();
  }
  if (!splitterPlaced_ && listHeight_ > 0) {
    splitterPlaced_ = true;
    if (QLayout* layout = this->layout()) layout->activate();  // the splitter gets its height now
    const int total = Splitter1->height() - Splitter1->handleWidth();
    // With a height of 605, a handle of 5 and a stored 200, the list gets 200 and the log 400. A
    // stored height that would leave nothing for the log is not applied.
    if (total > listHeight_) Splitter1->setSizes({listHeight_, total - listHeight_});
  }
  // Applied at each show, since ApplyOptions leaves a hidden window alone.
  ShowTaskbarButton(this, Tune.task_bar);
}

bool TMain::event(QEvent* event) {
  // The hint line: the long part of a hint shows in the status bar only with `show_hint`.
  if (event->type() == QEvent::StatusTip && !Tune.show_hint) return true;
  return QMainWindow::event(event);
}

void TMain::closeEvent(QCloseEvent* event) {
  // FormClose has run already, so there is nothing left to ask or save.
  if (closed_) {
    event->accept();
    return;
  }
  // With `noclose` the close button only hides the window. The end of the session goes past this
  // test, as it would otherwise be held up.
  if (Tune.noclose && !SessionEnding) {
    event->ignore();
    SendToTray();
    return;
  }
  if (!SessionEnding && !EndWithOpenEditsConfirmed()) {
    event->ignore();
    return;
  }
  event->accept();
  FormClose();
}

// True when the program may end: no edit is open, or the user said yes. The second button is the
// default, so a plain Enter means no.
bool TMain::EndWithOpenEditsConfirmed() {
  const int open = EditSession::OpenInEditorCount();
  if (open == 0) return true;
  const EditTexts texts = LoadEditTexts(QFileInfo::exists(LanguageFile()) ? LanguageFile() : QString());
  return TaskMessageBox(this, QString::fromLatin1(kProductTitle), texts.openAtExit.arg(open), texts.keptAtExit,
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | MB_TASKMODAL) == IDYES;
}

// Runs once after the start; with nothing kept, no window appears. The form does not upload
// anything itself: its retry signal leads to RetryKeptEdit.
void TMain::OfferKeptEdits() {
  QList<KeptEdit> kept = ListKeptEdits(DefaultEditsFolder());
  if (kept.isEmpty()) return;
  auto* form =
      new TKeptEditsForm(std::move(kept), QFileInfo::exists(LanguageFile()) ? LanguageFile() : QString(), this);
  keptEditsForm_ = form;
  connect(form, &TKeptEditsForm::RetryRequested, this, &TMain::RetryKeptEdit);
  form->show();
}

// Looks for the first task whose server is the one the copy came from, because the connection data
// is taken from that profile. The form hears of the outcome on both ways, at once or when the
// upload has ended.
void TMain::RetryKeptEdit(const KeptEdit& kept) {
  const tasks::TaskList& list = *TaskList1;
  for (int row = 0; row < list.RowCount(); ++row) {
    if (!kept.SameServer(list.Profile(row))) continue;
    // Made at the first retry and used again for later ones, so the result is connected only once.
    if (!keptEditUploads_) {
      TransferSettings settings;
      settings.dataFolder = dataFolder_;
      settings.fileTypes = Tune.file_types;
      settings.editor = Tune;
      settings.userFolder = userFolder_;
      settings.languageFile = LanguageFile();
      keptEditUploads_ = new ExplorerTransfers(this, settings, this);
      connect(keptEditUploads_, &ExplorerTransfers::KeptEditEnded, this,
              [this](const QString& folder, bool uploaded, const QString& why) {
                if (keptEditsForm_) keptEditsForm_->RetryEnded(folder, uploaded, why);
              });
    }
    keptEditUploads_->ResumeKeptEdit(kept, list.Profile(row));
    return;
  }
  const EditTexts texts = LoadEditTexts(QFileInfo::exists(LanguageFile()) ? LanguageFile() : QString());
  const QString why = texts.noProfile.arg(kept.host, kept.user);
  TaskMessageBox(this, QString::fromLatin1(kProductTitle), why, texts.copyStays.arg(kept.localPath),
                 MB_OK | MB_ICONWARNING | MB_TASKMODAL);
  // With no matching profile nothing was started, so the failure is reported here and the form
  // does not wait for an upload.
  if (keptEditsForm_) keptEditsForm_->RetryEnded(kept.folder, false, why);
}

void TMain::CancelOpenWindows() {
  // The task editor closes as its Cancel leaves it, without the question about its changes; the
  // explorer's Cancel stops its worker and closes its dialogs; a file editor's unsaved changes go
  // into its local copy, which the edit keeps. Other windows end with the program.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* fileEditor = qobject_cast<TFileEditor*>(window); fileEditor && fileEditor->isVisible())
      fileEditor->KeepUnsavedText();
  // The call names QDialog, so an override of reject in the editor is passed over; that is how its
  // question is left out.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* editor = qobject_cast<editor::TAddEdit*>(window); editor && editor->isVisible())
      editor->QDialog::reject();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* explorer = qobject_cast<explorer::TFTPExplorer*>(window); explorer && explorer->isVisible())
      explorer->CancelClick();
}

// Runs once, whether it comes from the window, the tray, a stopped engine or the destructor. The
// order counts: windows that still use the tasks end first, then the layout is read while the
// controls are whole, then the engine is told, and the rows and the library go last.
void TMain::FormClose() {
  if (closed_) return;
  closed_ = true;  // from here on no record reaches the handlers
  CancelOpenWindows();
  // A start that broke off has not settled the layout, so nothing is written over the stored one.
  if (started_) {
    std::vector<int32_t> columns;
    for (int column = 0; column < 4; ++column) columns.push_back(ListView1->columnWidth(column));
    // A window never shown keeps the list's height it was given.
    const int listHeight = splitterPlaced_ || listHeight_ <= 0 ? ListView1->height() : listHeight_;
    settings::WriteSettingsSection(SettingsPath().toStdString(),
                                   settings::SectionValues("main")
                                       .Geometry("main_form_", WindowPlacement(this))
                                       .Int("main_lv_height", listHeight)
                                       .Int("main_lv_width", ListView1->width())
                                       .Columns("main_lv_columns", "main_lv_column", columns),
                                   false);
  }
  if (CommandSender) {
    if (!EngineStopped) {
      CommandSender->Queue(ipc::ecSetGuiAttached, 0);
      // EngineLibrary is set only if this window loaded the engine. One that was already running
      // is told that the window has gone, but not to end.
      if (EngineLibrary) CommandSender->Queue(ipc::ecTerminateEngine);
    }
    // Gives the sender up to 4 seconds to pass on what was just queued; stopping it first could
    // lose those commands.
    CommandSender->WaitUntilSent(kCloseCommandWait);
    CommandSender->Stop();
  }
  // Stopped after the last commands are out and before the rows go.
  if (IPCMonitor) IPCMonitor->Stop();
  // The rows go before their profiles are freed; nothing reads a row afterwards.
  emit RowsClosing();
  // Functions still waiting for a task state are dropped without being called, in line with
  // AnswerTaskState, which does not call them after the close either.
  stateAnswers_.clear();
  ListView1->clear();
  if (LogFollower) LogFollower->StopThread();
  if (TrayIcon1) TrayIcon1->hide();
  // Comes after the sender and the monitor have stopped, so neither is still at work when the
  // engine goes.
  EngineLibrary.reset();  // stops an engine that runs in this process
  // Sent last, when saving and stopping are done; the receiver can end the application on it.
  emit ApplicationEndRequested();
}

}  // namespace desktop
