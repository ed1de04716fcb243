// The main window against a real engine library on a temporary data folder: start-up variants,
// the close paths, and the engine's records from a real writer.
#include <signal.h>
#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include "QuilVersion.h"
#include "desktop/main/AboutBox.h"
#include "desktop/main/EngineLink.h"
#include "desktop/main/LogPane.h"
#include "desktop/main/MainTexts.h"
#include "desktop/main/tests/MainWindowTestSupport.h"
#include "engine/host/tests/HostTestSupport.h"
#include "engine/ipc/Channels.h"
#include "engine/ipc/NotifyChannel.h"
#include "platform/PresenceLock.h"

namespace desktop::testing {
namespace {

using namespace std::chrono_literals;
using testsupport::kEventWait;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The commands the engine answered, as (code, first argument).
std::vector<std::pair<int, int>> Answered(TMain& main) {
  std::vector<std::pair<int, int>> answered;
  auto* sender = main.findChild<TEngineCommandThread*>();
  if (!sender) return answered;
  for (const auto& sent : sender->SentCommands())
    if (sent.result == ipc::SendResult::Answered)
      answered.push_back({sent.command.code, sent.command.first.value_or(-1)});
  return answered;
}

bool EngineRuns() { return platform::PresenceLock::Exists("Global\\QUILLBECK_CORE_MUTEX"); }

// First start on an empty folder: the built-in language files, the key map and an empty servers.xml
// are written, the engine is loaded here and told a desktop program is attached, the first-run offer
// follows; closing detaches, stops and unloads the engine.
TEST_F(MainWindowTest, FirstStartOnAnEmptyFolder) {
  TMain& main = Window();
  QSignalSpy firstRun(&main, &TMain::FirstRunRequested);
  ASSERT_TRUE(main.FormCreate());
  for (const char* file :
       {"English.lng", "French.lng", "Spanish.lng", "Korean.lng", "Deutsch.lng", "Italian.lng", "xterm.kbd"})
    EXPECT_TRUE(std::filesystem::exists(data / file)) << file;
  EXPECT_TRUE(std::filesystem::is_directory(data / "LOG"));
  EXPECT_NE(ReadFile(data / "servers.xml").find("<servers"), std::string::npos);
  EXPECT_TRUE(main.EngineLoadedHere());
  EXPECT_TRUE(EngineRuns());
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Quillbeck Professional"));
  EXPECT_EQ(main.LanguageName(), QStringLiteral("English"));
  EXPECT_TRUE(WaitUntil([&] { return firstRun.count() == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return Answered(main).size() == 1; }));
  EXPECT_EQ(Answered(main), (std::vector<std::pair<int, int>>{{23, 1}}));
  // The only box: the first-run offer (declined here).
  ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1; }));
  EXPECT_TRUE(dialogs.messages[0].text.startsWith(main.MessageText(22).trimmed()));

  Child<QTreeWidget>(main, "ListView1")->setColumnWidth(1, 123);
  main.FormClose();
  EXPECT_EQ(Answered(main), (std::vector<std::pair<int, int>>{{23, 1}, {23, 0}, {21, -1}}));
  EXPECT_FALSE(EngineRuns());
  // The engine wrote its default settings.xml; the close kept the window's layout in it.
  EXPECT_NE(ReadFile(data / "settings.xml").find("<main_lv_column1>123</main_lv_column1>"), std::string::npos);
}

// A servers.xml that cannot be parsed is kept byte for byte under a name that says so: the user is
// told where it is, there is no first-run offer, and the program goes on with an empty list that
// saves again.
TEST_F(MainWindowTest, UnparsableServersFileIsKeptAside) {
  for (const std::string& bad : {std::string("<servers><server><server_ip>a</server_ip>"), std::string()}) {
    SCOPED_TRACE(bad);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    dialogs.messages.clear();
    WriteFile(data / "servers.xml", bad);
    TMain& main = Window();
    QSignalSpy firstRun(&main, &TMain::FirstRunRequested);
    ASSERT_TRUE(main.FormCreate());
    ASSERT_EQ(dialogs.messages.size(), 1);
    std::filesystem::path kept;
    for (const auto& entry : std::filesystem::directory_iterator(data))
      if (entry.path().filename().string().starts_with("servers.unreadable-")) kept = entry.path();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ReadFile(kept), bad);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QString::fromStdString(kept.string())));
    EXPECT_TRUE(main.ServersFileWritable());
    EXPECT_EQ(main.Tasks().RowCount(), 0);
    EXPECT_TRUE(main.Tasks().SaveServers());
    EXPECT_NE(ReadFile(data / "servers.xml").find("<servers"), std::string::npos);
    main.FormClose();
    EXPECT_EQ(firstRun.count(), 0);
    window.reset();
  }
}

// A settings file broken by hand stays byte for byte as the user left it through a start and a
// close: the built-in settings serve, and the user is told, naming the file.
TEST_F(MainWindowTest, BrokenSettingsFileStaysThroughStartAndClose) {
  WriteFile(data / "servers.xml", "<servers></servers>");  // no first-run offer
  const std::string broken = "<?xml version=\"1.0\"?>\r\n<settings><tune><tune_ext_list></tune_ext_list></settings>";
  WriteFile(data / "settings.xml", broken);
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_TRUE(dialogs.messages[0].text.contains(QString::fromStdString(Data("settings.xml"))));
  main.FormClose();
  EXPECT_EQ(ReadFile(data / "settings.xml"), broken);
  for (const auto& entry : std::filesystem::directory_iterator(data))
    EXPECT_FALSE(entry.path().filename().string().starts_with("settings.unreadable-")) << entry.path();
}

// The task list's height and the window's place are kept: ten starts in a row keep them. A window
// without a stored place opens centred.
TEST_F(MainWindowTest, TenStartsKeepTheLayout) {
  WriteFile(data / "servers.xml", "<servers></servers>");  // no first-run offer
  WriteFile(data / "settings.xml",
            "<?xml version=\"1.0\"?>\r\n<settings><main><main_form_height>500</main_form_height>"
            "<main_form_width>800</main_form_width><main_lv_height>200</main_lv_height></main></settings>");
  TMain* main = StartShown();
  const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
  EXPECT_LE(std::abs(main->frameGeometry().center().x() - screen.center().x()), 2);
  EXPECT_LE(std::abs(main->frameGeometry().center().y() - screen.center().y()), 2);
  main->move(40, 30);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Child<QTreeWidget>(*main, "ListView1")->height(), 200);
    main->FormClose();
    window.reset();
    const std::string stored = ReadFile(data / "settings.xml");
    EXPECT_NE(stored.find("<main_lv_height>200</main_lv_height>"), std::string::npos) << stored;
    EXPECT_NE(stored.find("<main_form_top>30</main_form_top><main_form_left>40</main_form_left>"), std::string::npos)
        << stored;
    main = StartShown();
    EXPECT_EQ(main->frameGeometry().topLeft(), QPoint(40, 30));
  }
}

// The window grows for its columns only at a first start, when no width was stored: a window the
// user made narrower keeps its size (the outer one, frame included) at every later start.
TEST_F(MainWindowTest, NarrowedWindowStaysNarrow) {
  WriteFile(data / "servers.xml",
            "<servers><server><server_ip>sftp.partner-exchange.example.org</server_ip><server_description>The "
            "partner's exchange server for the nightly reports</server_description><rules></rules></server>"
            "</servers>");
  TMain* main = StartShown();
  ASSERT_GT(main->frameGeometry().width(), 557) << "the first start fits the window to its columns";
  main->resize(500, 400);
  QApplication::processEvents();
  const QSize narrowed = main->frameGeometry().size();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    main->FormClose();
    window.reset();
    EXPECT_NE(ReadFile(data / "settings.xml").find("<main_form_width>" + std::to_string(narrowed.width()) + "<"),
              std::string::npos);
    main = StartShown();
    EXPECT_EQ(main->frameGeometry().width(), narrowed.width());
    EXPECT_EQ(main->frameGeometry().height(), narrowed.height());
  }
  main->FormClose();
}

// The first start (no stored widths) shows host names whole, and at the window's first size every
// toolbar command is on the toolbar, none behind its overflow button. The list and the log pane
// carry names for screen readers.
TEST_F(MainWindowTest, FirstStartShowsEverything) {
  WriteFile(data / "servers.xml",
            "<servers><server><server_ip>sftp.partner-exchange.example.org</server_ip><server_port>2222</server_port>"
            "<rules></rules></server></servers>");
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  main.show();
  QApplication::processEvents();
  const QTreeWidget* list = Child<QTreeWidget>(main, "ListView1");
  const QString host = list->topLevelItem(0)->text(0);
  EXPECT_GE(list->columnWidth(0), list->fontMetrics().horizontalAdvance(host) + 22 + 8);
  const QToolBar* toolBar = Child<QToolBar>(main, "ToolBar1");
  for (QAction* action : toolBar->actions()) {
    QWidget* button = toolBar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible()) << action->text().toStdString();
    EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
  }
  EXPECT_FALSE(list->accessibleName().isEmpty());
  EXPECT_FALSE(Child<TLogPane>(main, "RichEdit1")->accessibleName().isEmpty());
  main.FormClose();
}

TEST_F(MainWindowTest, ServersFileThatIsAFolderIsLeftAlone) {
  std::filesystem::create_directories(data / "servers.xml");
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_FALSE(main.ServersFileWritable());
  main.FormClose();
  EXPECT_TRUE(std::filesystem::is_directory(data / "servers.xml"));
}

// The language hand-over file: a plain name whose language file exists is taken and stored in
// settings.xml; anything else takes settings.xml's language, or English when its file is missing.
TEST_F(MainWindowTest, LanguageHandOver) {
  struct Case {
    std::string handOver;
    const char* language;
    bool handOverRemoved;
  };
  const Case cases[] = {
      {"Deutsch\r\n", "Deutsch", true},
      {"Klingon\n", "English", false},    // no such language file
      {"../Deutsch\n", "French", false},  // not a plain name: settings.xml's language
      {"", "French", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handOver);
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    WriteFile(
        data / "settings.xml",
        "<?xml version=\"1.0\"?>\r\n<settings><intlang><lang_file_name>French</lang_file_name></intlang></settings>");
    WriteFile(data / "intlang.ilg", c.handOver);
    TMain& main = Window();
    ASSERT_TRUE(main.FormCreate());
    EXPECT_EQ(main.LanguageName(), QString::fromLatin1(c.language));
    // (The engine loaded here removes the hand-over file in any case, without applying it.)
    if (c.handOverRemoved) {
      EXPECT_NE(ReadFile(data / "settings.xml").find("<lang_file_name>Deutsch</lang_file_name>"), std::string::npos);
    }
    // The message table and the message boxes' buttons follow the window's language.
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    if (std::string(c.language) == "Deutsch") {
      EXPECT_EQ(main.MessageText(22), QStringLiteral("Benutzen Sie Quillbeck Professional das erste Mal?"));
      EXPECT_EQ(cancel, QStringLiteral("Abbrechen"));
    }
    if (std::string(c.language) == "English") {
      EXPECT_EQ(main.MessageText(22), QStringLiteral("Is this your first time using Quillbeck Professional?"));
      EXPECT_EQ(cancel, QStringLiteral("Cancel"));
    }
    main.FormClose();
    window.reset();
  }
}

// A FIFO or a link (to a hand-over naming another language) in place of the hand-over file: the
// window starts at once, with settings.xml's language.
TEST_F(MainWindowTest, LanguageHandOverMustBeARegularFile) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    WriteFile(
        data / "settings.xml",
        "<?xml version=\"1.0\"?>\r\n<settings><intlang><lang_file_name>French</lang_file_name></intlang></settings>");
    if (fifo) {
      ASSERT_EQ(::mkfifo((data / "intlang.ilg").c_str(), 0600), 0);
    } else {
      WriteFile(dir.path() / "elsewhere.ilg", "Deutsch\n");
      std::filesystem::create_symlink(dir.path() / "elsewhere.ilg", data / "intlang.ilg");
    }
    TMain& main = Window();
    ASSERT_TRUE(main.FormCreate());
    EXPECT_EQ(main.LanguageName(), QStringLiteral("French"));
    main.FormClose();
    window.reset();
  }
}

// Without the engine library: two boxes, the program ends, and no command reaches any channel.
TEST_F(MainWindowTest, MissingEngineLibrary) {
  TMain& main = Window({QString::fromStdString((dir.path() / "no" / "libquilcore.so").string())});
  EXPECT_FALSE(main.FormCreate());
  ASSERT_EQ(dialogs.messages.size(), 2);
  EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Unable to load Quillbeck core library"));
  EXPECT_TRUE(dialogs.messages[1].detail.startsWith(QStringLiteral("Unable to load ")));
  EXPECT_EQ(main.findChild<TEngineCommandThread*>(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(run / "global" / "QUILLBECK_GLOBAL_MUTEX_CORE.mutex"));
}

// The close paths. With `noclose` the close button sends the window to the tray (minimised where
// there is no tray) and nothing is sent; the tray menu's Close ends the program.
TEST_F(MainWindowTest, NoCloseSendsTheWindowAway) {
  WriteFile(data / "settings.xml", "<?xml version=\"1.0\"?>\r\n<settings><tune><noclose>1</noclose></tune></settings>");
  TMain& main = Window();
  QSignalSpy ended(&main, &TMain::ApplicationEndRequested);
  ASSERT_TRUE(main.FormCreate());
  main.show();
  // The tray icon shows wherever there is a tray.
  EXPECT_EQ(Child<QSystemTrayIcon>(main, "TrayIcon1")->isVisible(), QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_FALSE(main.close());
  EXPECT_EQ(ended.count(), 0);
  EXPECT_TRUE(main.Action("N6")->isEnabled());
  EXPECT_FALSE(main.Action("N7")->isEnabled());
  EXPECT_TRUE(WaitUntil([&] { return Answered(main).size() == 1; }));

  main.Action("N9")->trigger();
  EXPECT_EQ(ended.count(), 1);
  EXPECT_EQ(Answered(main), (std::vector<std::pair<int, int>>{{23, 1}, {23, 0}, {21, -1}}));
}

// A session that ends (the uninstaller's hand-over) lets the close button end the program.
TEST_F(MainWindowTest, SessionEndingLetsTheCloseEndTheProgram) {
  WriteFile(data / "settings.xml", "<?xml version=\"1.0\"?>\r\n<settings><tune><noclose>1</noclose></tune></settings>");
  TMain& main = Window();
  QSignalSpy ended(&main, &TMain::ApplicationEndRequested);
  ASSERT_TRUE(main.FormCreate());
  main.show();
  main.HandOverMessage(QStringLiteral("session-ending"));
  EXPECT_TRUE(main.close());
  EXPECT_EQ(ended.count(), 1);
}

// A second start's "raise" (and the hot key) bring the window back only with `hook_main_window`.
TEST_F(MainWindowTest, RaiseFollowsTheHookOption) {
  for (bool hook : {false, true}) {
    SCOPED_TRACE(hook);
    WriteFile(data / "settings.xml", std::string("<?xml version=\"1.0\"?>\r\n<settings><tune><hook_main_window>") +
                                         (hook ? "1" : "0") + "</hook_main_window></tune></settings>");
    TMain& main = Window();
    ASSERT_TRUE(main.FormCreate());
    main.showMinimized();
    QApplication::processEvents();
    main.HandOverMessage(QStringLiteral("raise"));
    QApplication::processEvents();
    EXPECT_EQ(main.isMinimized(), !hook);
    EXPECT_EQ(main.Action("N7")->isEnabled(), hook);
    main.FormClose();
    window.reset();
  }
}

// An engine that runs elsewhere (another process) is used, not loaded; closing only detaches.
TEST_F(MainWindowTest, EngineElsewhereIsOnlyDetachedFrom) {
  hosttest::TestProcess host({QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY}, (dir.path() / "host.err").string());
  ASSERT_EQ(host.ReadLineStartingWith("ready"), "ready");
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  EXPECT_FALSE(main.EngineLoadedHere());
  main.FormClose();
  EXPECT_EQ(Answered(main), (std::vector<std::pair<int, int>>{{23, 1}, {23, 0}}));
  EXPECT_TRUE(EngineRuns());
  host.WriteLine("unload");
  EXPECT_TRUE(host.ReadLineStartingWith("unloaded"));
}

// The service's engine unloads: its stop notice brings the warning box, then the program ends
// without a command.
TEST_F(MainWindowTest, EngineStoppedEndsWithoutCommands) {
  WriteFile(data / "servers.xml", "<servers></servers>");  // no first-run offer
  auto host = StartServiceEngine(dir.path());
  ASSERT_TRUE(host);
  ASSERT_TRUE(ipc::ServiceEngineRuns());
  // The program's start holds this marker; the engine sends its notice only while it is held.
  auto running = platform::PresenceLock::Acquire("Global\\QUILLBECK_GUI_MUTEX");
  ASSERT_TRUE(running);
  TMain& main = Window();
  QSignalSpy ended(&main, &TMain::ApplicationEndRequested);
  ASSERT_TRUE(main.FormCreate());
  EXPECT_TRUE(main.ServiceMode());
  ASSERT_TRUE(WaitUntil([&] { return Answered(main).size() == 1; }));
  host->WriteLine("unload");
  ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }));
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Quillbeck service process has stopped!"));
  EXPECT_EQ(Answered(main), (std::vector<std::pair<int, int>>{{23, 1}}));
  // The close knew the engine stopped: it sent nothing more.
  EXPECT_EQ(main.findChild<TEngineCommandThread*>()->SentCommands().size(), 1u);
  EXPECT_TRUE(host->ReadLineStartingWith("unloaded"));
}

// Anyone in the group can write a stop notice: one that does not come from a service engine that
// is really gone closes nothing. Records after it are still handled.
TEST_F(MainWindowTest, ForgedEngineStoppedClosesNothing) {
  WriteFile(data / "servers.xml", "<servers></servers>");
  for (const bool service : {false, true}) {
    SCOPED_TRACE(service ? "the service's engine still runs" : "an engine of a desktop program runs");
    std::unique_ptr<hosttest::TestProcess> host;
    if (service) {
      host = StartServiceEngine(dir.path());
    } else {
      host = std::make_unique<hosttest::TestProcess>(
          std::vector<std::string>{QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY},
          (dir.path() / "host.err").string());
      if (host->ReadLineStartingWith("ready") != "ready") host.reset();
    }
    ASSERT_TRUE(host);
    TMain& main = Window();
    QSignalSpy ended(&main, &TMain::ApplicationEndRequested);
    ASSERT_TRUE(main.FormCreate());
    EXPECT_EQ(main.ServiceMode(), service);
    ASSERT_TRUE(WaitUntil([&] { return Answered(main).size() == 1; }));
    TLogPane* logPane = Child<TLogPane>(main, "RichEdit1");
    logPane->AddLines({QStringLiteral("a line")}, false);
    std::jthread forger([service] {
      ipc::NotifyWriter notify(service);
      notify.Send(ipc::nkEngineStopped, {}, kEventWait, kEventWait);
      // The stop notice is weighed before the next record is read.
      notify.Send(ipc::nkClearLog, {}, kEventWait, TIPCMonitor::kStopConfirmWait + kEventWait);
    });
    ASSERT_TRUE(WaitUntil([&] { return logPane->toPlainText().isEmpty(); }));
    forger.join();
    QApplication::processEvents();
    EXPECT_EQ(ended.count(), 0);
    EXPECT_TRUE(dialogs.messages.empty());
    main.FormClose();
    // The close did not take the engine for stopped: it detached as always.
    EXPECT_EQ(Answered(main), (std::vector<std::pair<int, int>>{{23, 1}, {23, 0}}));
    window.reset();
    host->WriteLine("unload");
    EXPECT_TRUE(host->ReadLineStartingWith("unloaded"));
  }
}

// Every record kind from a real writer reaches the window in order; an index outside the rows
// changes nothing; records after the close began are not handled.
TEST_F(MainWindowTest, RecordsReachTheWindow) {
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  for (const char* name : {"a", "b", "c"})
    new QTreeWidgetItem(Child<QTreeWidget>(main, "ListView1"), {QString::fromLatin1(name)});
  TLogPane* logPane = Child<TLogPane>(main, "RichEdit1");
  logPane->AddLines({QStringLiteral("old line")}, false);
  QSignalSpy states(&main, &TMain::ConnectionNotify);
  QSignalSpy summaries(&main, &TMain::SoundNotify);
  QSignalSpy progress(&main, &TMain::RowProgressChanged);
  {
    std::jthread writer([] {
      ipc::NotifyWriter notify(false);
      notify.Send(ipc::nkTaskState, {7, 4}, kEventWait, kEventWait);  // no such row
      notify.Send(ipc::nkTaskState, {1, 4}, kEventWait, kEventWait);
      notify.Send(ipc::nkTaskSummary, {3, 3, 10, 7}, kEventWait, kEventWait);  // no such row
      notify.Send(ipc::nkTaskSummary, {2, 3, 10, 7}, kEventWait, kEventWait);
      notify.Send(ipc::nkProgress, {5, 40}, kEventWait, kEventWait);   // no such row
      notify.Send(ipc::nkProgress, {-1, 40}, kEventWait, kEventWait);  // no such row
      notify.Send(ipc::nkProgress, {1, 57}, kEventWait, kEventWait);
      notify.Send(5, {1, 1}, kEventWait, kEventWait);  // unknown kind: answered, nothing more
      notify.Send(ipc::nkClearLog, {}, kEventWait, kEventWait);
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return logPane->LineCount() == 0; }));
  ASSERT_EQ(states.count(), 1);
  EXPECT_EQ(states[0], (QList<QVariant>{1, 4}));
  ASSERT_EQ(summaries.count(), 1);
  EXPECT_EQ(summaries[0], (QList<QVariant>{2, 3, 10, 7}));
  ASSERT_EQ(progress.count(), 1);
  EXPECT_EQ(progress[0], (QList<QVariant>{1}));

  main.FormClose();
  ipc::NotifyWriter late(false);
  EXPECT_NE(late.Send(ipc::nkTaskState, {0, 1}, 500ms, 300ms), ipc::NotifyWriter::Result::Delivered);
  QApplication::processEvents();
  EXPECT_EQ(states.count(), 1);
}

// A settings file broken while the program runs: when the engine reads it again (command 26), it
// keeps its settings and the window says so, naming the file; the file stays as it is.
TEST_F(MainWindowTest, EngineTellsOfItsSettingsFileBrokenWhileItRuns) {
  // A task, so that the engine reports at all.
  WriteFile(data / "servers.xml",
            "<servers><server><server_ip>127.0.0.1</server_ip><scheduler_type_new>5</scheduler_type_new>"
            "<server_log_file_name>t.log</server_log_file_name><rules/></server></servers>");
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  ASSERT_TRUE(WaitUntil([&] { return !Answered(main).empty(); }));
  ASSERT_EQ(Answered(main).front(), (std::pair<int, int>{23, 1}));  // attached
  ASSERT_TRUE(dialogs.messages.empty());
  const std::string broken = "<settings><tune><tune_ext_list></tune_ext_list></settings>";
  WriteFile(data / "settings.xml", broken);
  hosttest::CommandSender sender;
  ASSERT_TRUE(sender.Send(ipc::ecReloadTuneSettings));
  ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1; }));
  const QString text = dialogs.messages[0].text;
  EXPECT_TRUE(text.contains(QString::fromStdString(Data("settings.xml")))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("keeps the settings in force"))) << text.toStdString();
  EXPECT_EQ(ReadFile(data / "settings.xml"), broken);
  main.FormClose();
}

// The engine runs a watched-folder task on its time window (the folder was missing when its wait
// began): the task's row shows the time window, not "Watch changes in"; rows that do not exist
// change nothing.
TEST_F(MainWindowTest, RowShowsTheScheduleTheEngineRuns) {
  WriteFile(data / "servers.xml",
            "<servers><server><server_ip>127.0.0.1</server_ip><server_port>1</server_port>"
            "<relogin_count>0</relogin_count><scheduler_type_new>4</scheduler_type_new><watch_path>" +
                Data("nowhere/") +
                "</watch_path><server_log_file_name>t.log</server_log_file_name><rules/></server></servers>");
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  QTreeWidgetItem* row = Child<QTreeWidget>(main, "ListView1")->topLevelItem(0);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->text(3).startsWith(QStringLiteral("Watch changes in "))) << row->text(3).toStdString();
  {
    std::jthread writer([] {
      ipc::NotifyWriter notify(false);
      notify.Send(ipc::nkTaskSchedule, {5, profiles::skRepetitive}, kEventWait, kEventWait);  // no such row
      notify.Send(ipc::nkTaskSchedule, {0, profiles::skRepetitive}, kEventWait, kEventWait);
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return row->text(3).startsWith(QStringLiteral("Every ")); }))
      << row->text(3).toStdString();
  EXPECT_EQ(main.Tasks().Profile(0).scheduler_type_new, profiles::skWatchFolder);  // the profile is unchanged
  main.FormClose();
}

// Another member's desktop program deletes task "b" after this window listed a, b, c; Run on b's
// row goes through the window's command thread to the engine it loaded, which refuses it: the
// window's list then shows a, c and says why.
TEST_F(MainWindowTest, RunOnARowAnotherDesktopChangedIsRefusedAndTold) {
  const auto server = [](const std::string& name) {
    return "<server><server_ip>" + name +
           "</server_ip><relogin_count>0</relogin_count><scheduler_type_new>5</scheduler_type_new>"
           "<server_log_file_name>" +
           name + ".log</server_log_file_name><rules/></server>";
  };
  WriteFile(data / "servers.xml", "<servers>" + server("a") + server("b") + server("c") + "</servers>");
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  main.show();
  QTreeWidget* list = Child<QTreeWidget>(main, "ListView1");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(1)).center());
  ASSERT_EQ(main.Tasks().SelectedRow(), 1);
  auto* sender = main.findChild<TEngineCommandThread*>();
  ASSERT_TRUE(sender->WaitUntilSent(15000ms));

  WriteFile(data / "servers.xml", "<servers>" + server("a") + server("c") + "</servers>");
  ipc::CommandSender other(false);
  ASSERT_EQ(other.Send(ipc::ecDeleteTask, 1, 0, 2000ms, 5000ms), ipc::SendResult::Answered);

  main.Tasks().Commands().runStop->trigger();
  ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1; }));
  EXPECT_TRUE(dialogs.messages[0].text.contains("row 2 holds another task now"))
      << dialogs.messages[0].text.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return list->topLevelItemCount() == 2; }));
  EXPECT_EQ(main.Tasks().Profile(1).server_log_file_name, "c.log");
  main.FormClose();
}

// An engine that stopped answering (its host hangs): commands are dropped after their bounded
// wait, the user is told once, and the window stays responsive meanwhile.
TEST_F(MainWindowTest, SilentEngineCostsOneMessage) {
  hosttest::TestProcess host({QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY}, (dir.path() / "host.err").string());
  ASSERT_EQ(host.ReadLineStartingWith("ready"), "ready");
  host.Signal(SIGSTOP);                                    // the engine's threads no longer run, its marker stays held
  WriteFile(data / "servers.xml", "<servers></servers>");  // no first-run offer
  TMain::Options options;
  options.commandAnswerTimeout = 200ms;
  TMain& main = Window(options);
  ASSERT_TRUE(main.FormCreate());
  main.QueueEngineCommand(ipc::ecQueryTaskState, 0);
  main.QueueEngineCommand(ipc::ecQueryTaskState, 1);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  auto* sender = main.findChild<TEngineCommandThread*>();
  EXPECT_TRUE(WaitUntil([&] { return sender->SentCommands().size() == 3; }));
  EXPECT_GT(ticks, 0) << "the event loop ran while the commands waited";
  EXPECT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1; }));
  QApplication::processEvents();
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(Answered(main).empty());
  main.FormClose();
  host.Signal(SIGCONT);
  host.WriteLine("unload");
  EXPECT_TRUE(host.ReadLineStartingWith("unloaded"));
}

// Ctrl+C aborts only while the task list has the focus; in the log pane it is the pane's copy.
TEST_F(MainWindowTest, CtrlCAbortsOnlyInTheTaskList) {
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  main.show();
  QApplication::setActiveWindow(&main);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QSignalSpy abort(main.Action("ToolButton17"), &QAction::triggered);
  main.Action("ToolButton17")->setEnabled(true);
  TLogPane* logPane = Child<TLogPane>(main, "RichEdit1");
  QTreeWidget* list = Child<QTreeWidget>(main, "ListView1");
  logPane->setFocus();
  QTest::keyClick(logPane, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(abort.count(), 0);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(abort.count(), 1);
  main.Action("ToolButton17")->setEnabled(false);
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(abort.count(), 1);

  // Ctrl+P toggles the suspend button, as a click does.
  main.Action("ToolButton13")->setEnabled(true);
  QSignalSpy suspend(main.Action("ToolButton13"), &QAction::triggered);
  QTest::keyClick(&main, Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(main.Action("ToolButton13")->isChecked());
  QTest::keyClick(&main, Qt::Key_P, Qt::ControlModifier);
  EXPECT_FALSE(main.Action("ToolButton13")->isChecked());
  EXPECT_EQ(suspend.count(), 2);
  main.FormClose();
}

// The update check and the About link open https addresses only; the update check appends the
// version, which the About box shows too. Help, the Options menu's pages and Ctrl+O.
TEST_F(MainWindowTest, MenusHelpAndUpdateCheck) {
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  main.Action("N25")->trigger();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
  EXPECT_TRUE(opened[0].toString().endsWith(QStringLiteral("sv=" QUIL_VERSION_STRING)));
  EXPECT_EQ(opened[0], UpdateCheckAddress(main.MessageText(39)));
  EXPECT_TRUE(UpdateCheckAddress(QStringLiteral("http://www.example.com/download.php?pID=pro&sv=")).isEmpty());

  TFTPAbout about(&main);
  QHash<int, QString> texts = LoadMessageTable(main.LanguageName());
  about.Fill(texts);
  const QTreeWidget* rows = Child<QTreeWidget>(about, "zevListView1");
  EXPECT_EQ(rows->topLevelItem(2)->text(1), QStringLiteral("Quillbeck Professional"));
  EXPECT_EQ(rows->topLevelItem(3)->text(1), QStringLiteral(QUIL_VERSION_STRING));
  // The licence, in every language's table.
  EXPECT_EQ(rows->topLevelItem(6)->text(0), QStringLiteral("Licence:"));
  EXPECT_EQ(rows->topLevelItem(6)->text(1), QStringLiteral("GNU GPL version 3 or later, without any warranty"));
  for (const char* language : {"English", "French", "Spanish", "Korean", "Deutsch", "Italian"})
    EXPECT_TRUE(LoadMessageTable(QString::fromLatin1(language)).value(62).startsWith(QStringLiteral("GNU GPL")))
        << language;
  QTest::mouseClick(Child<QLabel>(about, "Label2"), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], QUrl(main.MessageText(53)));
  texts[53] = QStringLiteral("file:///etc/passwd");
  about.Fill(texts);
  QTest::mouseClick(Child<QLabel>(about, "Label2"), Qt::LeftButton);
  EXPECT_EQ(opened.size(), 2);

  // Help without its pages: Help Topics says so, F1 stays silent.
  const std::filesystem::path help = (QCoreApplication::applicationDirPath() + QStringLiteral("/help")).toStdString();
  for (const char* page : {"index.html", "general.html"})
    std::filesystem::rename(help / page, help / (std::string(page) + ".away"));
  struct PutBack {
    std::filesystem::path help;
    ~PutBack() {
      for (const char* page : {"index.html", "general.html"})
        std::filesystem::rename(help / (std::string(page) + ".away"), help / page);
    }
  } putBack{help};
  main.Action("N16")->trigger();
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Help file not found or corrupted !."));
  main.show();
  QApplication::setActiveWindow(&main);
  QTest::keyClick(&main, Qt::Key_F1);
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(opened.size(), 2);

  // The Options menu opens the options on its page; the next Ctrl+T on the first page.
  QSignalSpy options(&main, &TMain::OptionsRequested);
  main.Action("FileTypes1")->trigger();
  QApplication::setActiveWindow(&main);
  QTest::keyClick(&main, Qt::Key_T, Qt::ControlModifier);
  ASSERT_EQ(options.count(), 2);
  EXPECT_EQ(options[0][0].toInt(), 3);
  EXPECT_EQ(options[1][0].toInt(), 0);

  // Ctrl+O opens the data folder.
  QApplication::setActiveWindow(&main);
  QTest::keyClick(&main, Qt::Key_O, Qt::ControlModifier);
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[2], QUrl::fromLocalFile(main.DataFolder()));

  // The Logs folder opens while it is one; a link a member of the service's group put in its place
  // (to a program's desktop entry, which the opener would start) is not handed to the opener.
  main.Action("OpenLogFolder1")->trigger();
  ASSERT_EQ(opened.size(), 4);
  EXPECT_EQ(opened[3], QUrl::fromLocalFile(main.DataFolder() + QStringLiteral("LOG/")));
  testsupport::WriteFile(dir.path() / "planted.desktop", "[Desktop Entry]\nType=Application\nExec=id\n");
  std::filesystem::rename(Data("LOG"), Data("LOG.away"));
  std::filesystem::create_symlink(dir.path() / "planted.desktop", Data("LOG"));
  main.Action("OpenLogFolder1")->trigger();
  EXPECT_EQ(opened.size(), 4);
  main.FormClose();
}

}  // namespace
}  // namespace desktop::testing
