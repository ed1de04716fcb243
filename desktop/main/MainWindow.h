#pragma once
// TMain: the desktop program's main window. It owns the program's state: the folders, the
// interface language and its texts, the options, the link to the engine (the library when this
// program loaded it, the command sender, the notification listener), the log pane with its
// follower, the tray icon and the menus. It creates the task list on ListView1 (serving it as its
// TaskListHost) and opens the task editor, the options (as their OptionsHost) and the terminal.
// Tests reach its controls by their object names.
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/settings/Options.h"
#include "desktop/shell/FormTranslation.h"
#include "desktop/tasks/TaskList.h"
#include "engine/settings/TuneSettings.h"
#include "platform/SystemProxy.h"

class QAction;
class QMenu;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QToolBar;
class QTreeWidget;

namespace platform {
class Library;
}
namespace tasks {
class CompletionSound;
}

namespace desktop {

struct CrashReport;
namespace editor {
class TAddEdit;
}

class ExplorerTransfers;
class TKeptEditsForm;
struct KeptEdit;
class TEngineCommandThread;
class TFTPTune;
class TIPCMonitor;
class TLogPane;
class TzeLogTailThread;

// The window serves the task list as its TaskListHost and the options as their OptionsHost; it
// implements both privately, so that only the window itself hands itself out as either.
class TMain : public QMainWindow, private tasks::TaskListHost, private OptionsHost {
  Q_OBJECT
 public:
  struct Options {
    QString engineLibraryPath;  // empty: the program's own lookup (platform::EngineLibraryPath)
    std::chrono::milliseconds commandAnswerTimeout{5000};  // how long a command waits for the engine
    std::chrono::milliseconds logPollInterval{1000};       // how often the followed log is looked at
  };
  TMain();
  explicit TMain(Options options, QWidget* parent = nullptr);
  ~TMain() override;

  // The start-up, before the window is first shown. False when the program is to end at once
  // (the engine could not be loaded); nothing was sent to any engine then.
  bool FormCreate();
  // A window shown without the start-up (no engine, no tray; the screenshots): it takes
  // `dataFolder` (ending in "/") and `language`, loads that language's message table and
  // translates the forms "main" and "messages".
  void PrepareWithoutEngine(const QString& dataFolder, const QString& language);
  // Shows the window after the start-up: with `start_minimized` minimised, or only in the tray
  // when its icon shows; else as it is.
  void ShowAtStart();

  // The task list of ListView1, owner of the task profiles.
  tasks::TaskList& Tasks() { return *TaskList1; }
  // Queues a command for the engine; it is sent in order on the sender's thread. The answer to
  // 25 arrives as TaskStateAnswered.
  void QueueEngineCommand(int32_t code, std::optional<int32_t> first = std::nullopt,
                          std::optional<int32_t> second = std::nullopt, int32_t taskTag = 0);
  // Asks the engine for task `index`'s state (command 25); `answer` gets it on the main thread,
  // -1 when the engine lacks the task or did not answer.
  void QueryTaskState(int index, std::function<void(int32_t state)> answer) override;
  // Shows the log of the task in `row` and follows it; -1 clears the log pane.
  void ShowTaskLog(int row) override;
  // A text slot of "main" or "messages" (state names, hints, the delete confirmation...).
  QString TextSlot(const QString& key) const { return Slots.value(key); }
  // Message text N of the message table.
  QString MessageText(int number) const override { return MessageTexts.value(number); }
  // False when servers.xml exists but could not be read at start-up: nothing may save over it.
  bool ServersFileWritable() const { return ServersWritable; }
  // The data folder (ends in "/"; the shared one in service mode), the user's own folder (the
  // settings that act in this session, UserSettingsFolder), whether the engine runs as the service,
  // the interface language and its file.
  QString DataFolder() const override { return dataFolder_; }
  QString UserFolder() const override { return userFolder_; }
  bool ServiceMode() const override { return serviceMode_; }
  QString LanguageName() const override { return languageName_; }
  QString LanguageFile() const override;
  // True while this program holds the engine it loaded itself (let go at the close).
  bool EngineLoadedHere() const { return EngineLibrary != nullptr; }
  // Column widths when settings.xml holds none (the first start): the built-in ones, widened for
  // the rows shown.
  void UseFirstStartColumns();
  // Widens the window so that the task list shows every column's title and texts whole, within the
  // screen (at the first show, and when the first task is added).
  void FitWindowToColumns();

  // Applies form element `formName` of the current language's file to this window ("main",
  // "messages"); any other of the program's form names is the other windows' business, and a
  // name outside them shows "No form found !".
  void TranslateForm(const QString& formName);
  // The options' pages (0 general ... 4 e-mail): opens the options dialog on OptionsPage
  // (OptionsRequested tells which page first).
  void N3Click();
  // The terminal for the selected row's profile; `terminal` of settings.xml holds its placement.
  void ToolButton20Click();
  // The task editor for New, Demo, Edit and Clone (the task list's editor).
  bool EditProfile(QWidget* parent, profiles::CustomFtpServer& profile, tasks::EditKind kind);
  // Opens the remote explorer on a profile copy that `fillProfile` fills (Browse, the task editor's
  // explorer button, the wizard's remote picker). In picker mode true with the chosen path.
  // `editor` is the task editor it came from, if any (its bookmarks while it edits a new task).
  bool OpenExplorerFor(QWidget* parent, editor::TAddEdit* editor,
                       std::function<void(profiles::CustomFtpServer&)> fillProfile, bool folderPicker,
                       QString* selectedPath);
  // Opens the terminal on `profile` (the terminal command and the task editor's terminal button).
  void OpenTerminalFor(QWidget* parent, const profiles::CustomFtpServer& profile);

  // Called with the options dialog filled, right before it is shown; tests drive the dialog from here.
  static std::function<void(TFTPTune&)> OptionsShownHook;

  // The command named `objectName` (menus, toolbar, tray).
  QAction* Action(const char* objectName) const;

  // The close that ends the program (tray "Close", engine stopped, a session that ends): asks
  // the engine to let go (23, and 21 when the engine runs here), stops the threads, unloads the
  // engine. Runs once.
  void FormClose();
  // A request handed over by another start of the program: "raise" or "session-ending".
  void HandOverMessage(const QString& message);

 signals:
  void TaskStateAnswered(int index, int state);                               // command 25
  void ConnectionNotify(int index, int state);                                // kind 0
  void SoundNotify(int index, int rule, int totalFiles, int succeededFiles);  // kind 1
  void RowProgressChanged(int index);                                         // kind 7 applied
  void FirstRunRequested();         // after a start that wrote servers.xml anew
  void OptionsRequested(int page);  // the options dialog, on `page`
  void RowsClosing();               // at close, before the engine is let go: clear the rows
  void ApplicationEndRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // ---- The task list's host ----
  void SendEngineCommand(int32_t command, int32_t first, int32_t second, int32_t taskTag = 0) override;
  QString MainText(const QString& key) const override { return TextSlot(key); }
  tasks::NotificationOptions Notifications() const override;
  void ShowTrayBalloon(const QString& title, const QString& text) override;
  void PlaySpeakerMelody() override;
  void PlaySoundFile(const QString& path) override;
  void ReadWindowSection(QWidget* window, const QString& section) override;
  void WriteWindowSection(QWidget* window, const QString& section) override;
  void OpenExplorer(int row) override;
  void OpenTerminal(int row) override;

  // ---- The options' host ----
  QWidget* OptionsOwner() override { return this; }
  QString TempFolder() const override { return tempFolder_; }
  settings::TuneSettings& TuneOptions() override { return Tune; }
  platform::zeProxySettings& ActiveProxy() override { return activeProxy_; }
  void SetLanguageName(const QString& language) override { languageName_ = language; }
  void SendReloadTuneSettings() override;
  void SendReloadLanguages() override;
  void ApplyOptions(const settings::TuneSettings& before) override;
  void LanguageChanged() override;
  void OptionsShown(TFTPTune& dialog) override;

  // The close's first steps: an open task editor, then an open explorer, are cancelled.
  void CancelOpenWindows();
  // The user ends the program while files are open for editing: whether to end it all the same.
  bool EndWithOpenEditsConfirmed();
  // The copies of edits that did not reach the server, listed once at the start (Retry, Remove).
  void OfferKeptEdits();
  void RetryKeptEdit(const KeptEdit& kept);
  void BuildControls();
  void AdoptTaskCommands();
  void LoadTaskList();
  void BuildMenus();
  void BuildShortcuts();
  QAction* AddAction(QMenu* menu, const char* objectName, const QString& caption);
  void PrepareLanguage();
  // The one place where the chosen language file is completed from the built-in English file.
  void UpdateChosenLanguageFile();
  // The chosen language's messages, the toolkit's own texts and the window's texts.
  void UseLanguageTexts();
  bool LinkEngine();
  bool IsRow(int index) const;
  void AnswerTaskState(int index, int32_t state);
  void IPCMonitorClearLog();
  void IPCMonitorSetProgressBarPosition(int index, int percent);
  void WMEngineStopped();
  // The engine could not read its settings.xml (it keeps the settings in force).
  void TellEngineSettingsUnreadable();
  void CommandDropped(int code);
  void SetTrayMenuHidden(bool hidden);
  void SendToTray();
  void Restore();
  // Shows `logFileName` of the LOG folder in the log pane (row `row`'s log) and follows it.
  void FollowLog(int row, const QString& logFileName);
  void RevLog1Click();
  void N5Click();
  void N16Click();
  void N25Click();
  void OpenFolder(const QString& folder);
  // The user's own settings.xml (window places, language, the session's options) and the shared one.
  QString SettingsPath() const { return userFolder_ + QStringLiteral("settings.xml"); }
  QString SharedSettingsPath() const { return dataFolder_ + QStringLiteral("settings.xml"); }
  // Tells what the last run's crash report says happened, when, and where the report is.
  void TellCrashReport(const CrashReport& report);

  // ---- State ----
  QString dataFolder_, userFolder_, CommonDataFolder, tempFolder_, DesktopFolder;
  bool serviceMode_ = false;
  bool NoServiceAccess = false;  // the service runs but this account may not command it
  QString languageName_ = QStringLiteral("English");
  bool LanguageFromSettings = true;
  bool BuiltinFileWritten = false;
  bool FirstRun = false;
  bool SessionEnding = false;
  bool EngineStopped = false;
  bool ServersWritable = true;
  bool ReverseLog = false;
  int OptionsPage = 0;
  int SelectedRow = -1;
  settings::TuneSettings Tune;
  platform::zeProxySettings activeProxy_;  // the proxy in use (the saved default one when chosen)
  QString SoundFile;                       // the completion sound chosen in the options
  QHash<int, QString> MessageTexts;
  TextSlots Slots;
  tasks::TaskList* TaskList1 = nullptr;
  std::unique_ptr<platform::Library> EngineLibrary;
  TEngineCommandThread* CommandSender = nullptr;
  TIPCMonitor* IPCMonitor = nullptr;
  TzeLogTailThread* LogFollower = nullptr;

  // ---- Controls, named as their objectName ----
  QSplitter* Splitter1 = nullptr;
  QTreeWidget* ListView1 = nullptr;
  TLogPane* RichEdit1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QSystemTrayIcon* TrayIcon1 = nullptr;
  QMenu* PopupMenu1 = nullptr;  // tray
  QMenu* PopupMenu2 = nullptr;  // task list
  QMenu* PopupMenu3 = nullptr;  // log pane

  Options options_;
  tasks::CompletionSound* sound_ = nullptr;
  QHash<int, QList<std::function<void(int32_t)>>> stateAnswers_;  // command 25's waiting answers by task
  bool closed_ = false;
  ExplorerTransfers* keptEditUploads_ = nullptr;  // the uploads Retry starts
  QPointer<TKeptEditsForm> keptEditsForm_;        // the list of kept copies while it is open
  bool started_ = false;                          // FormCreate finished: the layout is written at close
  bool droppedToldOnce_ = false;
  bool settingsToldNow_ = false;  // the engine's settings box is open
  int listHeight_ = 0;            // the task list's stored height, applied at the first show
  bool splitterPlaced_ = false;
  // No width was stored (a first start): the window grows for its columns at its first show. A
  // width the user chose is kept.
  bool fitWindowAtFirstShow_ = true;
  QString selectedLogPath_;
  quint64 logGeneration_ = 0;
};

// The update check's address: `page` (message text 39) with this program's version appended; empty
// unless it is an https address.
QUrl UpdateCheckAddress(const QString& page);

// The name of the file that ends the language hand-over ("intlang.ilg"): its first line counts
// only as a plain name (no "/", "..", NUL or control characters); empty otherwise.
QString LanguageNameFromHandOver(const QString& firstLine);

}  // namespace desktop
