// What the task editor and the rule wizard refuse before taking a value the engine could never
// use, what the summary says about where files go, the closing and rule keys from every control,
// and the texts of all of it in every shipped language. Controls are found by their object names.
#include <gtest/gtest.h>

#include <QDir>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTime>
#include <QTreeWidget>
#include <functional>

#include "desktop/editor/EditorChecks.h"
#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/tests/EditorTestSupport.h"
#include "engine/profiles/FileMask.h"
#include "tests/support/TempDir.h"

namespace desktop::editor {
namespace {

using namespace desktop::editor::testing;

template <typename T>
T* Get(QWidget& window, const char* name) {
  T* found = window.findChild<T*>(QString::fromLatin1(name));
  if (!found) ADD_FAILURE() << "no control " << name;
  return found;
}

QString FocusName(QWidget& window) { return window.focusWidget() ? window.focusWidget()->objectName() : QString(); }

// Paths are split at their last "/", list masks as the engine splits them, and a mask's fault is
// the engine's own reading of it.
TEST(EditorChecksTest, PathsAndMasksReadAsTheEngineReadsThem) {
  const std::vector<std::pair<QString, bool>> local = {
      {"/data/in/*", true}, {"/data/in", true}, {"/x", true},       {"data/in/*", false},
      {"*", false},         {"", false},        {" /data/", false}, {"C:\\data\\*", false},
  };
  for (const auto& [path, absolute] : local) EXPECT_EQ(HasAbsoluteLocalFolder(path), absolute) << path.toStdString();
  EXPECT_EQ(MaskListItems(" .tmp; .~*;;.bak ", ';'), (QStringList{".tmp", ".~*", ".bak"}));
  EXPECT_EQ(MaskListItems("some-file  old_* ", ' '), (QStringList{"some-file", "old_*"}));
  EXPECT_EQ(FolderListItems("/tmp; /~*; /a/b; /last"), (QStringList{"tmp", "~*", "a", "b"}));
  EXPECT_EQ(FirstFaultyMask({"*.txt", "old_[", "x\\"}), std::make_pair(QString("old_["), profiles::kMaskOpenSet));
  EXPECT_EQ(FirstFaultyMask({"*.txt", "a\\[b"}).second, 0);
  const std::vector<std::tuple<QString, QString, bool>> logNames = {
      {"", "ftp.example.com", false}, {"   ", "ftp.example.com", true}, {"", "ftp://", true}, {"nightly", "", false}};
  for (const auto& [box, host, blank] : logNames)
    EXPECT_EQ(IsBlankLogName(box, host), blank) << box.toStdString() << "|" << host.toStdString();
}

// A daily window and a crontab range as the engine reads them: a stop before the start in a later
// hour runs over midnight, one in the same hour never runs; a range whose first number is the
// larger is taken by the engine as that number alone.
TEST(EditorChecksTest, SchedulesReadAsTheEngineReadsThem) {
  const std::vector<std::tuple<QTime, QTime, bool>> windows = {
      {QTime(8, 0), QTime(18, 0), false}, {QTime(22, 0), QTime(6, 0), false},   {QTime(10, 30), QTime(10, 0), true},
      {QTime(10, 0), QTime(10, 0), true}, {QTime(10, 0), QTime(10, 30), false},
  };
  for (const auto& [start, stop, never] : windows)
    EXPECT_EQ(NeverRunsBeforeStop(start.msecsSinceStartOfDay() / 1000, stop.msecsSinceStartOfDay() / 1000), never)
        << start.toString().toStdString() << "-" << stop.toString().toStdString();
  for (const auto& [range, backwards] : std::vector<std::pair<QString, bool>>{{"5-1", true},
                                                                              {"1-5", false},
                                                                              {"5-5", false},
                                                                              {"10-2/3", true},
                                                                              {"*/5", false},
                                                                              {"7", false},
                                                                              {"a-1", false}})
    EXPECT_EQ(IsBackwardsCrontabRange(range), backwards) << range.toStdString();
}

// OK (and Yes in the save question) refuses a blank log file name and a relative watched folder,
// on their page, with the box focused and a message naming it.
TEST(EditorChecksTest, EditorRefusesBlankLogNameAndRelativeWatchedFolder) {
  struct Case {
    const char* name;
    std::function<void(TAddEdit&)> set;
    int page;
    const char* focus;
    QString message;
  };
  const std::vector<Case> cases = {
      {"blank log name", [](TAddEdit& e) { Type(Get<QLineEdit>(e, "Edit11"), "   "); }, 4, "Edit11",
       "Log file name: the name is blank, so the task would write no log."},
      {"relative watched folder",
       [](TAddEdit& e) {
         Get<QComboBox>(e, "ComboBox7")->setCurrentIndex(profiles::skWatchFolder);
         Get<QLineEdit>(e, "Edit34")->setText("incoming/new");
       },
       5, "Edit34", "Folder to watch: \"incoming/new\" is not an absolute path; a local folder starts with \"/\"."},
  };
  for (const bool throughQuestion : {false, true}) {
    for (const Case& c : cases) {
      const std::string label = std::string(c.name) + (throughQuestion ? " (Yes)" : " (OK)");
      desktop::testing::ScriptedDialogs dialogs;
      auto editor = OpenEditor(SavedProfile());
      c.set(*editor);
      if (throughQuestion) {
        dialogs.messageAnswers = {IDYES};
        PressEscape(*editor);
      } else {
        Click(Get<QPushButton>(*editor, "Button1"));
      }
      EXPECT_TRUE(editor->isVisible()) << label;
      EXPECT_EQ(Get<QStackedWidget>(*editor, "PageControl3")->currentIndex(), c.page) << label;
      EXPECT_EQ(FocusName(*editor), c.focus) << label;
      ASSERT_FALSE(dialogs.messages.isEmpty()) << label;
      EXPECT_EQ(dialogs.messages.last().text, c.message) << label;
    }
  }
  // An absolute watched folder and a typed log name are taken.
  desktop::testing::ScriptedDialogs dialogs;
  auto editor = OpenEditor(SavedProfile());
  Get<QComboBox>(*editor, "ComboBox7")->setCurrentIndex(profiles::skWatchFolder);
  Get<QLineEdit>(*editor, "Edit34")->setText("/srv/incoming");
  Type(Get<QLineEdit>(*editor, "Edit11"), " nightly ");
  Click(Get<QPushButton>(*editor, "Button1"));
  EXPECT_EQ(editor->result(), QDialog::Accepted);
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

std::unique_ptr<TWizardForm> OpenWizard() {
  auto wizard = std::make_unique<TWizardForm>();
  PrepareWizardForNewRule(*wizard, false);
  wizard->open();
  QApplication::processEvents();
  return wizard;
}

const char* DirectionButton(int mode) {
  return mode == profiles::rmDownload ? "RadioButton1" : mode == profiles::rmUpload ? "RadioButton3" : "RadioButton4";
}

// Direction chosen, both paths typed, Next pressed on the paths page.
void EnterPaths(TWizardForm& wizard, int mode, const QString& first, const QString& second) {
  Click(Get<QRadioButton>(wizard, DirectionButton(mode)));
  Click(Get<QPushButton>(wizard, "Button2"));
  Type(Get<QLineEdit>(wizard, "EditSource"), first);
  Type(Get<QLineEdit>(wizard, "EditDestination"), second);
  Click(Get<QPushButton>(wizard, "Button2"));
}

// Next refuses on the page where the value was entered: a source mask that can match no name, a
// local path whose folder is not absolute, a ticked filter with such a mask, permissions without
// digits. The tab holding the box is shown, the box focused, and the message names it and why.
TEST(EditorChecksTest, WizardRefusesOnThePageOfTheValue) {
  struct Case {
    const char* name;
    int mode;
    QString first, second;
    std::function<void(TWizardForm&)> options;  // set on the options page; none: refused on the paths page
    const char* focus;
    int tab;
    QString message;
  };
  auto filter = [](const char* check, const char* box, const char* text) {
    return [=](TWizardForm& w) {
      Click(Get<QCheckBox>(w, check));
      Get<QLineEdit>(w, box)->setText(text);
    };
  };
  const std::vector<Case> cases = {
      {"download mask with an open set", profiles::rmDownload, "/pub/old_[", "/data/", nullptr, "EditSource", -1,
       "Source: the mask \"old_[\" can never match a file name: its \"[\" set is not closed by \"]\"."},
      {"upload mask with a trailing backslash", profiles::rmUpload, "/data/report\\", "/in/", nullptr, "EditSource", -1,
       "Source: the mask \"report\\\" can never match a file name: a \"\\\" at its end escapes no character."},
      {"download into a relative folder", profiles::rmDownload, "/pub/*", "data/in/", nullptr, "EditDestination", -1,
       "Local path \"data/in/\": its folder is not an absolute path; a local path starts with \"/\"."},
      {"download with no local folder", profiles::rmDownload, "/pub/*", "*.txt", nullptr, "EditDestination", -1,
       "Local path \"*.txt\": its folder is not an absolute path; a local path starts with \"/\"."},
      {"upload from a drive letter", profiles::rmUpload, "C:\\data\\*", "/in/", nullptr, "EditSource", -1,
       "Local path \"C:\\data\\*\": its folder is not an absolute path; a local path starts with \"/\"."},
      {"synchronise a relative folder", profiles::rmSynchronize, "reports/", "/r/", nullptr, "EditSource", -1,
       "Local path \"reports/\": its folder is not an absolute path; a local path starts with \"/\"."},
      {"file-name filter", profiles::rmDownload, "/pub/*", "/data/", filter("CheckBox19", "Edit13", "some old_["),
       "Edit13", 1,
       "Filter files by file name: the mask \"old_[\" can never match a file name: its \"[\" set is not closed by "
       "\"]\"."},
      {"extension filter", profiles::rmUpload, "/data/*", "/in/", filter("CheckBox5", "Edit5", ".tmp; .[]; .bak"),
       "Edit5", 1,
       "Filter source files by filename extension: the mask \".[]\" can never match a file name: its empty set "
       "\"[]\" matches no character."},
      {"folder exclusion", profiles::rmDownload, "/pub/*", "/data/",
       [](TWizardForm& w) {
         Get<QComboBox>(w, "ComboBox3")->setCurrentIndex(1);
         Click(Get<QCheckBox>(w, "CheckBox11"));
         Get<QLineEdit>(w, "Edit8")->setText("/tmp; /x[a-]/");
       },
       "Edit8", 1,
       "Exclude subfolders by name: the mask \"x[a-]\" can never match a file name: a range in its \"[...]\" set has "
       "no upper end."},
      {"permissions without digits", profiles::rmUpload, "/data/*", "/in/",
       [](TWizardForm& w) {
         Get<QTabWidget>(w, "PageControl2")->setCurrentIndex(1);
         Click(Get<QCheckBox>(w, "CheckBox2"));
         Get<QLineEdit>(w, "Edit3")->clear();
       },
       "Edit3", 0, "Set access permissions for a file (SITE CHMOD): enter one to three permission digits from 0 to 7."},
  };
  for (const Case& c : cases) {
    desktop::testing::ScriptedDialogs dialogs;
    auto wizard = OpenWizard();
    EnterPaths(*wizard, c.mode, c.first, c.second);
    if (c.options) {
      ASSERT_EQ(wizard->CurrentPage(), 2) << c.name;
      ASSERT_TRUE(dialogs.messages.isEmpty()) << c.name;
      c.options(*wizard);
      Click(Get<QPushButton>(*wizard, "Button2"));
    }
    EXPECT_EQ(wizard->CurrentPage(), c.options ? 2 : 1) << c.name;
    EXPECT_EQ(FocusName(*wizard), c.focus) << c.name;
    if (c.tab >= 0) {
      EXPECT_EQ(Get<QTabWidget>(*wizard, "PageControl2")->currentIndex(), c.tab) << c.name;
    }
    ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
    EXPECT_EQ(dialogs.messages[0].text, c.message) << c.name;
  }
}

// What can work passes: escaped mask characters, a negated empty set, a synchronised rule's last
// part (the engine compares whole folders), a faulty mask in a filter that is not ticked.
TEST(EditorChecksTest, WizardTakesWhatCanWork) {
  struct Case {
    const char* name;
    int mode;
    QString first, second;
    std::function<void(TWizardForm&)> options;
  };
  const std::vector<Case> cases = {
      {"escaped characters", profiles::rmDownload, "/pub/a\\[1\\]\\*", "/data/", nullptr},
      {"negated empty set", profiles::rmUpload, "/data/x[^]", "/in/", nullptr},
      {"synchronised last part", profiles::rmSynchronize, "/data/old_[", "/r/", nullptr},
      {"filter not ticked", profiles::rmDownload, "/pub/*", "/data/",
       [](TWizardForm& w) { Get<QLineEdit>(w, "Edit13")->setText("old_["); }},
      {"permissions with two digits", profiles::rmUpload, "/data/*", "/in/",
       [](TWizardForm& w) {
         Click(Get<QCheckBox>(w, "CheckBox2"));
         Type(Get<QLineEdit>(w, "Edit3"), "44");
       }},
  };
  for (const Case& c : cases) {
    desktop::testing::ScriptedDialogs dialogs;
    auto wizard = OpenWizard();
    EnterPaths(*wizard, c.mode, c.first, c.second);
    if (c.options) c.options(*wizard);
    Click(Get<QPushButton>(*wizard, "Button2"));
    EXPECT_EQ(wizard->CurrentPage(), 3) << c.name;
    EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name;
  }
}

// The summary says where the files go: the folder the engine takes (the text up to the last "/"),
// a note when the last part reads like a folder but is not one, the new name of one named file.
TEST(EditorChecksTest, SummarySaysWhereFilesGo) {
  const QString note = "\n\"%1\" is not taken as a folder: end the path with \"/\" to put the files into it.";
  struct Case {
    int mode;
    QString first, second, where;
  };
  const std::vector<Case> cases = {
      {profiles::rmDownload, "/pub/*.txt", "/data/in", "Files go into: /data/" + note.arg("in")},
      {profiles::rmDownload, "/pub/*.txt", "/data/in/", "Files go into: /data/in/"},
      {profiles::rmDownload, "/pub/*.txt", "/data/in/*", "Files go into: /data/in/"},
      {profiles::rmDownload, "/pub/report.txt", "/data/copy.txt", "Saved as: /data/copy.txt"},
      {profiles::rmDownload, "/pub/report[12].txt", "/data/copy.txt", "Files go into: /data/" + note.arg("copy.txt")},
      {profiles::rmUpload, "/data/*", "/in/out", "Files go into: /in/" + note.arg("out")},
      {profiles::rmUpload, "/data/*", "*", "Files go into: the server's current folder"},
      {profiles::rmSynchronize, "/l/x", "/r/", "Synchronised folders: /l/ and /r/" + note.arg("x")},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.mode) + " " + c.first.toStdString() + " " + c.second.toStdString();
    EXPECT_EQ(WhereFilesGo({}, c.mode, c.first, c.second), c.where) << label;
    desktop::testing::ScriptedDialogs dialogs;
    auto wizard = OpenWizard();
    EnterPaths(*wizard, c.mode, c.first, c.second);
    Click(Get<QPushButton>(*wizard, "Button2"));
    ASSERT_EQ(wizard->CurrentPage(), 3) << label;
    auto* summary = Get<QTreeWidget>(*wizard, "davListView1");
    EXPECT_EQ(summary->topLevelItem(4)->text(1), c.where) << label;
    EXPECT_EQ(summary->topLevelItem(5)->text(1).left(11), "Subfolders:") << label;
  }
}

// Esc closes the editor with any modifiers, also from the crontab and a script box; Ctrl+N, Ctrl+E
// and Ctrl+D run their rule commands with Shift and Alt held; Esc in a wizard's command box
// cancels the wizard and leaves the editor open.
TEST(EditorChecksTest, KeysWorkFromEveryControl) {
  struct Case {
    const char* name;
    int node;  // page tree node to show
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    enum { Closes, OpensWizard, AsksDelete } effect;
  };
  const std::vector<Case> cases = {
      {"Esc in the crontab", 5, "SynEdit3", Qt::Key_Escape, Qt::NoModifier, Case::Closes},
      {"Esc in a script box", 8, "SynEdit1", Qt::Key_Escape, Qt::NoModifier, Case::Closes},
      {"Shift+Esc in a script box", 8, "SynEdit1", Qt::Key_Escape, Qt::ShiftModifier, Case::Closes},
      {"Ctrl+Esc in the crontab", 5, "SynEdit3", Qt::Key_Escape, Qt::ControlModifier, Case::Closes},
      {"Shift+Esc in the host box", 0, "Edit1", Qt::Key_Escape, Qt::ShiftModifier, Case::Closes},
      {"Ctrl+Shift+N", 0, "Edit1", Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, Case::OpensWizard},
      {"Ctrl+Alt+N", 0, "Edit1", Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, Case::OpensWizard},
      {"Ctrl+Shift+E", 0, "ListView1", Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier, Case::OpensWizard},
      {"Ctrl+Shift+D", 0, "ListView1", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier, Case::AsksDelete},
      {"Ctrl+Shift+Alt+D", 0, "Edit1", Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier,
       Case::AsksDelete},
  };
  for (const Case& c : cases) {
    desktop::testing::ScriptedDialogs dialogs;
    dialogs.defaultAnswer = IDNO;
    profiles::CustomFtpServer profile = SavedProfile();
    profile.scheduler_type_new = profiles::skCrontab;
    profile.script_before_process = true;  // its script box enabled
    auto editor = OpenEditor(profile);
    editor->activateWindow();
    auto* rules = Get<QTreeWidget>(*editor, "ListView1");
    rules->setCurrentItem(rules->topLevelItem(0));
    editor->ShowNode(c.node);
    QWidget* target = Get<QWidget>(*editor, c.focus);
    ASSERT_TRUE(target->isVisible()) << c.name;
    target->setFocus();
    ASSERT_TRUE(target->hasFocus()) << c.name;
    QTest::keyClick(target, c.key, c.modifiers);
    QApplication::processEvents();
    auto* wizard = editor->findChild<TWizardForm*>();
    switch (c.effect) {
      case Case::Closes:
        EXPECT_FALSE(editor->isVisible()) << c.name;
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.name;  // nothing changed: no question
        break;
      case Case::OpensWizard:
        EXPECT_TRUE(editor->isVisible()) << c.name;
        ASSERT_NE(wizard, nullptr) << c.name;
        EXPECT_TRUE(wizard->isVisible()) << c.name;
        break;
      case Case::AsksDelete:
        EXPECT_TRUE(editor->isVisible()) << c.name;
        ASSERT_EQ(dialogs.messages.size(), 1) << c.name;
        EXPECT_EQ(dialogs.messages[0].text, "Delete selected task ?") << c.name;
        break;
    }
    if (c.effect != Case::OpensWizard) continue;
    // Esc from the wizard's command box run after each file.
    Click(Get<QRadioButton>(*wizard, "RadioButton1"));
    for (int i = 0; i < 2 && wizard->CurrentPage() < 2; ++i) {
      Get<QLineEdit>(*wizard, "EditSource")->setText("/pub/*");
      Get<QLineEdit>(*wizard, "EditDestination")->setText("/data/");
      Click(Get<QPushButton>(*wizard, "Button2"));
    }
    ASSERT_EQ(wizard->CurrentPage(), 2) << c.name;
    Get<QTabWidget>(*wizard, "PageControl2")->setCurrentIndex(3);
    Click(Get<QCheckBox>(*wizard, "CheckBox10"));
    auto* commands = Get<QWidget>(*wizard, "SynEdit1");
    commands->setFocus();
    ASSERT_TRUE(commands->hasFocus()) << c.name;
    QTest::keyClick(commands, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(wizard->isVisible()) << c.name;
    EXPECT_TRUE(editor->isVisible()) << c.name;
  }
}

QString WriteLanguage(const testsupport::TempDir& dir) {
  const auto path = dir / "Test.lng";
  testsupport::WriteFile(path,
                         "<?xml version=\"1.0\"?>\r\n<forms><addedit>"
                         "<S1812>Nome del log vuoto</S1812>"
                         "</addedit><wizard>"
                         "<S1314>Origine</S1314>"
                         "<S1821>%1: maschera %2 impossibile: %3</S1821>"
                         "<S1823>[ aperta</S1823>"
                         "<S1828>Cartella: %1</S1828>"
                         "</wizard></forms>");
  return QString::fromStdString(path.string());
}

// The check texts are translated from the language file; a text the file lacks stays English.
TEST(EditorChecksTest, TextsComeFromTheLanguageFile) {
  testsupport::TempDir dir;
  const QString file = WriteLanguage(dir);
  desktop::testing::ScriptedDialogs dialogs;
  auto editor = OpenEditor(SavedProfile());
  TranslateEditor(*editor, file, "Conferma");
  Type(Get<QLineEdit>(*editor, "Edit11"), " ");
  Click(Get<QPushButton>(*editor, "Button1"));
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, "Nome del log vuoto");
  Type(Get<QLineEdit>(*editor, "Edit11"), "log");
  Type(Get<QLineEdit>(*editor, "Edit2"), "0");
  Click(Get<QPushButton>(*editor, "Button1"));
  ASSERT_EQ(dialogs.messages.size(), 2);
  EXPECT_EQ(dialogs.messages[1].text, "Port: the port must be a number from 1 to 65535.");

  auto wizard = std::make_unique<TWizardForm>();
  PrepareWizardForNewRule(*wizard, false);
  TranslateWizard(*wizard, file);
  wizard->open();
  QApplication::processEvents();
  EnterPaths(*wizard, profiles::rmDownload, "/pub/a[", "/data/in/");
  ASSERT_EQ(dialogs.messages.size(), 3);
  EXPECT_EQ(dialogs.messages[2].text, "Origine: maschera a[ impossibile: [ aperta");
  Type(Get<QLineEdit>(*wizard, "EditSource"), "/pub/*");
  for (int i = 0; i < 2; ++i) Click(Get<QPushButton>(*wizard, "Button2"));
  ASSERT_EQ(wizard->CurrentPage(), 3);
  EXPECT_EQ(Get<QTreeWidget>(*wizard, "davListView1")->topLevelItem(4)->text(1), "Cartella: /data/in/");
}

// A refusal's detail line is in the window's language, whichever check raised it: the editor's own
// checks, its entry checks and the wizard's page checks.
TEST(EditorChecksTest, RefusalsSayErrorInTheWindowsLanguage) {
  const QDir resources(QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources");
  struct Language {
    const char* file;
    QString error;
  };
  const Language languages[] = {{"Deutsch.lng", "Fehler!"}, {"Korean.lng", QString::fromUtf8("오류!")}};
  for (const Language& language : languages) {
    SCOPED_TRACE(language.file);
    const QString file = resources.filePath(language.file);
    desktop::testing::ScriptedDialogs dialogs;
    auto editor = OpenEditor(SavedProfile());
    TranslateEditor(*editor, file, {});
    Type(Get<QLineEdit>(*editor, "Edit2"), "0");  // a port out of range
    Click(Get<QPushButton>(*editor, "Button1"));
    Type(Get<QLineEdit>(*editor, "Edit2"), "21");
    Type(Get<QLineEdit>(*editor, "Edit11"), " ");  // a blank log file name
    Click(Get<QPushButton>(*editor, "Button1"));

    auto wizard = std::make_unique<TWizardForm>();
    PrepareWizardForNewRule(*wizard, false);
    TranslateWizard(*wizard, file);
    wizard->open();
    QApplication::processEvents();
    EnterPaths(*wizard, profiles::rmDownload, "/pub/*", "in/");  // a relative local folder
    ASSERT_EQ(dialogs.messages.size(), 3);
    for (const auto& message : dialogs.messages)
      EXPECT_EQ(message.detail, language.error) << message.text.toStdString();
  }
}

// Every check text has a text slot in its window's table, and every shipped language file holds it
// under that window with the English text's placeholders, so each message can be filled in.
TEST(EditorChecksTest, EveryLanguageFileHoldsTheTexts) {
  struct Window {
    const char* form;
    std::span<const CheckText> texts;
    std::span<const TranslationRow> rows;
  };
  const Window windows[] = {{"addedit", EditorCheckTexts(), AddEditTranslationRows()},
                            {"wizard", WizardCheckTexts(), WizardTranslationRows()}};
  auto placeholders = [](const QString& text) {
    static const QRegularExpression kPlaceholder(QStringLiteral("%[1-9]"));
    QStringList found;
    for (auto it = kPlaceholder.globalMatch(text); it.hasNext();) found << it.next().captured();
    found.sort();
    return found;
  };
  const QDir resources(QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources");
  const QStringList files = resources.entryList({"*.lng"});
  ASSERT_EQ(files.size(), 6);
  for (const Window& window : windows) {
    std::vector<TranslationRow> rows;
    for (const CheckText& text : window.texts) {
      rows.push_back({text.key, TextTarget::Slot, "", 0, false, 0});
      const bool hasRow = std::any_of(window.rows.begin(), window.rows.end(), [&](const TranslationRow& row) {
        return row.target == TextTarget::Slot && QString::fromLatin1(row.key) == text.key;
      });
      EXPECT_TRUE(hasRow) << window.form << " " << text.key;
    }
    for (const QString& file : files) {
      QWidget scratch;
      TextSlots texts;
      ASSERT_TRUE(TranslateForm(&scratch, resources.filePath(file), window.form, rows, &texts)) << file.toStdString();
      for (const CheckText& text : window.texts) {
        const std::string label = file.toStdString() + " " + window.form + " " + text.key;
        ASSERT_TRUE(texts.contains(text.key)) << label;
        const QString translated = texts.value(text.key);
        if (file == "English.lng") {
          EXPECT_EQ(translated, QString::fromUtf8(text.english)) << label;
        }
        EXPECT_FALSE(translated.trimmed().isEmpty()) << label;
        EXPECT_EQ(placeholders(translated), placeholders(QString::fromUtf8(text.english))) << label;
      }
    }
  }
}

}  // namespace
}  // namespace desktop::editor
