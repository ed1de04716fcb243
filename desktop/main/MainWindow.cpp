#include "desktop/main/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <pugixml.hpp>

#include "QuilVersion.h"
#include "desktop/main/AboutBox.h"
#include "desktop/main/DialogHelpers.h"
#include "desktop/main/EngineLink.h"
#include "desktop/main/HotKey.h"
#include "desktop/main/LogFollower.h"
#include "desktop/main/LogPane.h"
#include "desktop/main/MainTexts.h"
#include "desktop/main/TaskbarButton.h"
#include "engine/ipc/Channels.h"
#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ServersFile.h"
#include "platform/Folders.h"
#include "platform/Library.h"
#include "platform/PresenceLock.h"
#include "resources/BuiltinFiles.h"

namespace desktop {
namespace {

constexpr const char* kCoreMutexName = "QUILLBECK_CORE_MUTEX";
// How long the close waits for the engine to take its last commands (23, 21).
constexpr std::chrono::milliseconds kCloseCommandWait{4000};
// The service's runtime folder; present and not writable for us: the service runs and this
// account is not a member of the group quillbeck.
constexpr const char* kServiceRuntimeFolder = "/run/quillbeck";

// The program's form names: those of other windows are theirs to translate.
constexpr const char* kFormNames[] = {"main", "tune", "addedit", "xtermform", "messages",
                                      "ftpexplorer", "wizard", "fileeditor", "importexport"};

QString ToQ(const std::string& text) { return QString::fromStdString(text); }

bool ServiceWithoutAccess() {
  if (qEnvironmentVariableIsSet("QUILLBECK_RUNTIME_DIR")) return false;
  const QFileInfo folder(QString::fromLatin1(kServiceRuntimeFolder));
  return folder.isDir() && !folder.isWritable();
}

}  // namespace

std::function<bool(const QUrl&)> TMain::OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

QString LanguageNameFromHandOver(const QString& firstLine) {
  const QString name = firstLine.trimmed();
  if (name.isEmpty() || name.contains('/') || name.contains('\\') || name.contains(QStringLiteral("..")))
    return {};
  for (QChar c : name)
    if (c.unicode() < 0x20 || c == QChar(0x7F)) return {};
  return name;
}

TMain::TMain(Options options, QWidget* parent) : QMainWindow(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("Main"));
  BuildControls();
  BuildMenus();
  BuildShortcuts();
  Slots = DesignedMainSlots();
  // Built-in defaults of the delete confirmation until "messages" is applied.
  Slots.insert(QStringLiteral("S1299"), QStringLiteral("Delete selected connection ?"));
  Slots.insert(QStringLiteral("S1154"), QStringLiteral("Confirm deletion"));
  resize(760, 520);
}

TMain::TMain() : TMain(Options()) {}

TMain::~TMain() { FormClose(); }

QAction* TMain::Action(const char* objectName) const { return findChild<QAction*>(QString::fromLatin1(objectName)); }

QAction* TMain::AddAction(QMenu* menu, const char* objectName, const QString& caption) {
  auto* action = new QAction(caption, menu ? static_cast<QObject*>(menu) : this);
  action->setObjectName(QString::fromLatin1(objectName));
  if (menu) menu->addAction(action);
  return action;
}

void TMain::BuildControls() {
  ToolBar1 = addToolBar(QStringLiteral("Tasks"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  // The task list's commands; the task list connects them. Names as the translation table uses them.
  const std::pair<const char*, const char*> buttons[] = {
      {"ToolButton1", "New"},     {"ToolButton2", "Edit"},       {"ToolButton18", "Clone"},
      {"ToolButton3", "Delete"},  {"ToolButton7", "Run"},        {"ToolButton17", "Abort"},
      {"ToolButton13", "Suspend"}, {"ToolButton9", "Browse"},    {"ToolButton20", "Terminal"},
      {"ToolButton10", "Up"},     {"ToolButton11", "Down"},      {"ToolButton16", "Import"},
      {"ToolButton14", "Export"}, {"ToolButton5", "Options"}};
  for (const auto& [name, caption] : buttons) {
    QAction* action = AddAction(nullptr, name, QString::fromLatin1(caption));
    ToolBar1->addAction(action);
  }
  Action("ToolButton13")->setCheckable(true);
  Action("ToolButton17")->setEnabled(false);
  connect(Action("ToolButton5"), &QAction::triggered, this, [this] { N3Click(); });

  auto* splitter = Splitter1 = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  ListView1 = new QTreeWidget(splitter);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setColumnCount(4);
  ListView1->setHeaderLabels({QStringLiteral("Profile"), QStringLiteral("Status"), QStringLiteral("Type"),
                              QStringLiteral("Schedule")});
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  RichEdit1 = new TLogPane(splitter);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  setCentralWidget(splitter);
  StatusBar1 = statusBar();
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
}

void TMain::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  auto menu = [&](QMenu* parent, const char* name, const QString& caption) {
    auto* m = parent ? parent->addMenu(caption) : bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    return m;
  };
  auto forward = [this](QAction* action, const char* button) {
    connect(action, &QAction::triggered, this, [this, button] { Action(button)->trigger(); });
  };
  QMenu* N1 = menu(nullptr, "N1", QStringLiteral("Profiles"));
  QAction* a = AddAction(N1, "N12", QStringLiteral("New profile..."));
  a->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
  forward(a, "ToolButton1");
  a = AddAction(N1, "N13", QStringLiteral("Profile properties..."));
  a->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
  forward(a, "ToolButton2");
  a = AddAction(N1, "Clone1", QStringLiteral("Clone profile..."));
  a->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
  forward(a, "ToolButton18");
  a = AddAction(N1, "N14", QStringLiteral("Delete profile..."));
  a->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
  forward(a, "ToolButton3");
  N1->addSeparator();
  QMenu* io = menu(N1, "ImportAndExport1", QStringLiteral("Import/Export"));
  forward(AddAction(io, "Import1", QStringLiteral("Import profiles...")), "ToolButton16");
  forward(AddAction(io, "Export1", QStringLiteral("Export profiles...")), "ToolButton14");
  N1->addSeparator();
  connect(AddAction(N1, "OpenLogFolder1", QStringLiteral("Open Logs folder")), &QAction::triggered, this,
          [this] { OpenFolder(DataFolder + QStringLiteral("LOG/")); });
  N1->addSeparator();
  a = AddAction(N1, "N2", QStringLiteral("Exit"));
  a->setShortcut(QKeySequence(QStringLiteral("Ctrl+F4")));
  QFont bold = a->font();
  bold.setBold(true);
  a->setFont(bold);
  connect(a, &QAction::triggered, this, [this] { close(); });

  QMenu* N3 = menu(nullptr, "N3", QStringLiteral("Options"));
  const std::pair<const char*, const char*> pages[] = {{"Common1", "Common"}, {"ProxySettings1", "Proxy settings"},
                                                       {"Editor1", "Editor settings"}, {"FileTypes1", "File types"},
                                                       {"SMTPSettings1", "SMTP settings"}};
  for (int page = 0; page < 5; ++page) {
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
  connect(AddAction(PopupMenu1, "N9", QStringLiteral("Close")), &QAction::triggered, this, [this] { FormClose(); });
  SetTrayMenuHidden(false);

  // Task list menu: the task list connects SuspResume1; the others run the toolbar's commands.
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  forward(AddAction(PopupMenu2, "Options1", QStringLiteral("Browse")), "ToolButton9");
  forward(AddAction(PopupMenu2, "Executenow1", QStringLiteral("Execute")), "ToolButton7");
  AddAction(PopupMenu2, "SuspResume1", QStringLiteral("Suspend"));
  PopupMenu2->addSeparator();
  forward(AddAction(PopupMenu2, "Addrule1", QStringLiteral("New profile...")), "ToolButton1");
  forward(AddAction(PopupMenu2, "Deleterule1", QStringLiteral("Delete profile...")), "ToolButton3");
  PopupMenu2->addSeparator();
  forward(AddAction(PopupMenu2, "Moveup1", QStringLiteral("Move up")), "ToolButton10");
  forward(AddAction(PopupMenu2, "Movedown1", QStringLiteral("Move down")), "ToolButton11");
  PopupMenu2->addSeparator();
  forward(AddAction(PopupMenu2, "Editrule1", QStringLiteral("Profile properties...")), "ToolButton2");
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(ListView1->viewport()->mapToGlobal(at)); });

  // Log pane menu.
  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
  connect(AddAction(PopupMenu3, "Copy11", QStringLiteral("Copy")), &QAction::triggered, RichEdit1, &QPlainTextEdit::copy);
  PopupMenu3->addSeparator();
  connect(AddAction(PopupMenu3, "SelectAll11", QStringLiteral("Select All")), &QAction::triggered, RichEdit1,
          &QPlainTextEdit::selectAll);
  PopupMenu3->addSeparator();
  QAction* reverse = AddAction(PopupMenu3, "RevLog1", QStringLiteral("Reverse log"));
  reverse->setCheckable(true);
  connect(reverse, &QAction::triggered, this, [this] { RevLog1Click(); });
  connect(PopupMenu3, &QMenu::aboutToShow, this, [this] {
    Action("Copy11")->setEnabled(RichEdit1->textCursor().hasSelection());
    Action("SelectAll11")->setEnabled(RichEdit1->LineCount() > 0);
  });
  connect(RichEdit1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu3->popup(RichEdit1->viewport()->mapToGlobal(at)); });
}

void TMain::BuildShortcuts() {
  // Ctrl+letter keys run the toolbar's commands. Ctrl+C aborts only while the task list has the
  // focus (elsewhere it copies); Ctrl+P toggles the suspend button like a click.
  const std::pair<const char*, const char*> keys[] = {{"Ctrl+N", "ToolButton1"}, {"Ctrl+T", "ToolButton5"},
                                                      {"Ctrl+R", "ToolButton7"}, {"Ctrl+S", "ToolButton7"},
                                                      {"Ctrl+B", "ToolButton9"}, {"Ctrl+X", "ToolButton20"},
                                                      {"Ctrl+P", "ToolButton13"}};
  for (const auto& [key, button] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(key)), this);
    connect(shortcut, &QShortcut::activated, this, [this, button] { Action(button)->trigger(); });
  }
  auto* abort = new QShortcut(QKeySequence(QStringLiteral("Ctrl+C")), ListView1);
  abort->setContext(Qt::WidgetShortcut);
  connect(abort, &QShortcut::activated, this, [this] {
    if (Action("ToolButton17")->isEnabled()) Action("ToolButton17")->trigger();
  });
  connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), this), &QShortcut::activated, this,
          [this] { OpenFolder(DataFolder); });
  connect(new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), this), &QShortcut::activated, this,
          [this] { OpenFolder(CommonDataFolder); });
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this, [this] {
    const QString page = QCoreApplication::applicationDirPath() + QStringLiteral("/help/general.html");
    if (QFileInfo::exists(page)) OpenUrl(QUrl::fromLocalFile(page));
  });
}

QString TMain::LanguageFile() const { return LanguageFilePath(DataFolder, LanguageName); }

// ---------------------------------------------------------------------------------------------
// Start-up

bool TMain::FormCreate() {
  ServiceMode = platform::PresenceLock::Exists(ipc::ObjectName(true, ipc::kServiceMutexName));
  NoServiceAccess = ServiceWithoutAccess();
  TempFolder = ToQ(platform::TempFolder());
  DataFolder = ToQ(platform::DataFolder(ServiceMode));
  CommonDataFolder = ToQ(platform::AllUsersDataFolder());
  platform::CreateFolders(DataFolder.toStdString(), 0700);

  for (std::string_view file : quil_builtin::kLanguageFiles)
    if (quil_builtin::WriteToFolderIfMissing(file, DataFolder.toStdString(), ServiceMode) ==
        quil_builtin::WriteResult::kWritten)
      BuiltinFileWritten = true;
  PrepareLanguage();
  QDir().mkpath(DataFolder + QStringLiteral("LOG"));
  ReadMainOptions(DataFolder + QStringLiteral("settings.xml"), Tune);

  MainLayout layout;
  if (ReadMainLayout(DataFolder + QStringLiteral("settings.xml"), layout) == SettingsFile::Read) {
    if (layout.formWidth > 100 && layout.formHeight > 100) resize(layout.formWidth, layout.formHeight);
    if (layout.listHeight > 0) Splitter1->setSizes({layout.listHeight, std::max(100, height() - layout.listHeight)});
    for (int column = 0; column < 4; ++column)
      if (layout.columns[column] > 0) ListView1->setColumnWidth(column, layout.columns[column]);
  }

  QHash<QString, QString> reverse;
  ReadSettingsSection(DataFolder + QStringLiteral("settings.xml"), "reverselog", reverse);
  ReverseLog = reverse.value(QStringLiteral("is_reverse_log")).toInt() != 0;
  Action("RevLog1")->setChecked(ReverseLog);

  const bool serversExisted = CheckServersFile();

  IPCMonitor = new TIPCMonitor(this);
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
  connect(IPCMonitor, &TIPCMonitor::EngineStopped, this, [this] { WMEngineStopped(); }, Qt::QueuedConnection);

  if (!LinkEngine()) {
    IPCMonitor->Stop();
    return false;
  }

  if (!serversExisted) {
    // No servers.xml at all: an empty one, and the first-run offer once the window runs.
    pugi::xml_document empty;
    empty.append_child("servers");
    profiles::SaveServersDocument(empty, ServersFilePath().toStdString(), ServiceMode);
    FirstRun = true;
  }

  TrayIcon1 = new QSystemTrayIcon(this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  TrayIcon1->setIcon(QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DriveNetIcon)
                                                         : QApplication::windowIcon());
  TrayIcon1->setContextMenu(PopupMenu1);
  connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger) return;
    (isVisible() && !isMinimized()) ? SendToTray() : Restore();
  });
  if (Tune.tray_icon && QSystemTrayIcon::isSystemTrayAvailable()) TrayIcon1->show();

  const QString caption = MessageText(0).isEmpty() ? QString::fromLatin1(kProductTitle) : MessageText(0);
  TrayIcon1->setToolTip(caption + QLatin1Char(' ') + QStringLiteral(QUIL_VERSION_STRING));
  setWindowTitle(ServiceMode ? caption + QStringLiteral(" - service mode") : caption);

  // The hot key is grabbed whatever the options say; it acts only with `hook_main_window`.
  auto* hotKey = new THotKey(this);
  hotKey->Register();
  connect(hotKey, &THotKey::Pressed, this, [this] { HandOverMessage(QStringLiteral("raise")); });

  if (Tune.start_minimized) SetTrayMenuHidden(true);
  if (FirstRun) QTimer::singleShot(0, this, [this] { emit FirstRunRequested(); });
  started_ = true;
  return true;
}

void TMain::PrepareLanguage() {
  const QString settings = DataFolder + QStringLiteral("settings.xml");
  const QString handOver = DataFolder + QStringLiteral("intlang.ilg");
  // First pass: the hand-over file, else settings.xml.
  QFile ilg(handOver);
  if (ilg.open(QIODevice::ReadOnly)) {
    const QString name = LanguageNameFromHandOver(QString::fromUtf8(ilg.readLine()));
    if (!name.isEmpty()) {
      LanguageName = name;
      LanguageFromSettings = false;
    }
  }
  if (LanguageFromSettings) {
    QHash<QString, QString> intlang;
    ReadSettingsSection(settings, "intlang", intlang);
    LanguageName = LanguageNameFromHandOver(intlang.value(QStringLiteral("lang_file_name")));
  }
  if (LanguageName.isEmpty()) LanguageName = QStringLiteral("English");

  // No language file at all (none could be written): English from the built-in file.
  const QStringList languageFiles = QDir(DataFolder).entryList({QStringLiteral("*.lng")}, QDir::Files);
  if (languageFiles.isEmpty()) quil_builtin::WriteToFolder("English.lng", DataFolder.toStdString(), ServiceMode);

  // Second pass: English only when the chosen language has no file.
  if (QFileInfo::exists(LanguageFile())) {
    if (!LanguageFromSettings && WriteSettingsValue(settings, "intlang", "lang_file_name", LanguageName))
      QFile::remove(handOver);
  } else {
    LanguageName = QStringLiteral("English");
  }
  UpdateChosenLanguageFile();
  // The message table follows the language the window ends with: no mixture of two.
  MessageTexts = LoadMessageTable(LanguageName);
  TranslateForm(QStringLiteral("main"));
  TranslateForm(QStringLiteral("messages"));
}

void TMain::UpdateChosenLanguageFile() {
  // The language file updater (the missing keys of the chosen file from the built-in English one)
  // is called here once the languages window's library provides it.
}

bool TMain::CheckServersFile() {
  const QString path = ServersFilePath();
  if (!QFileInfo::exists(path)) return false;
  std::string error;
  pugi::xml_document document;
  if (!profiles::LoadServersDocument(path.toStdString(), document, &error)) {
    // Never overwritten: the user is told which file and why, and nothing saves over it this run.
    ServersWritable = false;
    TaskMessageBox(this, QString::fromLatin1(kProductTitle),
                   QStringLiteral("The task profiles in %1 cannot be read: %2\nThe file is left as it is; "
                                  "changes to the task list are not saved until it can be read.")
                       .arg(path, ToQ(error)),
                   QStringLiteral("Error"), MB_TASKMODAL | MB_ICONERROR);
  }
  return true;
}

bool TMain::LinkEngine() {
  const std::string coreMutex = ipc::ObjectName(true, kCoreMutexName);
  if (NoServiceAccess) {
    const QString text = QStringLiteral(
        "The Quillbeck service runs on this computer, but this account may not command it. Ask an "
        "administrator to add you to the group \"quillbeck\" (sudo usermod -aG quillbeck %1), then log in again.")
                             .arg(qEnvironmentVariable("USER"));
    RichEdit1->AddLines({text}, false);
    StatusBar1->showMessage(text);
    return true;
  }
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
  connect(CommandSender, &TEngineCommandThread::TaskStateAnswered, this, [this](int index, int state) {
    if (!closed_ && IsRow(index)) emit TaskStateAnswered(index, state);
  });
  connect(CommandSender, &TEngineCommandThread::CommandDropped, this, [this](int code) { CommandDropped(code); });
  CommandSender->Queue(ipc::ecSetGuiAttached, 1);
  return true;
}

void TMain::QueueEngineCommand(int32_t code, std::optional<int32_t> first, std::optional<int32_t> second) {
  if (CommandSender && !closed_) CommandSender->Queue(code, first, second);
}

void TMain::CommandDropped(int code) {
  if (closed_ || droppedToldOnce_) return;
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
    TaskMessageBox(this, QString::fromLatin1(kProductTitle), QStringLiteral("No form found !"), QString(), MB_TASKMODAL);
    return;
  }
  if (formName == QLatin1String("main")) desktop::TranslateForm(this, file, formName, MainTranslationRows(), &Slots);
  else if (formName == QLatin1String("messages"))
    desktop::TranslateForm(this, file, formName, MessagesTranslationRows(), &Slots);
}

// ---------------------------------------------------------------------------------------------
// Notifications

bool TMain::IsRow(int index) const { return index >= 0 && index < ListView1->topLevelItemCount(); }

void TMain::IPCMonitorClearLog() {
  if (!closed_) RichEdit1->clear();
}

void TMain::IPCMonitorSetProgressBarPosition(int index, int percent) {
  if (closed_ || index < 0 || index >= RowProgress.size()) return;  // a row deleted a moment ago
  RowProgress[index] = percent;
  emit RowProgressChanged(index);
}

void TMain::WMEngineStopped() {
  if (closed_) return;
  EngineStopped = true;
  TaskMessageBox(this, QString::fromLatin1(kProductTitle), QStringLiteral("Quillbeck service process has stopped!"),
                 QStringLiteral("Warning"), MB_TASKMODAL | MB_ICONWARNING);
  FormClose();
}

void TMain::HandOverMessage(const QString& message) {
  // The hot key and a second start: they bring the window back while `hook_main_window` is on.
  if (message == QLatin1String("raise")) {
    if (Tune.hook_main_window) Restore();
  }
  else if (message == QLatin1String("session-ending")) SessionEnding = true;
}

// ---------------------------------------------------------------------------------------------
// Log pane

void TMain::ShowTaskLog(int row, const QString& logFileName) {
  SelectedRow = row;
  RichEdit1->clear();
  selectedLogPath_ = logFileName.isEmpty() ? QString() : DataFolder + QStringLiteral("LOG/") + logFileName;
  if (!LogFollower) {
    LogFollower = new TzeLogTailThread(options_.logPollInterval, this);
    // Lines of a file shown before are recognised by their generation and dropped.
    connect(LogFollower, &TzeLogTailThread::Loaded, this, [this](quint64 generation, const QStringList& lines) {
      if (generation == logGeneration_ && !closed_) RichEdit1->AddLines(lines, ReverseLog);
    });
    connect(LogFollower, &TzeLogTailThread::LinesAppended, this, [this](quint64 generation, const QStringList& lines) {
      if (generation == logGeneration_ && !closed_) RichEdit1->AddLines(lines, ReverseLog);
    });
  }
  logGeneration_ = LogFollower->SetFileName(selectedLogPath_);
}

void TMain::RevLog1Click() {
  ReverseLog = Action("RevLog1")->isChecked();
  if (!selectedLogPath_.isEmpty() && LogFollower) {
    RichEdit1->clear();
    logGeneration_ = LogFollower->SetFileName(selectedLogPath_);
  }
  WriteSettingsValue(DataFolder + QStringLiteral("settings.xml"), "reverselog", "is_reverse_log",
                     ReverseLog ? QStringLiteral("1") : QStringLiteral("0"));
}

void TMain::OpenFolder(const QString& folder) { OpenUrl(QUrl::fromLocalFile(folder)); }

// ---------------------------------------------------------------------------------------------
// Menus, help, update check, About

void TMain::N3Click() {
  emit OptionsRequested(OptionsPage);
  OptionsPage = 0;
}

void TMain::N16Click() {
  const QString index = QCoreApplication::applicationDirPath() + QStringLiteral("/help/index.html");
  if (QFileInfo::exists(index)) OpenUrl(QUrl::fromLocalFile(index));
  else
    TaskMessageBox(this, QString::fromLatin1(kProductTitle), QStringLiteral("Help file not found or corrupted !."),
                   QStringLiteral("Error"), MB_TASKMODAL | MB_ICONERROR);
}

void TMain::N25Click() {
  const QUrl address(MessageText(39) + QStringLiteral(QUIL_VERSION_STRING));
  if (address.scheme() == QLatin1String("https")) OpenUrl(address);  // never another scheme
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

void TMain::SendToTray() {
  SetTrayMenuHidden(true);
  // Without a tray to come back from, the window is only minimised.
  if (Tune.tray_icon && TrayIcon1 && QSystemTrayIcon::isSystemTrayAvailable()) hide();
  else showMinimized();
}

void TMain::Restore() {
  SetTrayMenuHidden(false);
  showNormal();
  raise();
  activateWindow();
}

void TMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized()) {
    SetTrayMenuHidden(true);
    if (Tune.tray_icon && TrayIcon1 && QSystemTrayIcon::isSystemTrayAvailable())
      QTimer::singleShot(0, this, [this] { hide(); });
  }
}

void TMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  ShowTaskbarButton(this, Tune.task_bar);
  if (shownOnce_) return;
  shownOnce_ = true;
  // The service's engine already runs its tasks: each row asks for its state once.
  if (ServiceMode)
    for (int row = 0; row < ListView1->topLevelItemCount(); ++row) QueueEngineCommand(ipc::ecQueryTaskState, row);
}

bool TMain::event(QEvent* event) {
  // The hint line: the long part of a hint shows in the status bar only with `show_hint`.
  if (event->type() == QEvent::StatusTip && !Tune.show_hint) return true;
  return QMainWindow::event(event);
}

void TMain::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  if (Tune.noclose && !SessionEnding) {
    event->ignore();
    SendToTray();
    return;
  }
  event->accept();
  FormClose();
}

void TMain::FormClose() {
  if (closed_) return;
  closed_ = true;  // from here on no record reaches the handlers
  if (started_) {
    MainLayout layout;
    layout.formWidth = width();
    layout.formHeight = height();
    layout.listHeight = ListView1->height();
    for (int column = 0; column < 4; ++column) layout.columns[column] = ListView1->columnWidth(column);
    WriteMainLayout(DataFolder + QStringLiteral("settings.xml"), layout);
  }
  if (CommandSender) {
    if (!EngineStopped) {
      CommandSender->Queue(ipc::ecSetGuiAttached, 0);
      if (EngineLibrary) CommandSender->Queue(ipc::ecTerminateEngine);
    }
    CommandSender->WaitUntilSent(kCloseCommandWait);
    CommandSender->Stop();
  }
  if (IPCMonitor) IPCMonitor->Stop();
  // The rows go before their profiles are freed; nothing reads a row afterwards.
  emit RowsClosing();
  ListView1->clear();
  RowProgress.clear();
  if (LogFollower) LogFollower->StopThread();
  if (TrayIcon1) TrayIcon1->hide();
  EngineLibrary.reset();  // stops an engine that runs in this process
  emit ApplicationEndRequested();
}

}  // namespace desktop
