// The options dialog driven as a user would: filled from a settings file, edited, closed with OK or
// Cancel; the file on disk and the commands the main window sends are checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "desktop/settings/Options.h"
#include "desktop/settings/OptionsHelpers.h"
#include "desktop/settings/TFTPTune.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "engine/settings/SettingsFile.h"
#include "platform/Autostart.h"
#include "resources/BuiltinFiles.h"
#include "tests/support/TempDir.h"

namespace desktop {
namespace {

using settings::FileTypeItem;
using settings::SettingsDocument;
using testing::Child;

constexpr int kReloadLanguages = 24;
constexpr int kReloadTune = 26;

// The main window as the options see it: it records what it is asked to do.
class RecordingHost : public OptionsHost {
 public:
  explicit RecordingHost(const testsupport::TempDir& dir) : data(QString::fromStdString(dir.path().string()) + "/") {}

  QWidget* OptionsOwner() override { return &window; }
  QString DataFolder() const override { return data; }
  QString UserFolder() const override { return user.isEmpty() ? data : user; }
  QString TempFolder() const override { return data; }
  bool ServiceMode() const override { return false; }
  settings::TuneSettings& TuneOptions() override { return options; }
  platform::zeProxySettings& ActiveProxy() override { return proxy; }
  QString LanguageName() const override { return language; }
  void SetLanguageName(const QString& name) override { language = name; }
  void SendReloadTuneSettings() override { commands.push_back(kReloadTune); }
  void SendReloadLanguages() override { commands.push_back(kReloadLanguages); }
  void ApplyOptions(const settings::TuneSettings&) override { ++applied; }
  void LanguageChanged() override { ++languageChanges; }
  // The test's steps run once the dialog is shown, inside its modal loop.
  void OptionsShown(TFTPTune& dialog) override {
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      steps(dialog);
      if (dialog.isVisible()) dialog.reject();  // a step that failed leaves no dialog behind
    });
  }

  QWidget window;
  QString data;
  QString user;  // a member's own folder in service mode; empty: the data folder
  settings::TuneSettings options;
  platform::zeProxySettings proxy;
  QString language = "English";
  std::vector<int> commands;
  int applied = 0;
  int languageChanges = 0;
  std::function<void(TFTPTune&)> steps;
};

class OptionsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"English.lng", "Deutsch.lng"}) quil_builtin::WriteToFolder(name, dir.path());
    setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    settings::TuneSettings stored;
    stored.tray_icon = true;
    stored.noclose = true;
    stored.show_hint = true;
    stored.log_date_time = true;
    stored.smtp_server = "mail.example.net";
    stored.smtp_server_port = 587;
    stored.smtp_user = "robot";
    stored.smtp_password = "p&ss  <word>";
    stored.smtp_account = "robot@example.net";
    stored.smtp_ssl = true;
    stored.smtp_ssl_type = 1;
    stored.pop_server = "pop.example.net";
    stored.smtp_pop_port = 995;
    stored.UseDefaultEditor = false;
    stored.SpecialEditorPath = "/opt/my editor/edit";
    stored.use_def_proxy = true;
    stored.default_proxy = {"ftp.proxy", 2121, "", 0, "web.proxy", 3128, "", 0, "socks.proxy", -1, false};
    std::string builtin(quil_builtin::Find(quil_builtin::kDefaultSettings));
    testsupport::WriteFile(dir / "settings.xml", builtin);
    ASSERT_EQ(settings::WriteSettingsSection(
                  Path(),
                  settings::BuildTuneSection(stored, {90, 210}, {{"css", 116, {"Style sheet"}}, {"txt", 83, {"Text"}}}),
                  false),
              settings::WriteStatus::kWritten);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  std::string Path() const { return (dir / "settings.xml").string(); }
  settings::TuneSettings Stored(settings::TuneFileTypes* list = nullptr) const {
    settings::TuneSettings tune;
    EXPECT_TRUE(settings::ReadTuneSection(SettingsDocument::Load(Path()), tune, list));
    return tune;
  }

  testsupport::TempDir dir;
  testing::ScriptedDialogs dialogs;
};

// Every page shows the stored values; Cancel stores the same options again and sends 26 only.
TEST_F(OptionsDialogTest, PagesShowTheStoredOptions) {
  RecordingHost host(dir);
  bool checked = false;
  host.steps = [&](TFTPTune& d) {
    EXPECT_EQ(Child<QTabWidget>(d, "ZePageControl1")->currentIndex(), TFTPTune::kMail);
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBox1")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBox2")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "CheckBox3")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBox4")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBox11")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBox17")->isChecked());
    EXPECT_EQ(Child<QComboBox>(d, "ComboBox1")->currentText(), "English");
    EXPECT_EQ(Child<QComboBox>(d, "ComboBox1")->count(), 2);
    EXPECT_EQ(Child<QComboBox>(d, "ComboBox2")->currentIndex(), 0);
    EXPECT_EQ(Child<QLineEdit>(d, "Edit1")->text(), "web.proxy");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit2")->text(), "3128");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit5")->text(), "ftp.proxy");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit10")->text(), "");  // no port
    EXPECT_TRUE(Child<QRadioButton>(d, "RadioButton2")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(d, "CheckBox19")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(d, "Edit12")->text(), "/opt/my editor/edit");
    const QTreeWidget* types = Child<QTreeWidget>(d, "ListView1");
    ASSERT_EQ(types->topLevelItemCount(), 2);
    EXPECT_EQ(types->topLevelItem(0)->text(0), "css");
    EXPECT_EQ(types->topLevelItem(0)->text(1), "Style sheet");
    EXPECT_EQ(types->columnWidth(0), std::max(90, types->header()->sectionSizeHint(0)));  // never cut
    EXPECT_EQ(Child<QLineEdit>(d, "Edit3")->text(), "mail.example.net");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit16")->text(), "587");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit7")->text(), "p&ss  <word>");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit7")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBox15")->isChecked());
    EXPECT_EQ(Child<QComboBox>(d, "ComboBox3")->currentText(), "Explicit");
    EXPECT_FALSE(Child<QCheckBox>(d, "CheckBox16")->isChecked());
    EXPECT_FALSE(Child<QLineEdit>(d, "Edit15")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(d, "Edit11")->text(), "995");
    EXPECT_EQ(d.windowTitle(), "Options");
    Child<QLineEdit>(d, "Edit3")->setText("changed.example.net");
    checked = true;
    QTest::mouseClick(Child<QPushButton>(d, "Button2"), Qt::LeftButton);
  };
  const settings::TuneSettings before = Stored();
  EXPECT_FALSE(OpenOptions(host, TFTPTune::kMail));
  EXPECT_TRUE(checked);
  EXPECT_EQ(host.commands, (std::vector<int>{kReloadTune}));
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(host.options, before);
  EXPECT_EQ(SettingsDocument::Load(Path()).Find("intlang").Text("lang_file_name"), "English");
}

// OK stores every option, the language and the autostart entry, and sends 26 then 24.
TEST_F(OptionsDialogTest, OkStoresTheOptionsAndTellsTheEngine) {
  RecordingHost host(dir);
  host.steps = [&](TFTPTune& d) {
    Child<QCheckBox>(d, "CheckBox1")->setChecked(false);
    Child<QCheckBox>(d, "CheckBox2")->setChecked(false);
    Child<QCheckBox>(d, "CheckBox4")->setChecked(false);
    Child<QCheckBox>(d, "CheckBox3")->setChecked(true);
    Child<QComboBox>(d, "ComboBox1")->setCurrentText("Deutsch");
    Child<QLineEdit>(d, "Edit3")->setText("smtp.example.org:2525");
    Child<QLineEdit>(d, "Edit16")->setText("465");
    Child<QLineEdit>(d, "Edit7")->setText("  new  secret ");
    Child<QCheckBox>(d, "CheckBox16")->setChecked(true);
    EXPECT_TRUE(Child<QLineEdit>(d, "Edit15")->isEnabled());
    Child<QLineEdit>(d, "Edit11")->setText("110");
    Child<QRadioButton>(d, "RadioButton1")->setChecked(true);
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBox19")->isEnabled());
    Child<QTabWidget>(d, "ZePageControl1")->setCurrentIndex(TFTPTune::kProxy);
    QTest::keyClicks(Child<QLineEdit>(d, "Edit1"), "x");
    QTest::mouseClick(Child<QPushButton>(d, "SpeedButton3"), Qt::LeftButton);
    EXPECT_FALSE(Child<QPushButton>(d, "SpeedButton3")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
  };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  EXPECT_EQ(host.commands, (std::vector<int>{kReloadTune, kReloadLanguages}));
  EXPECT_EQ(host.language, "Deutsch");
  EXPECT_EQ(host.languageChanges, 1);
  EXPECT_GE(host.applied, 1);

  settings::TuneFileTypes list;
  const settings::TuneSettings stored = Stored(&list);
  EXPECT_EQ(stored, host.options);
  EXPECT_FALSE(stored.tray_icon);
  EXPECT_TRUE(stored.task_bar);  // both cleared: the task bar comes back
  EXPECT_TRUE(stored.autostart);
  EXPECT_EQ(stored.smtp_server, "smtp.example.org:2525");
  EXPECT_EQ(stored.smtp_server_port, 465);
  EXPECT_EQ(stored.smtp_password, "  new  secret ");
  EXPECT_TRUE(stored.smtp_pop_beforesmtp);
  EXPECT_TRUE(stored.UseDefaultEditor);
  EXPECT_EQ(stored.default_proxy.http_ip, "web.proxyx");
  EXPECT_EQ(stored.default_proxy.http_port, 3128);
  EXPECT_EQ(stored.default_proxy.socks_port, -1);
  EXPECT_EQ(stored.default_proxy.https_ip, "");
  EXPECT_EQ(list.items.size(), 2u);
  EXPECT_EQ(SettingsDocument::Load(Path()).Find("intlang").Text("lang_file_name"), "Deutsch");
  EXPECT_TRUE(platform::IsAutostartEnabled());
}

// Cancel drops every change but the file-type list's, which the engine is told to read.
TEST_F(OptionsDialogTest, CancelKeepsOnlyTheFileTypeEdits) {
  RecordingHost host(dir);
  dialogs.messageAnswers = {IDYES};
  host.steps = [&](TFTPTune& d) {
    Child<QLineEdit>(d, "Edit4")->setText("someone else");
    Child<QTabWidget>(d, "ZePageControl1")->setCurrentIndex(TFTPTune::kFileTypes);
    QTreeWidget* types = Child<QTreeWidget>(d, "ListView1");
    types->setCurrentItem(types->topLevelItem(0));
    QTest::keyClick(&d, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(types->topLevelItemCount(), 1);
    // A new type through the entry dialog: OK needs an extension.
    QTimer::singleShot(0, [] {
      auto* entry = qobject_cast<TFTPTuneAE*>(QApplication::activeModalWidget());
      ASSERT_NE(entry, nullptr);
      QTest::mouseClick(Child<QPushButton>(*entry, "Button1"), Qt::LeftButton);
      EXPECT_TRUE(entry->isVisible());
      Child<QLineEdit>(*entry, "Edit1")->setText("md");
      Child<QLineEdit>(*entry, "Edit2")->setText("Markdown");
      QTest::mouseClick(Child<QPushButton>(*entry, "Button1"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(d, "Button5"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(d, "Button2"), Qt::LeftButton);
  };
  EXPECT_FALSE(OpenOptions(host, TFTPTune::kCommon));
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, "Delete element ?");
  EXPECT_EQ(host.commands, (std::vector<int>{kReloadTune}));
  settings::TuneFileTypes list;
  const settings::TuneSettings stored = Stored(&list);
  EXPECT_EQ(stored.smtp_user, "robot");
  EXPECT_EQ(stored.file_types, (std::vector<std::string>{"md", "txt"}));
  EXPECT_EQ(list.items[0], (FileTypeItem{"md", -1, {"Markdown"}}));
  EXPECT_EQ(list.items[1], (FileTypeItem{"txt", 83, {"Text"}}));
}

// Service mode: the user's own settings.xml and the group's shared one differ in every key. The
// group's keys (the mail account, the log's time stamps, the file types) come from the shared
// file, everything else (the editor program, the hints, the list's column widths) from the
// user's; the dialog shows them so, and the session's options are the same.
TEST_F(OptionsDialogTest, GroupKeysComeFromTheSharedFileTheRestFromTheUsersOwn) {
  const std::filesystem::path own = dir.path() / "own";
  std::filesystem::create_directories(own);
  testsupport::WriteFile(own / "settings.xml", std::string(quil_builtin::Find(quil_builtin::kDefaultSettings)));
  settings::TuneSettings mine = Stored();
  mine.show_hint = false;
  mine.log_date_time = false;
  mine.smtp_server = "mail.own.example";
  mine.smtp_server_port = 25;
  mine.smtp_user = "me";
  mine.smtp_password = "my secret";
  mine.pop_server = "pop.own.example";
  mine.SpecialEditorPath = "/usr/bin/own-editor";
  ASSERT_EQ(
      settings::WriteSettingsSection((own / "settings.xml").string(),
                                     settings::BuildTuneSection(mine, {150, 160}, {{"own", 10, {"Own type"}}}), false),
      settings::WriteStatus::kWritten);
  RecordingHost host(dir);
  host.user = QString::fromStdString(own.string()) + "/";
  host.steps = [&](TFTPTune& d) {
    EXPECT_EQ(Child<QLineEdit>(d, "Edit3")->text(), "mail.example.net");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit16")->text(), "587");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit7")->text(), "p&ss  <word>");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit11")->text(), "995");
    EXPECT_EQ(Child<QLineEdit>(d, "Edit12")->text(), "/usr/bin/own-editor");
    const QTreeWidget* types = Child<QTreeWidget>(d, "ListView1");
    ASSERT_EQ(types->topLevelItemCount(), 2);
    EXPECT_EQ(types->topLevelItem(0)->text(0), "css");
    EXPECT_EQ(types->columnWidth(0), std::max(150, types->header()->sectionSizeHint(0)));
    QTest::mouseClick(Child<QPushButton>(d, "Button2"), Qt::LeftButton);
  };
  EXPECT_FALSE(OpenOptions(host, TFTPTune::kMail));
  const settings::TuneSettings group = Stored();
  EXPECT_EQ(host.options.smtp_server, group.smtp_server);
  EXPECT_EQ(host.options.smtp_user, group.smtp_user);
  EXPECT_EQ(host.options.smtp_password, group.smtp_password);
  EXPECT_EQ(host.options.pop_server, group.pop_server);
  EXPECT_TRUE(host.options.log_date_time);
  EXPECT_EQ(host.options.file_types, (std::vector<std::string>{"css", "txt"}));
  EXPECT_EQ(host.options.SpecialEditorPath, "/usr/bin/own-editor");
  EXPECT_FALSE(host.options.show_hint);
}

// A port that is no number from 1 to 65535 keeps the dialog open on its page; nothing is stored
// until it is right.
TEST_F(OptionsDialogTest, BadPortsKeepTheDialogOpen) {
  struct Case {
    const char* field;
    const char* text;
    int page;
    bool saveProxy;
  };
  const Case cases[] = {{"Edit16", "", TFTPTune::kMail, false},
                        {"Edit16", "0", TFTPTune::kMail, false},
                        {"Edit11", "70000", TFTPTune::kMail, false},
                        {"Edit2", "99999", TFTPTune::kProxy, true},
                        {"Edit6", "0", TFTPTune::kProxy, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + std::string("=") + c.text);
    RecordingHost host(dir);
    dialogs.messages.clear();
    host.steps = [&](TFTPTune& d) {
      d.findChild<QLineEdit*>(c.field)->setText(c.text);
      if (c.saveProxy) QTest::mouseClick(Child<QPushButton>(d, "SpeedButton3"), Qt::LeftButton);
      Child<QTabWidget>(d, "ZePageControl1")->setCurrentIndex(TFTPTune::kEditor);
      QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(Child<QTabWidget>(d, "ZePageControl1")->currentIndex(), c.page);
      EXPECT_EQ(dialogs.messages.size(), 1);
      d.findChild<QLineEdit*>(c.field)->setText("2525");
      QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
      EXPECT_FALSE(d.isVisible());
    };
    EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  }
  // An empty proxy port is "no port".
  RecordingHost host(dir);
  host.steps = [&](TFTPTune& d) {
    Child<QLineEdit>(d, "Edit6")->clear();
    QTest::mouseClick(Child<QPushButton>(d, "SpeedButton3"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
  };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  EXPECT_EQ(Stored().default_proxy.ftp_port, -1);
}

// The dialog opens in the current language (keys the file lacks keep their texts); picking another
// language previews it; with no entry chosen OK keeps the language.
TEST_F(OptionsDialogTest, LanguageTextsAndPreview) {
  RecordingHost host(dir);
  host.language = "Deutsch";
  host.steps = [&](TFTPTune& d) {
    EXPECT_EQ(d.windowTitle(), "Optionen");
    EXPECT_EQ(Child<QPushButton>(d, "Button2")->text(), "Abbrechen");
    EXPECT_EQ(Child<QCheckBox>(d, "CheckBox14")->text(), "Ctrl+Shift+Up set program topmost");
    EXPECT_EQ(Child<QTreeWidget>(d, "ListView1")->headerItem()->text(0), "Erweiterung:");
    QComboBox* languages = Child<QComboBox>(d, "ComboBox1");
    languages->setCurrentText("English");
    emit languages->activated(languages->currentIndex());
    EXPECT_EQ(d.windowTitle(), "Options");
    languages->setCurrentIndex(-1);
    QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
  };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  EXPECT_EQ(host.language, "Deutsch");
  EXPECT_EQ(host.commands, (std::vector<int>{kReloadTune}));
}

// A settings file that is no settings file (cut short, empty) stays byte for byte as the user left it
// while the dialog is open and after Cancel, and the options in force stay; the user is told that OK
// replaces it. OK keeps it aside under a name that says so, tells where, and saves a readable file.
TEST_F(OptionsDialogTest, BrokenSettingsFileStaysUntilOk) {
  namespace fs = std::filesystem;
  const auto keptFiles = [&] {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("settings.unreadable-")) kept.push_back(entry.path());
    return kept;
  };
  for (const std::string& broken : {std::string("<settings><tune>half"), std::string()}) {
    SCOPED_TRACE(broken);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry);
    dialogs.messages.clear();
    testsupport::WriteFile(dir / "settings.xml", broken);
    RecordingHost host(dir);
    host.options.smtp_server = "in.force.example";
    host.steps = [&](TFTPTune& d) {
      EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), broken);
      EXPECT_EQ(Child<QLineEdit>(d, "Edit3")->text(), "in.force.example");
      EXPECT_EQ(Child<QTreeWidget>(d, "ListView1")->topLevelItemCount(), 4);  // the built-in list
      QTest::mouseClick(Child<QPushButton>(d, "Button2"), Qt::LeftButton);
    };
    EXPECT_FALSE(OpenOptions(host, TFTPTune::kCommon));
    EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), broken);
    EXPECT_TRUE(keptFiles().empty());
    EXPECT_EQ(host.options.smtp_server, "in.force.example");
    EXPECT_EQ(host.applied, 0);
    EXPECT_TRUE(host.commands.empty());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_NE(dialogs.messages[0].text.indexOf("settings.xml"), -1);
    EXPECT_NE(dialogs.messages[0].text.indexOf("OK saves"), -1);

    dialogs.messages.clear();
    host.steps = [&](TFTPTune& d) { QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton); };
    EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
    const std::vector<fs::path> kept = keptFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(testsupport::ReadFile(kept[0]), broken);
    ASSERT_EQ(dialogs.messages.size(), 2);  // at the opening, then where the old file is
    EXPECT_NE(dialogs.messages[1].text.indexOf(QString::fromStdString(kept[0].string())), -1);
    EXPECT_EQ(Stored().smtp_server, "in.force.example");
    EXPECT_EQ(host.commands, (std::vector<int>{kReloadTune}));
  }
}

// A settings file broken by hand while the dialog is open, on a good file: OK keeps it aside and
// saves the options shown, and says so; Cancel leaves it as it is, saves nothing, and says so.
TEST_F(OptionsDialogTest, FileBrokenWhileTheDialogIsOpen) {
  namespace fs = std::filesystem;
  const std::string broken = "<settings><tune>half";
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    SetUp();
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("settings.unreadable-")) fs::remove(entry.path());
    dialogs.messages.clear();
    RecordingHost host(dir);
    host.steps = [&](TFTPTune& d) {
      Child<QLineEdit>(d, "Edit3")->setText("shown.example.net");
      testsupport::WriteFile(dir / "settings.xml", broken);
      QTest::mouseClick(Child<QPushButton>(d, ok ? "Button1" : "Button2"), Qt::LeftButton);
    };
    EXPECT_EQ(OpenOptions(host, TFTPTune::kCommon), ok);
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      if (entry.path().filename().string().starts_with("settings.unreadable-")) kept.push_back(entry.path());
    ASSERT_EQ(dialogs.messages.size(), 1);
    const MessageBoxRequest& told = dialogs.messages[0];
    EXPECT_NE(told.flags & 0xF0, MB_ICONERROR) << told.text.toStdString();
    EXPECT_EQ(told.text.indexOf("built-in"), -1) << told.text.toStdString();
    if (ok) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(testsupport::ReadFile(kept[0]), broken);
      EXPECT_EQ(Stored().smtp_server, "shown.example.net");
      EXPECT_NE(told.text.indexOf(QString::fromStdString(kept[0].string()) + "; the options shown here are saved"), -1)
          << told.text.toStdString();
    } else {
      EXPECT_TRUE(kept.empty());
      EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), broken);
      EXPECT_NE(told.text.indexOf("settings.xml"), -1) << told.text.toStdString();
      EXPECT_NE(told.text.indexOf("left as it is; nothing was saved"), -1) << told.text.toStdString();
      EXPECT_TRUE(host.commands.empty());
    }
  }
}

// A broken settings file that cannot be kept aside (every name it could go to is taken): OK says
// that nothing was saved, also when the user was told at the start that the file takes nothing,
// and the file stays as it was.
TEST_F(OptionsDialogTest, OkTellsWhenTheBrokenFileCannotBeKeptAside) {
  const std::string broken = "<settings><tune>half";
  testsupport::WriteFile(dir / "settings.xml", broken);
  for (int second = 0; second < 30; ++second) {
    const std::string stem =
        "settings.unreadable-" +
        QDateTime::currentDateTime().addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    testsupport::WriteFile(dir / (stem + ".xml"), "");
    for (int n = 2; n <= 100; ++n) testsupport::WriteFile(dir / (stem + "-" + std::to_string(n) + ".xml"), "");
  }
  RecordingHost host(dir);
  LoadSettingsForReading(&host.window, QString::fromStdString(Path()));  // the main window's start
  dialogs.messages.clear();
  host.steps = [&](TFTPTune& d) { QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton); };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  EXPECT_EQ(testsupport::ReadFile(dir / "settings.xml"), broken);
  ASSERT_EQ(dialogs.messages.size(), 2);  // at the opening, then the refused save
  EXPECT_EQ(dialogs.messages[1].flags & 0xF0, MB_ICONERROR);
  EXPECT_NE(dialogs.messages[1].text.indexOf("not saved"), -1);
}

// A broken settings file reached through a link (to a file elsewhere): OK moves the link aside and
// saves a file of its own; the file the link points at stays byte for byte.
TEST_F(OptionsDialogTest, BrokenSettingsLinkIsKeptAsideNotWrittenThrough) {
  const std::string broken = "<settings><tune>half";
  std::filesystem::create_directories(dir / "elsewhere");
  testsupport::WriteFile(dir / "elsewhere/settings.xml", broken);
  std::filesystem::remove(dir / "settings.xml");
  std::filesystem::create_symlink(dir / "elsewhere/settings.xml", dir / "settings.xml");
  RecordingHost host(dir);
  host.steps = [&](TFTPTune& d) { QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton); };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  EXPECT_EQ(testsupport::ReadFile(dir / "elsewhere/settings.xml"), broken);
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "settings.xml"));
  EXPECT_EQ(SettingsDocument::Load(Path()).status(), settings::LoadStatus::kLoaded);
}

// A broken file that another program (a second desktop) replaces with a readable one while the
// dialog is open is not set aside at OK: the options go into it and its other sections stay.
TEST_F(OptionsDialogTest, FileMendedWhileTheDialogIsOpenIsNotSetAside) {
  testsupport::WriteFile(dir / "settings.xml", "<settings><tune>half");
  RecordingHost host(dir);
  host.options.smtp_server = "in.force.example";
  host.steps = [&](TFTPTune& d) {
    testsupport::WriteFile(dir / "settings.xml", std::string(quil_builtin::Find(quil_builtin::kDefaultSettings)));
    ASSERT_EQ(settings::WriteSettingsSection(
                  Path(), settings::SectionValues("terminal").Geometry("terminal_form_", {11, 12, 300, 400}), false),
              settings::WriteStatus::kWritten);
    QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
  };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("settings.unreadable-")) << entry.path();
  EXPECT_EQ(Stored().smtp_server, "in.force.example");
  EXPECT_EQ(SettingsDocument::Load(Path()).Find("terminal").Geometry("terminal_form_").width, 400);
}

// A settings file that cannot be read at all (a folder of that name): the built-in options serve,
// the user is told, nothing is written.
TEST_F(OptionsDialogTest, UnreadableSettingsFileIsNeverWritten) {
  std::filesystem::remove(dir / "settings.xml");
  std::filesystem::create_directories(dir / "settings.xml");
  RecordingHost host(dir);
  host.steps = [&](TFTPTune& d) {
    EXPECT_EQ(Child<QTreeWidget>(d, "ListView1")->topLevelItemCount(), 4);  // the built-in list
    QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
  };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.xml"));
  ASSERT_EQ(dialogs.messages.size(), 2);  // unreadable, then the refused save
  EXPECT_NE(dialogs.messages[0].text.indexOf("settings.xml"), -1);
  EXPECT_NE(dialogs.messages[1].text.indexOf("not saved"), -1);
}

// The dialog's error boxes speak its language: a refused port while it is open, and a save the
// file refuses after OK.
TEST_F(OptionsDialogTest, ErrorBoxesSpeakTheDialogsLanguage) {
  std::filesystem::remove(dir / "settings.xml");
  std::filesystem::create_directories(dir / "settings.xml");
  RecordingHost host(dir);
  host.language = "Deutsch";
  host.steps = [&](TFTPTune& d) {
    Child<QLineEdit>(d, "Edit16")->setText("0");
    QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
    Child<QLineEdit>(d, "Edit16")->setText("25");
    QTest::mouseClick(Child<QPushButton>(d, "Button1"), Qt::LeftButton);
  };
  EXPECT_TRUE(OpenOptions(host, TFTPTune::kCommon));
  QStringList errorDetails;
  for (const auto& message : dialogs.messages)
    if ((message.flags & 0xF0) == MB_ICONERROR) errorDetails << message.detail;
  EXPECT_EQ(errorDetails, QStringList({"Fehler!", "Fehler!"}));  // the port, the refused save
}

// Every language's file-types header shows whole: no column is narrower than its caption, also
// with the narrow widths settings.xml may hold.
TEST_F(OptionsDialogTest, FileTypesHeaderIsNotCut) {
  for (const char* language : {"English.lng", "Deutsch.lng"}) {
    SCOPED_TRACE(language);
    TFTPTune dialog(nullptr);
    dialog.SetColumnWidths({20, 20});
    dialog.Translate(QString::fromStdString((dir / language).string()));
    const QTreeWidget* types = Child<QTreeWidget>(dialog, "ListView1");
    for (int column = 0; column < 2; ++column)
      EXPECT_GE(types->columnWidth(column), types->header()->sectionSizeHint(column));
  }
}

// In every language the window shows all its tabs whole, and the file types' "Comment:" caption
// stays inside the list even where settings.xml keeps a first column as wide as the list.
TEST_F(OptionsDialogTest, TabsAndCommentHeaderStayInsideTheWindow) {
  for (const char* language : {"English.lng", "Deutsch.lng", "French.lng", "Italian.lng", "Spanish.lng"}) {
    SCOPED_TRACE(language);
    TFTPTune dialog(nullptr);
    dialog.SetColumnWidths({600, 250});
    dialog.Translate(QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources/" + language);
    dialog.SetPage(TFTPTune::kFileTypes);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const auto* pages = Child<QTabWidget>(dialog, "ZePageControl1");
    const QTabBar* tabs = pages->tabBar();
    for (int tab = 0; tab < tabs->count(); ++tab)
      EXPECT_LE(tabs->mapTo(&dialog, tabs->tabRect(tab).topRight()).x(), dialog.width()) << tab;
    const QTreeWidget* types = Child<QTreeWidget>(dialog, "ListView1");
    const QHeaderView* header = types->header();
    EXPECT_LE(header->sectionViewportPosition(1) + header->sectionSizeHint(1), types->viewport()->width());
    EXPECT_GE(types->columnWidth(0), header->sectionSizeHint(0));
  }
}

}  // namespace
}  // namespace desktop
