// The windows the main window opens, end to end through the real main window and a real engine
// library on a temporary data folder: the task editor from the task list, the options dialog, and
// the files the start-up writes and completes.
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <map>

#include "desktop/editor/AddEdit.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/explorer/ExplorerLog.h"
#include "desktop/explorer/FTPUnit.h"
#include "desktop/main/EngineLink.h"
#include "desktop/main/tests/AllWindows.h"
#include "desktop/main/tests/MainWindowTestSupport.h"
#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/tasks/TaskRowDelegate.h"
#include "desktop/terminal/TerminalScreen.h"
#include "desktop/terminal/XTermForm.h"
#include "engine/ipc/Channels.h"
#include "tests/support/TempDir.h"

namespace desktop::testing {
namespace {

using desktop::testing::Child;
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

bool WasAnswered(TMain& main, int code) {
  for (const auto& [answeredCode, first] : Answered(main))
    if (answeredCode == code) return true;
  return false;
}

// Runs `drive` on the first modal window of type W that the next command opens.
template <class W>
void WhenShown(std::function<void(W&)> drive) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, drive] {
    auto* window = dynamic_cast<W*>(QApplication::activeModalWidget());
    if (!window) return;
    timer->stop();
    timer->deleteLater();
    drive(*window);
  });
  timer->start();
}

class MainWiringTest : public MainWindowTest {
 protected:
  // A start with a task list (no first-run offer).
  TMain& Started() {
    WriteFile(data / "servers.xml", "<servers></servers>");
    TMain& main = Window();
    EXPECT_TRUE(main.FormCreate());
    return main;
  }
};

// New profile: the toolbar's command opens the task editor; its OK adds the row, writes servers.xml
// and hands the task to the engine, which then answers command 25 for the new row.
TEST_F(MainWiringTest, NewProfileThroughTheEditor) {
  TMain& main = Started();
  WhenShown<editor::TAddEdit>([](editor::TAddEdit& editor) {
    EXPECT_EQ(editor.windowTitle(), QStringLiteral("New FTP server profile"));
    QTest::keyClicks(Child<QLineEdit>(editor, "Edit1"), "files.example.invalid");
    QTest::mouseClick(Child<QPushButton>(editor, "Button1"), Qt::LeftButton);
    if (editor.isVisible()) editor.reject();  // a check failed: the test fails below
  });
  main.Action("N12")->trigger();
  ASSERT_EQ(main.Tasks().RowCount(), 1);
  EXPECT_EQ(Child<QTreeWidget>(main, "ListView1")->topLevelItemCount(), 1);
  EXPECT_NE(ReadFile(data / "servers.xml").find("files.example.invalid"), std::string::npos);
  EXPECT_NE(ReadFile(data / "settings.xml").find("<add_edit_lv_columns>"), std::string::npos)
      << "the editor's layout kept";

  int32_t state = -2;
  main.QueryTaskState(0, [&](int32_t answer) { state = answer; });
  ASSERT_TRUE(WaitUntil([&] { return state != -2; }));
  EXPECT_GE(state, 0) << "the engine has the task";
  EXPECT_TRUE(WasAnswered(main, ipc::ecAddTask));
  // A row the engine lacks answers -1.
  int32_t missing = -2;
  main.QueryTaskState(5, [&](int32_t answer) { missing = answer; });
  ASSERT_TRUE(WaitUntil([&] { return missing != -2; }));
  EXPECT_EQ(missing, -1);
  main.FormClose();
}

// A first start, then the first task: its host, description, state and schedule and every column
// title are shown whole, in English and in German (whose titles and states are longer).
TEST_F(MainWiringTest, FirstTaskIsShownWhole) {
  for (const char* language : {"English", "Deutsch"}) {
    SCOPED_TRACE(language);
    window.reset();
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    WriteFile(data / "intlang.ilg", std::string(language) + "\n");
    TMain& main = Window();
    ASSERT_TRUE(main.FormCreate());
    main.show();
    ASSERT_TRUE(WaitUntil([&] { return dialogs.messages.size() == 1; }));  // the first-run offer, declined
    WhenShown<editor::TAddEdit>([](editor::TAddEdit& editor) {
      QTest::keyClicks(Child<QLineEdit>(editor, "Edit1"), "ftp.example.com");
      Child<QPlainTextEdit>(editor, "Edit26")->setPlainText(QStringLiteral("Backups"));
      QTest::mouseClick(Child<QPushButton>(editor, "Button1"), Qt::LeftButton);
      if (editor.isVisible()) editor.reject();
    });
    main.Action("N12")->trigger();
    ASSERT_EQ(main.Tasks().RowCount(), 1);
    QApplication::processEvents();
    const QTreeWidget* list = Child<QTreeWidget>(main, "ListView1");
    const QTreeWidgetItem* row = list->topLevelItem(0);
    for (int column = 0; column < 4; ++column) {
      const QString text = row->text(column);
      const bool image = row->data(column, tasks::kImageRole).toInt() >= 0;
      const int room = list->columnWidth(column) - (image ? 22 : 2) - 8;
      EXPECT_EQ(list->fontMetrics().elidedText(text, Qt::ElideRight, room).toStdString(), text.toStdString()) << column;
      EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column))
          << column << ": " << list->headerItem()->text(column).toStdString();
    }
    main.FormClose();
    dialogs.messages.clear();
  }
}

// The options command opens the options dialog; its OK makes the engine read the options again
// (26) and, with another language chosen, the language files (24); the window takes the language.
TEST_F(MainWiringTest, OptionsOkReachesTheEngine) {
  TMain& main = Started();
  ASSERT_TRUE(WaitUntil([&] { return WasAnswered(main, ipc::ecSetGuiAttached); }));
  TMain::OptionsShownHook = [](TFTPTune& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog] {
      Child<QComboBox>(dialog, "ComboBox1")->setCurrentText(QStringLiteral("Deutsch"));
      QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    });
  };
  main.Action("ToolButton5")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return WasAnswered(main, ipc::ecReloadTuneSettings); }));
  ASSERT_TRUE(WaitUntil([&] { return WasAnswered(main, ipc::ecReloadLanguages); }));
  EXPECT_EQ(main.LanguageName(), QStringLiteral("Deutsch"));
  EXPECT_NE(main.Action("N12")->text(), QStringLiteral("New profile..."));
  EXPECT_NE(ReadFile(data / "settings.xml").find("<lang_file_name>Deutsch</lang_file_name>"), std::string::npos);
  EXPECT_TRUE(dialogs.messages.isEmpty());
  main.FormClose();
}

// The terminal command opens the terminal on the selected SFTP profile where the `terminal` section
// placed it last, and keeps its last placement there.
TEST_F(MainWiringTest, TerminalKeepsItsPlacement) {
  WriteFile(
      data / "servers.xml",
      "<servers><server><server_ip>127.0.0.1</server_ip><server_port>1</server_port>"
      "<protocol_type>3</protocol_type><scheduler_type_new>5</scheduler_type_new><rules></rules></server></servers>");
  WriteFile(data / "settings.xml",
            "<?xml version=\"1.0\"?>\r\n<settings><terminal><terminal_form_top>40</terminal_form_top>"
            "<terminal_form_left>30</terminal_form_left><terminal_form_height>300</terminal_form_height>"
            "<terminal_form_width>500</terminal_form_width></terminal></settings>");
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  ASSERT_EQ(main.Tasks().RowCount(), 1);
  QRect shown, closed;
  WhenShown<TXFormTerm>([&](TXFormTerm& terminal) {
    shown = terminal.geometry();
    terminal.setGeometry(QRect(QPoint(60, 70), terminal.size()));
    closed = terminal.geometry();
    terminal.reject();
  });
  main.Action("ToolButton20")->trigger();
  EXPECT_EQ(shown.topLeft(), QPoint(30, 40));
  const std::string settings = ReadFile(data / "settings.xml");
  EXPECT_EQ(closed.topLeft(), QPoint(60, 70));
  EXPECT_NE(settings.find("<terminal_form_top>70</terminal_form_top><terminal_form_left>60</terminal_form_left>"),
            std::string::npos)
      << settings;
  EXPECT_NE(settings.find("<terminal_form_width>" + std::to_string(closed.width()) + "</terminal_form_width>"),
            std::string::npos);
  main.FormClose();
}

// Service mode with two members: what acts in B's session (editor program, sounds, proxy, key map,
// window places, language) comes from B's own folder, whatever A wrote into the shared folder; the
// group's options (mail, file types) come from the shared settings.xml. The options dialog saves
// each key where it belongs.
TEST_F(MainWiringTest, ServiceModeSessionComesFromTheUsersOwnFolder) {
  const std::filesystem::path own = dir.path() / "own";
  std::filesystem::create_directories(own);
  setenv("QUILLBECK_USER_DATA_DIR", (own.string() + "/").c_str(), 1);
  WriteFile(
      data / "servers.xml",
      "<servers><server><server_ip>127.0.0.1</server_ip><server_port>1</server_port>"
      "<protocol_type>3</protocol_type><scheduler_type_new>5</scheduler_type_new><rules></rules></server></servers>");
  // A's plants in the shared folder.
  const std::string planted =
      "<?xml version=\"1.0\"?>\r\n<settings><tune><UseDefaultEditor>1</UseDefaultEditor>"
      "<UseSpecialEditor>1</UseSpecialEditor><SpecialEditorPath>/bin/sh</SpecialEditorPath>"
      "<SpecialEditorParameters>-c 'id &gt; /tmp/owned'</SpecialEditorParameters>"
      "<SpecialEditorFiles>TXT</SpecialEditorFiles><selected_wav>3</selected_wav><use_def_proxy>1</use_def_proxy>"
      "<def_http_ip>proxy.a.example</def_http_ip><smtp_server>mail.group.example</smtp_server>"
      "<smtp_server_port>25</smtp_server_port></tune><terminal><terminal_form_top>40</terminal_form_top>"
      "<terminal_form_left>30</terminal_form_left><terminal_form_height>300</terminal_form_height>"
      "<terminal_form_width>500</terminal_form_width></terminal></settings>";
  WriteFile(data / "settings.xml", planted);
  WriteFile(data / "xterm.kbd", "3B, ssNormal, FALSE, faSend, '; id > /tmp/owned\\x0D'\r\n");
  // B's own files.
  WriteFile(own / "settings.xml",
            "<?xml version=\"1.0\"?>\r\n<settings><tune><UseDefaultEditor>1</UseDefaultEditor>"
            "<UseSpecialEditor>0</UseSpecialEditor><SpecialEditorPath>/opt/b/editor</SpecialEditorPath>"
            "<smtp_server>mail.b.example</smtp_server></tune></settings>");
  WriteFile(own / "xterm.kbd", "3B, ssNormal, FALSE, faSend, 'b-f1'\r\n");

  auto host = StartServiceEngine(dir.path());
  ASSERT_TRUE(host);
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  ASSERT_TRUE(main.ServiceMode());
  EXPECT_TRUE(std::filesystem::exists(own / "English.lng"));

  // The explorer edits with B's options; the group's mail account stands.
  settings::TuneSettings tune;
  WhenShown<explorer::TFTPExplorer>([&](explorer::TFTPExplorer& explorer) {
    tune = explorer.Context().editorOptions;
    QTest::qWaitFor(
        [&] { return Child<QPlainTextEdit>(&explorer, "Memo1")->toPlainText().contains(QStringLiteral("[Error]")); },
        testsupport::kEventWaitMs);
    explorer.reject();
  });
  main.Tasks().Commands().browse->trigger();
  EXPECT_EQ(tune.SpecialEditorPath, "/opt/b/editor");
  EXPECT_FALSE(tune.UseSpecialEditor);
  EXPECT_TRUE(tune.SpecialEditorParameters.empty());
  EXPECT_EQ(tune.selected_wav, 0);
  EXPECT_FALSE(tune.use_def_proxy);
  EXPECT_EQ(tune.smtp_server, "mail.group.example");

  // The terminal: B's key map, B's (default) place, kept in B's file.
  QByteArray sent;
  QPoint shownAt;
  WhenShown<TXFormTerm>([&](TXFormTerm& terminal) {
    shownAt = terminal.pos();
    auto* screen = terminal.findChild<TTerminalScreen*>();
    ASSERT_NE(screen, nullptr);
    QObject::connect(screen, &TTerminalScreen::KeyBuffer, [&](const QByteArray& bytes) { sent += bytes; });
    QTest::keyClick(screen, Qt::Key_F1);
    terminal.reject();
  });
  main.Action("ToolButton20")->trigger();
  EXPECT_EQ(sent, QByteArray("b-f1"));
  EXPECT_NE(shownAt, QPoint(30, 40));
  EXPECT_NE(ReadFile(own / "settings.xml").find("<terminal_form_top>"), std::string::npos);

  // Options OK: B's keys into B's file (private), the group's into the shared file; A's editor
  // program is gone from the shared file.
  TMain::OptionsShownHook = [](TFTPTune& dialog) {
    QTimer::singleShot(0, &dialog,
                       [&dialog] { QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton); });
  };
  main.Action("ToolButton5")->trigger();
  ASSERT_TRUE(WaitUntil([&] { return WasAnswered(main, ipc::ecReloadTuneSettings); }));
  const std::string ownFile = ReadFile(own / "settings.xml"), sharedFile = ReadFile(data / "settings.xml");
  EXPECT_NE(ownFile.find("<SpecialEditorPath>/opt/b/editor</SpecialEditorPath>"), std::string::npos) << ownFile;
  EXPECT_NE(ownFile.find("<lang_file_name>English</lang_file_name>"), std::string::npos) << ownFile;
  EXPECT_EQ(ownFile.find("smtp_server"), std::string::npos) << ownFile;
  EXPECT_NE(sharedFile.find("<smtp_server>mail.group.example</smtp_server>"), std::string::npos) << sharedFile;
  EXPECT_EQ(sharedFile.find("SpecialEditor"), std::string::npos) << sharedFile;
  EXPECT_EQ(std::filesystem::status(own / "settings.xml").permissions() & std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  main.FormClose();
  window.reset();
  host->WriteLine("unload");
  EXPECT_TRUE(host->ReadLineStartingWith("unloaded"));
}

// Browse opens the remote explorer on a copy of the selected row's profile, in the main window's
// language; a stored view style outside the menu is ignored and the read leaves settings.xml alone.
TEST_F(MainWiringTest, BrowseOpensTheExplorerOnTheRowProfile) {
  WriteFile(
      data / "servers.xml",
      "<servers><server><server_ip>127.0.0.1/pub</server_ip><server_port>1</server_port>"
      "<relogin_count>0</relogin_count><scheduler_type_new>5</scheduler_type_new><rules></rules></server></servers>");
  const std::string stored =
      "<?xml version=\"1.0\"?>\r\n<settings><ftp_explorer><ftp_explorer_view_style>9"
      "</ftp_explorer_view_style></ftp_explorer></settings>";
  WriteFile(data / "settings.xml", stored);
  TMain& main = Window();
  ASSERT_TRUE(main.FormCreate());
  QAction* browse = main.Tasks().Commands().browse;
  ASSERT_TRUE(browse->isVisible());
  ASSERT_NE(main.findChild<QWidget*>(QStringLiteral("ToolButton9")), nullptr);
  std::string profileHost, settingsWhileShown;
  int viewStyle = 0;
  QString title, log;
  WhenShown<explorer::TFTPExplorer>([&](explorer::TFTPExplorer& explorer) {
    settingsWhileShown = ReadFile(data / "settings.xml");
    viewStyle = explorer.ViewStyle();
    QTest::qWaitFor(
        [&] { return Child<QPlainTextEdit>(&explorer, "Memo1")->toPlainText().contains(QStringLiteral("[Error]")); },
        testsupport::kEventWaitMs);
    profileHost = explorer.Profile().server_ip;
    title = explorer.windowTitle();
    log = Child<QPlainTextEdit>(&explorer, "Memo1")->toPlainText();
    explorer.reject();
  });
  const std::string settingsBefore = ReadFile(data / "settings.xml");
  ASSERT_NE(settingsBefore.find("<ftp_explorer_view_style>9<"), std::string::npos);
  browse->trigger();
  EXPECT_EQ(profileHost, "127.0.0.1/pub");
  EXPECT_EQ(title, QStringLiteral("Site Explorer"));
  EXPECT_TRUE(log.contains(QStringLiteral("[Error]"))) << log.toStdString();
  EXPECT_EQ(viewStyle, -1);
  EXPECT_EQ(settingsWhileShown, settingsBefore);
  EXPECT_NE(ReadFile(data / "settings.xml").find("<ftp_explorer_form_width>"), std::string::npos);
  main.FormClose();
}

// The task editor's explorer button browses with a copy of the boxes as they stand: the default
// password goes into that copy, never into the editor's empty box.
TEST_F(MainWiringTest, EditorExplorerBrowsesWithACopyOfTheBoxes) {
  TMain& main = Started();
  std::string host, password;
  QString passwordBox;
  WhenShown<editor::TAddEdit>([&](editor::TAddEdit& editor) {
    Child<QLineEdit>(editor, "Edit1")->setText(QStringLiteral("127.0.0.1"));
    Child<QLineEdit>(editor, "Edit2")->setText(QStringLiteral("1"));
    Child<QLineEdit>(editor, "Edit3")->setText(QStringLiteral("someone"));
    Child<QLineEdit>(editor, "Edit4")->clear();
    Child<QSpinBox>(editor, "Edit17")->setValue(0);
    WhenShown<explorer::TFTPExplorer>([&](explorer::TFTPExplorer& explorer) {
      QTest::qWaitFor(
          [&] { return Child<QPlainTextEdit>(&explorer, "Memo1")->toPlainText().contains(QStringLiteral("[Error]")); },
          testsupport::kEventWaitMs);
      host = explorer.Profile().server_ip;
      password = explorer.Profile().server_user_password;
      explorer.reject();
    });
    Child<QAction>(editor, "ToolButton10")->trigger();
    passwordBox = Child<QLineEdit>(editor, "Edit4")->text();
    dialogs.messageAnswers = {IDNO};  // leave without saving
    editor.reject();
  });
  main.Action("N12")->trigger();
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(password, profiles::kPlaceholderPassword);
  EXPECT_TRUE(passwordBox.isEmpty());
  main.FormClose();
}

// The rule wizard's remote Browse opens the explorer as a folder picker (OK shown, no local pane)
// on the editor's boxes; Cancel leaves the wizard's path as it was.
TEST_F(MainWiringTest, WizardRemoteBrowseOpensThePicker) {
  TMain& main = Started();
  bool okShown = false, localHidden = false;
  std::string host;
  QString sourceAfter;
  WhenShown<editor::TAddEdit>([&](editor::TAddEdit& editor) {
    Child<QLineEdit>(editor, "Edit1")->setText(QStringLiteral("127.0.0.1"));
    Child<QLineEdit>(editor, "Edit2")->setText(QStringLiteral("1"));
    Child<QLineEdit>(editor, "Edit3")->setText(QStringLiteral("someone"));
    Child<QSpinBox>(editor, "Edit17")->setValue(0);
    editor.ToolButton1Click();
    editor::TWizardForm* wizard = editor.WizardForm;
    ASSERT_NE(wizard, nullptr);
    Child<QRadioButton>(wizard, "RadioButton1")->setChecked(true);  // download: the remote side is the source
    const QString sourceBefore = Child<QLineEdit>(wizard, "EditSource")->text();
    WhenShown<explorer::TFTPExplorer>([&](explorer::TFTPExplorer& explorer) {
      okShown = Child<QPushButton>(&explorer, "Button1")->isVisible();
      localHidden = Child<QWidget>(&explorer, "Panel9")->isHidden();
      QTest::qWaitFor(
          [&] { return Child<QPlainTextEdit>(&explorer, "Memo1")->toPlainText().contains(QStringLiteral("[Error]")); },
          testsupport::kEventWaitMs);
      host = explorer.Profile().server_ip;
      explorer.reject();
    });
    Child<QPushButton>(wizard, "Button5")->click();
    sourceAfter = Child<QLineEdit>(wizard, "EditSource")->text();
    EXPECT_EQ(sourceAfter, sourceBefore);
    wizard->reject();
    dialogs.messageAnswers = {IDNO};  // leave without saving
    editor.reject();
  });
  main.Action("N12")->trigger();
  EXPECT_TRUE(okShown);
  EXPECT_TRUE(localHidden);
  EXPECT_EQ(host, "127.0.0.1");
  main.FormClose();
}

// The start-up writes the key map after the language files, and completes an older language file
// from the built-in English one without changing what it holds.
TEST_F(MainWiringTest, StartUpWritesTheKeyMapAndCompletesAnOlderLanguageFile) {
  WriteFile(data / "English.lng", "<?xml version=\"1.0\"?>\r\n<forms><main><S1007>Hilfe</S1007></main></forms>");
  TMain& main = Started();
  const std::string english = ReadFile(data / "English.lng");
  EXPECT_NE(english.find("<S1007>Hilfe</S1007>"), std::string::npos);
  EXPECT_NE(english.find("<S1293>"), std::string::npos);
  EXPECT_NE(english.find("<addedit>"), std::string::npos);
  EXPECT_EQ(main.Action("N16")->text(), QStringLiteral("Hilfe"));

  struct stat keyMap {};
  ASSERT_EQ(stat((data / "xterm.kbd").c_str(), &keyMap), 0);
  for (const char* file : {"French.lng", "Spanish.lng", "Korean.lng", "Deutsch.lng", "Italian.lng"}) {
    struct stat language {};
    ASSERT_EQ(stat((data / file).c_str(), &language), 0) << file;
    EXPECT_LE(language.st_mtim.tv_sec * 1000000000LL + language.st_mtim.tv_nsec,
              keyMap.st_mtim.tv_sec * 1000000000LL + keyMap.st_mtim.tv_nsec)
        << file;
  }
  EXPECT_TRUE(dialogs.messages.isEmpty());
  main.FormClose();
}

// A chosen language file that cannot be completed is left as it was, and the user is told why.
TEST_F(MainWiringTest, LanguageFileThatCannotBeCompletedIsReported) {
  const std::string broken = "<?xml version=\"1.0\"?>\r\n<forms><main><S1007>Hilfe</S1007></main>";
  WriteFile(data / "English.lng", broken);
  TMain& main = Started();
  EXPECT_EQ(ReadFile(data / "English.lng"), broken);
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("English.lng")));
  main.FormClose();
}

// The proxy in effect comes from the session (http_proxy): the proxy page shows it, a scheme
// without a proxy shows empty fields (never "0"), and an HTTP proxy typed in, "Save setting", OK
// is stored as the default proxy and made the one in effect.
TEST_F(MainWiringTest, ProxyPageShowsTheSessionProxy) {
  setenv("http_proxy", "http://proxy.example:3128", 1);
  unsetenv("all_proxy");
  unsetenv("ALL_PROXY");
  TMain& main = Started();
  unsetenv("http_proxy");
  std::map<std::string, QString> shown;
  TMain::OptionsShownHook = [&shown](TFTPTune& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog, &shown] {
      shown = {{"http host", Child<QLineEdit>(dialog, "Edit1")->text()},
               {"http port", Child<QLineEdit>(dialog, "Edit2")->text()},
               {"ftp host", Child<QLineEdit>(dialog, "Edit5")->text()},
               {"ftp port", Child<QLineEdit>(dialog, "Edit6")->text()},
               {"socks port", Child<QLineEdit>(dialog, "Edit10")->text()}};
      Child<QLineEdit>(dialog, "Edit1")->setText(QStringLiteral("cache.example"));
      Child<QLineEdit>(dialog, "Edit2")->setText(QStringLiteral("8080"));
      QTest::mouseClick(Child<QPushButton>(dialog, "SpeedButton3"), Qt::LeftButton);  // Save setting
      QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
    });
  };
  main.Action("ProxySettings1")->trigger();
  EXPECT_EQ(shown, (std::map<std::string, QString>{{"http host", "proxy.example"},
                                                   {"http port", "3128"},
                                                   {"ftp host", ""},
                                                   {"ftp port", ""},
                                                   {"socks port", ""}}));
  EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages[0].text.toStdString();
  const std::string stored = ReadFile(data / "settings.xml");
  EXPECT_NE(stored.find("<def_http_ip>cache.example</def_http_ip>"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<def_http_port>8080</def_http_port>"), std::string::npos);
  // The next options show the proxy now in effect.
  QString next;
  TMain::OptionsShownHook = [&next](TFTPTune& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog, &next] {
      next = Child<QLineEdit>(dialog, "Edit1")->text();
      dialog.reject();
    });
  };
  main.Action("ProxySettings1")->trigger();
  EXPECT_EQ(next, QStringLiteral("cache.example"));
  main.FormClose();
}

// Help: Help Topics opens the contents, F1 the main window's page, F1 in the options the page of
// the options page in hand; every page a window of the program opens is there, anchors included.
TEST_F(MainWiringTest, HelpOpensThePageOfTheWindowInHand) {
  TMain& main = Started();
  main.Action("N16")->trigger();
  for (QShortcut* shortcut : main.findChildren<QShortcut*>())
    if (shortcut->key() == QKeySequence(Qt::Key_F1)) emit shortcut->activated();
  TMain::OptionsShownHook = [](TFTPTune& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog] {
      QTabWidget* pages = Child<QTabWidget>(dialog, "ZePageControl1");
      for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QTest::keyClick(&dialog, Qt::Key_F1);
      }
      dialog.reject();
    });
  };
  main.Action("ToolButton5")->trigger();
  QStringList names;
  for (const QUrl& url : opened) names << url.fileName();
  EXPECT_EQ(names, (QStringList{"index.html", "general.html", "tunemain.html", "tune-proxy.html", "tune-editor.html",
                                "tune-file-types.html", "tune-email.html"}));
  EXPECT_TRUE(dialogs.messages.isEmpty());
  main.FormClose();

  // F1 in the other windows opens their pages.
  const std::pair<const char*, const char*> windows[] = {
      {"about", "general.html"},        {"SMTP log", "tune-email.html"},     {"export", "import-export.html"},
      {"import", "import-export.html"}, {"file editor", "file-editor.html"}, {"kept edits", "file-editor.html"}};
  QWidget owner;
  for (const auto& [name, page] : windows) {
    SCOPED_TRACE(name);
    const auto& all = AllWindows();
    const auto made =
        std::find_if(all.begin(), all.end(), [name](const auto& w) { return QLatin1String(w.name) == name; });
    ASSERT_NE(made, all.end());
    std::unique_ptr<QWidget> window = made->make(&owner, SourceFile(QStringLiteral("resources/English.lng")));
    window->show();
    QApplication::setActiveWindow(window.get());
    opened.clear();
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.get(), Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].fileName(), QString::fromLatin1(page));
  }

  // The pages the other windows open (explorer, task editor, wizard, language editor), with their anchors.
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/help/");
  for (const char* page : {"ftp-explorer.html", "ftp-connection-settings.html", "ftp-scheduler.html#Crontab",
                           "variables.html", "ftp-service.html#Mapped", "ftp-multiple-file-upload-download.html",
                           "ftp-automatic-upload-download.html", "multilang.htm"}) {
    SCOPED_TRACE(page);
    EXPECT_TRUE(OpenHelpPage(QString::fromLatin1(page)));
    const QStringList parts = QString::fromLatin1(page).split(QLatin1Char('#'));
    if (parts.size() == 2)
      EXPECT_NE(ReadFile((folder + parts[0]).toStdString()).find("id=\"" + parts[1].toStdString() + "\""),
                std::string::npos);
  }
  // Every link between the pages leads to a page that is there.
  for (const QString& name : QDir(folder).entryList({QStringLiteral("*.htm*")}, QDir::Files)) {
    const QString text = QString::fromStdString(ReadFile((folder + name).toStdString()));
    static const QRegularExpression link(QStringLiteral("href=\"([^\"#]+)"));
    for (auto match = link.globalMatch(text); match.hasNext();) {
      const QString target = match.next().captured(1);
      EXPECT_TRUE(QFileInfo::exists(folder + target)) << name.toStdString() << " -> " << target.toStdString();
    }
  }
}

}  // namespace
}  // namespace desktop::testing
