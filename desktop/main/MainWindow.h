#pragma once
// TMain: the desktop program's main window. It owns the program's state: the folders, the
// interface language and its texts, the options, the link to the engine (the library when this
// program loaded it, the command sender, the notification listener), the log pane with its
// follower, the tray icon and the menus. The task list fills ListView1 through the interface below.
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/main/FormTranslation.h"
#include "desktop/main/MainSettings.h"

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

namespace desktop {

class TEngineCommandThread;
class TIPCMonitor;
class TLogPane;
class TzeLogTailThread;

class TMain : public QMainWindow {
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

  // ---- For the task list ----
  // Queues a command for the engine; it is sent in order on the sender's thread. The answer to
  // 25 arrives as TaskStateAnswered.
  void QueueEngineCommand(int32_t code, std::optional<int32_t> first = std::nullopt,
                          std::optional<int32_t> second = std::nullopt);
  // Shows the log of the task in `row` (its log file's name in the LOG folder) and follows it.
  void ShowTaskLog(int row, const QString& logFileName);
  // A text slot of "main" or "messages" (state names, hints, the delete confirmation...).
  QString TextSlot(const QString& key) const { return Slots.value(key); }
  // Message text N of the message table.
  QString MessageText(int number) const { return MessageTexts.value(number); }
  // False when servers.xml exists but could not be read at start-up: nothing may save over it.
  bool ServersFileWritable() const { return ServersWritable; }
  QString ServersFilePath() const { return DataFolder + QStringLiteral("servers.xml"); }

  // Applies form element `formName` of the current language's file to this window ("main",
  // "messages"); any other of the program's form names is the other windows' business, and a
  // name outside them shows "No form found !".
  void TranslateForm(const QString& formName);
  // The options' pages (0 general ... 4 e-mail); opens the options dialog through OptionsRequested.
  void N3Click();

  // Opens a folder or an address in the desktop's viewer; replaceable for tests.
  static std::function<bool(const QUrl&)> OpenUrl;

  // ---- State (read by the windows and the tests) ----
  QString DataFolder, CommonDataFolder, TempFolder;
  bool ServiceMode = false;
  bool NoServiceAccess = false;  // the service runs but this account may not command it
  QString LanguageName = QStringLiteral("English");
  bool LanguageFromSettings = true;
  bool BuiltinFileWritten = false;
  bool FirstRun = false;
  bool SessionEnding = false;
  bool EngineStopped = false;
  bool ServersWritable = true;
  bool ReverseLog = false;
  int OptionsPage = 0;
  int SelectedRow = -1;
  MainOptions Tune;
  QHash<int, QString> MessageTexts;
  TextSlots Slots;
  QList<int> RowProgress;  // one value per task-list row: percent, -1 for none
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
  QAction* Action(const char* objectName) const;

  // The close that ends the program (tray "Close", engine stopped, a session that ends): asks
  // the engine to let go (23, and 21 when the engine runs here), stops the threads, unloads the
  // engine. Runs once.
  void FormClose();
  // A request handed over by another start of the program: "raise" or "session-ending".
  void HandOverMessage(const QString& message);

 signals:
  void TaskStateAnswered(int index, int state);                                 // command 25
  void ConnectionNotify(int index, int state);                                  // kind 0
  void SoundNotify(int index, int rule, int totalFiles, int succeededFiles);    // kind 1
  void RowProgressChanged(int index);                                           // kind 7 applied
  void FirstRunRequested();            // after a start that wrote servers.xml anew
  void OptionsRequested(int page);     // the options dialog, on `page`
  void RowsClosing();                  // at close, before the engine is let go: clear the rows
  void ApplicationEndRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void BuildShortcuts();
  QAction* AddAction(QMenu* menu, const char* objectName, const QString& caption);
  void PrepareLanguage();
  // The one place where the chosen language file is completed from the built-in English file.
  void UpdateChosenLanguageFile();
  bool CheckServersFile();
  bool LinkEngine();
  bool IsRow(int index) const;
  void IPCMonitorClearLog();
  void IPCMonitorSetProgressBarPosition(int index, int percent);
  void WMEngineStopped();
  void CommandDropped(int code);
  void SetTrayMenuHidden(bool hidden);
  void SendToTray();
  void Restore();
  void RevLog1Click();
  void N5Click();
  void N16Click();
  void N25Click();
  void OpenFolder(const QString& folder);
  QString LanguageFile() const;

  Options options_;
  bool closed_ = false;
  bool shownOnce_ = false;
  bool started_ = false;  // FormCreate finished: the layout is written at close
  bool droppedToldOnce_ = false;
  QString selectedLogPath_;
  quint64 logGeneration_ = 0;
};

// The name of the file that ends the language hand-over ("intlang.ilg"): its first line counts
// only as a plain name (no "/", "..", NUL or control characters); empty otherwise.
QString LanguageNameFromHandOver(const QString& firstLine);

}  // namespace desktop
