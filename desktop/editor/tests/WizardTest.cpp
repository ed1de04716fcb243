// The rule wizard: directions and paths, pickers and bookmarks, permissions, navigation, and the
// way between a rule and the wizard.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFileDialog>
#include <QLabel>
#include <QRadioButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/RuleWizardBridge.h"
#include "desktop/editor/tests/EditorTestSupport.h"
#include "tests/support/TempDir.h"

namespace desktop::editor {
namespace {

using namespace desktop::editor::testing;
using profiles::CustomFtpRule;

std::unique_ptr<TWizardForm> OpenNewRuleWizard(bool sftp = false) {
  auto wizard = std::make_unique<TWizardForm>();
  PrepareWizardForNewRule(*wizard, sftp);
  wizard->open();
  QApplication::processEvents();
  return wizard;
}

// Switching direction moves the typed paths so the remote path is first for Download and second
// for the others; Synchronize sets every depth and timestamps and clears the source options.
TEST(WizardTest, DirectionSwitchingMovesPaths) {
  auto wizard = OpenNewRuleWizard();
  Child<QLineEdit>(wizard, "EditSource")->setText("/pub/*");
  Child<QLineEdit>(wizard, "EditDestination")->setText("/data/*");
  struct Step {
    QRadioButton* button;
    const char* first;
    const char* second;
  };
  const std::vector<Step> steps = {
      {Child<QRadioButton>(wizard, "RadioButton3"), "/data/*", "/pub/*"},  // Download -> Upload swaps
      {Child<QRadioButton>(wizard, "RadioButton4"), "/data/*", "/pub/*"},  // Upload -> Synchronize keeps
      {Child<QRadioButton>(wizard, "RadioButton1"), "/pub/*", "/data/*"},  // back to Download swaps again
      {Child<QRadioButton>(wizard, "RadioButton4"), "/data/*", "/pub/*"},
  };
  for (const Step& s : steps) {
    Click(s.button);
    EXPECT_EQ(Child<QLineEdit>(wizard, "EditSource")->text(), s.first) << s.button->objectName().toStdString();
    EXPECT_EQ(Child<QLineEdit>(wizard, "EditDestination")->text(), s.second) << s.button->objectName().toStdString();
  }
  EXPECT_EQ(Child<QComboBox>(wizard, "ComboBox3")->currentIndex(), 1);
  EXPECT_EQ(Child<QComboBox>(wizard, "ComboBox6")->currentIndex(), profiles::cmTimestamp);
  EXPECT_FALSE(Child<QComboBox>(wizard, "ComboBox6")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBox1")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBox2")->isChecked());
  EXPECT_TRUE(Child<QComboBox>(wizard, "ComboBox4")->isVisible());
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBox18")->isVisible());
  Child<QComboBox>(wizard, "ComboBox4")->setCurrentIndex(2);
  EXPECT_TRUE(Child<QCheckBox>(wizard, "CheckBox18")->isVisible());
  EXPECT_EQ(Child<QCheckBox>(wizard, "CheckBox18")->text(), "Delete not associated local files");
}

// What the wizard stores depends only on the direction chosen last: Synchronize proposes every
// depth and timestamps and turns the source options off, and a detour through it, across the
// pages, gives back what the user had chosen. A depth picked while synchronizing is the user's own.
TEST(WizardTest, StoredRuleDependsOnlyOnTheLastDirection) {
  const auto choose = [](TWizardForm* wizard, const char* button) {
    while (wizard->CurrentPage() > 0) Click(Child<QPushButton>(wizard, "Button3"));  // Back
    Click(Child<QRadioButton>(wizard, button));
    Click(Child<QPushButton>(wizard, "Button2"));  // Next: the paths and the depth
  };
  // Upload with options of the user's own, then the detour, then the paths; the rule as stored.
  const auto ruleAfter = [&](const std::vector<const char*>& detour, int depthKeyPresses) {
    auto wizard = OpenNewRuleWizard();
    choose(wizard.get(), "RadioButton3");
    Child<QComboBox>(wizard, "ComboBox6")->setCurrentIndex(profiles::cmSize);
    Click(Child<QPushButton>(wizard, "Button2"));  // the options page
    Click(Child<QCheckBox>(wizard, "CheckBox1"));
    Click(Child<QCheckBox>(wizard, "CheckBox6"));
    Click(Child<QCheckBox>(wizard, "CheckBox2"));
    for (const char* button : detour) {
      choose(wizard.get(), button);
      if (button == std::string("RadioButton4"))
        for (int i = 0; i < depthKeyPresses; ++i) QTest::keyClick(Child<QComboBox>(wizard, "ComboBox3"), Qt::Key_Down);
    }
    Type(Child<QLineEdit>(wizard, "EditSource"), "/data/out/*");
    Type(Child<QLineEdit>(wizard, "EditDestination"), "/pub/in/");
    return RuleFromWizard(*wizard, 1);
  };
  const CustomFtpRule direct = ruleAfter({}, 0);
  EXPECT_EQ(direct.rule_mode, profiles::rmUpload);
  EXPECT_EQ(direct.sync_subfolder_level, 0);
  EXPECT_EQ(direct.smart_transfer_type, profiles::cmSize);
  EXPECT_TRUE(direct.del_after_upload && direct.delete_source_sub_folders && direct.chmod);
  const std::pair<const char*, std::vector<const char*>> detours[] = {
      {"Synchronize, Back, Upload", {"RadioButton4", "RadioButton3"}},
      {"Synchronize, Download, Upload", {"RadioButton4", "RadioButton1", "RadioButton3"}},
      {"Download, Upload", {"RadioButton1", "RadioButton3"}},
  };
  for (const auto& [name, detour] : detours) {
    SCOPED_TRACE(name);
    const CustomFtpRule rule = ruleAfter(detour, 0);
    EXPECT_EQ(rule.sync_subfolder_level, direct.sync_subfolder_level);
    EXPECT_EQ(rule.smart_transfer_type, direct.smart_transfer_type);
    EXPECT_EQ(rule.del_after_upload, direct.del_after_upload);
    EXPECT_EQ(rule.delete_source_sub_folders, direct.delete_source_sub_folders);
    EXPECT_EQ(rule.chmod, direct.chmod);
    EXPECT_TRUE(rule == direct) << "and every other field";
  }
  // Two levels down from "process ALL subfolders": "not further than the 2 th level".
  EXPECT_EQ(ruleAfter({"RadioButton4", "RadioButton3"}, 2).sync_subfolder_level, 3);
}

// The deletion tick belongs to one side: changing the mirror side or the direction clears it, and
// the summary names the deletion while it is ticked.
TEST(WizardTest, DeletionTickStaysWithItsSide) {
  auto wizard = OpenNewRuleWizard();
  Click(Child<QRadioButton>(wizard, "RadioButton4"));
  Child<QComboBox>(wizard, "ComboBox4")->setCurrentIndex(1);
  Click(Child<QCheckBox>(wizard, "CheckBox18"));
  ASSERT_TRUE(Child<QCheckBox>(wizard, "CheckBox18")->isChecked());
  Click(Child<QPushButton>(wizard, "Button2"));
  Child<QLineEdit>(wizard, "EditSource")->setText("/l/*");
  Child<QLineEdit>(wizard, "EditDestination")->setText("/r/*");
  Click(Child<QPushButton>(wizard, "Button2"));
  Click(Child<QPushButton>(wizard, "Button2"));
  auto summaryHas = [&](const QString& text) {
    for (int i = 0; i < Child<QTreeWidget>(wizard, "davListView1")->topLevelItemCount(); ++i)
      if (Child<QTreeWidget>(wizard, "davListView1")->topLevelItem(i)->text(1) == text) return true;
    return false;
  };
  EXPECT_TRUE(summaryHas("Delete not associated remote files"));
  for (int i = 0; i < 3; ++i) Click(Child<QPushButton>(wizard, "Button3"));
  ASSERT_EQ(wizard->CurrentPage(), 0);
  Child<QComboBox>(wizard, "ComboBox4")->setCurrentIndex(2);
  EXPECT_EQ(Child<QCheckBox>(wizard, "CheckBox18")->text(), "Delete not associated local files");
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBox18")->isChecked());
  for (int i = 0; i < 3; ++i) Click(Child<QPushButton>(wizard, "Button2"));
  EXPECT_FALSE(summaryHas("Delete not associated local files"));
  EXPECT_FALSE(RuleFromWizard(*wizard, 1).SynchronizationDelete);
  for (int i = 0; i < 3; ++i) Click(Child<QPushButton>(wizard, "Button3"));
  Click(Child<QCheckBox>(wizard, "CheckBox18"));
  Click(Child<QRadioButton>(wizard, "RadioButton3"));
  Click(Child<QRadioButton>(wizard, "RadioButton4"));
  EXPECT_FALSE(Child<QCheckBox>(wizard, "CheckBox18")->isChecked());
}

// The real upload source dialog takes a folder: its "Select folder" button returns the folder
// selected in the list, which Open would only enter.
TEST(WizardTest, UploadSourceDialogTakesAFolder) {
  testsupport::TempDir dir("wizardfolder");
  std::filesystem::create_directory(dir / "reports");
  testsupport::WriteFile(dir / "reports" / "a.txt", "a");
  auto wizard = OpenNewRuleWizard();
  Click(Child<QRadioButton>(wizard, "RadioButton3"));
  bool found = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    dialog->setDirectory(QString::fromStdString(dir.path().string()));
    dialog->selectFile(QString::fromStdString((dir / "reports").string()));
    auto* pick = dialog->findChild<QPushButton*>("SelectFolderButton");
    found = pick != nullptr;
    if (pick)
      pick->click();
    else
      dialog->reject();
  });
  wizard->BrowseLocalPath();
  ASSERT_TRUE(found);
  EXPECT_EQ(Child<QLineEdit>(wizard, "EditSource")->text(), QString::fromStdString((dir / "reports").string()) + "/*");
}

// Every input of the wizard has a label bound to it or an accessible name.
TEST(WizardTest, EveryInputHasASpokenName) {
  auto wizard = OpenNewRuleWizard();
  QSet<QWidget*> labelled;
  for (QLabel* label : wizard->findChildren<QLabel*>())
    if (label->buddy()) labelled.insert(label->buddy());
  for (QWidget* w : wizard->findChildren<QWidget*>()) {
    const bool input = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w) ||
                       qobject_cast<QToolButton*>(w);
    if (!input || w->objectName().isEmpty() || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
    if (qobject_cast<QComboBox*>(w->parentWidget())) continue;  // an editable combo's own line
    EXPECT_TRUE(labelled.contains(w) || !w->accessibleName().isEmpty()) << w->objectName().toStdString();
  }
}

// The filter tab's boxes as a screen reader on Linux reads them: a combo box by a label bound to it
// (its own name there is its current entry), the other boxes by their names; in English and, where
// the language file holds the names, in its language.
TEST(WizardTest, FilterBoxesAreNamedAsReadersReadThem) {
  const auto spokenName = [](QWidget* box) {
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(box);
    if (reader->role() != QAccessible::ComboBox) return reader->text(QAccessible::Name);
    const auto labels = reader->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
  };
  const struct {
    const char* box;
    const char* english;
    const char* italian;
  } boxes[] = {
      {"ComboBox5", "Extension filter: exclude or include", "Filtro estensioni: escludi o includi"},
      {"Edit5", "Extensions", "Estensioni"},
      {"ComboBox8", "File name filter: exclude or include", "Filtro nomi di file: escludi o includi"},
      {"Edit13", "File name masks", "Maschere dei nomi di file"},
      {"ComboBox9", "Size filter", "Filtro dimensione"},
      {"ComboBox10", "Size unit", nullptr},
      {"ComboBox11", "Second size unit", nullptr},
      {"Edit8", "Subfolders to exclude", nullptr},
  };
  auto wizard = OpenNewRuleWizard();
  for (const auto& b : boxes)
    EXPECT_EQ(spokenName(Child<QWidget>(wizard.get(), b.box)), QString::fromUtf8(b.english)) << b.box;
  TranslateWizard(*wizard, QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources/Italian.lng");
  for (const auto& b : boxes)
    if (b.italian) EXPECT_EQ(spokenName(Child<QWidget>(wizard.get(), b.box)), QString::fromUtf8(b.italian)) << b.box;
}

// Remote picker, bookmarks and the local folder picker compose paths from the chosen folder and
// the mask already typed; remote paths split on "/" only.
TEST(WizardTest, PickerAndBookmarkComposition) {
  desktop::testing::ScriptedDialogs dialogs;
  QString picked;
  struct Case {
    int mode;
    QString first, second;
    std::function<void(TWizardForm&)> act;
    QString expectFirst, expectSecond;
  };
  const std::vector<Case> cases = {
      {0, "", "", [](TWizardForm& w) { w.BookmarkItemClick("/pub"); }, "/pub/*", ""},
      {0, "", "", [](TWizardForm& w) { w.BookmarkItemClick("/pub/"); }, "/pub/*", ""},
      {2, "/l/*", "/in/x.txt", [](TWizardForm& w) { w.BookmarkItemClick("/pub"); }, "/l/*", "/pub/x.txt"},
      {3, "/l/*", "/in/*", [](TWizardForm& w) { w.BookmarkItemClick("/pub/"); }, "/l/*", "/pub/*"},
      {0, "", "/d/*",
       [&](TWizardForm& w) {
         picked = "/pub/";
         w.BrowseRemotePath();
       },
       "/pub/*", "/d/*"},
      {2, "/l/*", "/in/x.txt",
       [&](TWizardForm& w) {
         picked = "/out/";
         w.BrowseRemotePath();
       },
       "/l/*", "/out/x.txt"},
      {0, "/data/*.log", "",
       [&](TWizardForm& w) {
         dialogs.folderAnswers = {"/logs/"};
         w.BrowseLocalPath();
       },
       "/data/*.log", "/logs/*.log"},
      {0, "/data/*.log", "",
       [&](TWizardForm& w) {
         dialogs.folderAnswers = {"/logs"};
         w.BrowseLocalPath();
       },
       "/data/*.log", "/logs/*.log"},
      {2, "", "/in/*",
       [&](TWizardForm& w) {
         w.chooseUploadSource = [](QWidget*, QString& chosen) {
           chosen = "/tmp";
           return true;
         };
         w.BrowseLocalPath();
       },
       "/tmp/*", "/in/*"},
  };
  for (const Case& c : cases) {
    auto wizard = OpenNewRuleWizard();
    wizard->pickRemotePath = [&picked](QWidget*, QString& path) {
      path = picked;
      return true;
    };
    wizard->SelectMode(c.mode);
    Child<QLineEdit>(wizard, "EditSource")->setText(c.first);
    Child<QLineEdit>(wizard, "EditDestination")->setText(c.second);
    c.act(*wizard);
    EXPECT_EQ(Child<QLineEdit>(wizard, "EditSource")->text(), c.expectFirst) << c.mode << " " << c.first.toStdString();
    EXPECT_EQ(Child<QLineEdit>(wizard, "EditDestination")->text(), c.expectSecond)
        << c.mode << " " << c.second.toStdString();
  }
}

// Permission digits become the permission text of the mode the server applies (fewer than three
// digits are the low ones); typing keeps to three octal digits.
TEST(WizardTest, PermissionText) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"754", "-rwxr-xr--"}, {"640", "-rw-r-----"}, {"7", "-------rwx"}, {"44", "----r--r--"}, {"", "-"}};
  for (const auto& [digits, text] : cases) EXPECT_EQ(TWizardForm::PermissionText(digits), text) << digits.toStdString();
  auto wizard = OpenNewRuleWizard();
  wizard->SelectMode(profiles::rmUpload);
  Click(Child<QCheckBox>(wizard, "CheckBox2"));
  Type(Child<QLineEdit>(wizard, "Edit3"), "6a98401");
  EXPECT_EQ(Child<QLineEdit>(wizard, "Edit3")->text(), "640");
  EXPECT_EQ(Child<QLabel>(wizard, "Label19")->text(), "-rw-r-----");
}

CustomFtpRule FullRule(int mode) {
  CustomFtpRule r = MakeRule(5, mode, "/remote/*.dat", "/local/dat/*");
  r.SynchronizationType = mode == profiles::rmSynchronize ? profiles::stMirrorRemote : 0;
  r.SynchronizationDelete = mode == profiles::rmSynchronize;
  r.sync_subfolder_level = 4;
  r.smart_transfer_type = mode == profiles::rmSynchronize ? profiles::cmTimestamp : profiles::cmSize;
  r.dest_file_exists = profiles::deBackup;
  r.use_temp_destination_file = false;
  r.check_source_is_locked = true;
  r.del_after_upload = mode != profiles::rmSynchronize;
  r.delete_source_sub_folders = mode != profiles::rmSynchronize;
  r.to_upper = true;
  r.process_not_older = true;
  r.process_not_older_index = 6;
  r.chmod = mode == profiles::rmUpload;
  r.chmod_value = 640;
  r.is_wait_before_run = true;
  r.wait_before_run = 120;
  r.extrude_by_extension = true;
  r.extrude_by_extension_inc_enc = true;
  r.extrude_by_filename = true;
  r.extrude_filename_list = "old_*";
  r.FilterBySize = true;
  r.FilterBySizeType = 2;
  r.FilterBySizeA_size = 10;
  r.FilterBySizeA_range = 1;
  r.FilterBySizeB_size = 20;
  r.FilterBySizeB_range = 2;
  r.extrude_folder_by_name = true;
  r.extrude_folder_list = "/tmp;";
  r.run_after_complete = true;
  r.run_after_complete_param = "/usr/bin/logger";
  r.run_after_complete_param2 = "%local_file%";
  r.run_after_complete_param3 = true;
  r.run_before_queue_build = true;
  r.run_before_queue_build_param = "/usr/bin/true";
  r.run_ftp_script_before_build_queue = true;
  r.ftp_script_text_before_build_queue = "PWD";
  r.run_ftp_script_after_complete = true;
  r.run_ftp_script_after_complete_param1 = true;
  r.is_send_email_new = profiles::emOnFailure;
  r.send_to_address = "ops@example.com";
  r.send_to_subject = "Failed";
  r.send_to_message_body = "Line 1\nLine 2";
  r.send_to_attached_file = "/var/log/x.log";
  return r;
}

// Editing a rule and finishing without a change gives the same rule: the direction keeps its paths,
// Synchronize keeps its depth, an MD5 rule on SFTP keeps MD5.
TEST(WizardTest, EditThenFinishUntouchedGivesAnEqualRule) {
  struct Case {
    const char* name;
    CustomFtpRule rule;
    bool sftp;
  };
  CustomFtpRule md5 = FullRule(profiles::rmDownload);
  md5.smart_transfer_type = profiles::cmMd5;
  md5.MD5_COMMAND = "md5sum";
  const std::vector<Case> cases = {
      {"download", FullRule(profiles::rmDownload), false},
      {"upload", FullRule(profiles::rmUpload), false},
      {"synchronize with depth", FullRule(profiles::rmSynchronize), false},
      {"md5 on sftp", md5, true},
  };
  for (const Case& c : cases) {
    TWizardForm wizard;
    FillWizardFromRule(wizard, c.rule, c.sftp);
    wizard.open();
    QApplication::processEvents();
    FinishWizard(&wizard);
    ASSERT_EQ(wizard.result(), QDialog::Accepted) << c.name;
    CustomFtpRule back = RuleFromWizard(wizard, c.rule.rule_number);
    back.rule_state = c.rule.rule_state;
    EXPECT_EQ(back, c.rule) << c.name;
  }
}

// Enter does nothing while Next is disabled (no direction, an empty path); it advances otherwise.
TEST(WizardTest, EnterRespectsADisabledNext) {
  TWizardForm wizard;
  wizard.open();
  QApplication::processEvents();
  EXPECT_FALSE(Child<QPushButton>(wizard, "Button2")->isEnabled());  // no direction yet
  QTest::keyClick(&wizard, Qt::Key_Return);
  EXPECT_EQ(wizard.CurrentPage(), 0);
  Click(Child<QRadioButton>(wizard, "RadioButton3"));
  QTest::keyClick(&wizard, Qt::Key_Return);
  EXPECT_EQ(wizard.CurrentPage(), 1);
  QTest::keyClicks(Child<QLineEdit>(wizard, "EditSource"), "/l/*");
  EXPECT_FALSE(Child<QPushButton>(wizard, "Button2")->isEnabled());
  QTest::keyClick(Child<QLineEdit>(wizard, "EditSource"), Qt::Key_Return);
  EXPECT_EQ(wizard.CurrentPage(), 1);
  QTest::keyClicks(Child<QLineEdit>(wizard, "EditDestination"), "/r/*");
  QTest::keyClick(Child<QLineEdit>(wizard, "EditDestination"), Qt::Key_Return);
  EXPECT_EQ(wizard.CurrentPage(), 2);
}

// Finish is refused while permissions are on without digits; off and empty stores 0.
TEST(WizardTest, FinishNeedsPermissionDigits) {
  desktop::testing::ScriptedDialogs dialogs;
  auto wizard = OpenNewRuleWizard();
  Click(Child<QRadioButton>(wizard, "RadioButton3"));
  Click(Child<QPushButton>(wizard, "Button2"));
  Child<QLineEdit>(wizard, "EditSource")->setText("/l/*");
  Child<QLineEdit>(wizard, "EditDestination")->setText("/r/*");
  Click(Child<QPushButton>(wizard, "Button2"));
  Click(Child<QCheckBox>(wizard, "CheckBox2"));
  Child<QLineEdit>(wizard, "Edit3")->clear();
  Click(Child<QPushButton>(wizard, "Button2"));
  Click(Child<QPushButton>(wizard, "Button2"));  // Finish
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_EQ(wizard->CurrentPage(), 2);
  Click(Child<QCheckBox>(wizard, "CheckBox2"));
  FinishWizard(wizard.get());
  ASSERT_EQ(wizard->result(), QDialog::Accepted);
  const CustomFtpRule rule = RuleFromWizard(*wizard, 1);
  EXPECT_FALSE(rule.chmod);
  EXPECT_EQ(rule.chmod_value, 0);
}

// A new rule on SFTP: no MD5 entry, shell examples that fetch nothing; the summary is built once.
TEST(WizardTest, NewSftpRuleAndSummary) {
  auto wizard = OpenNewRuleWizard(true);
  EXPECT_EQ(Child<QComboBox>(wizard, "ComboBox6")->count(), 3);
  EXPECT_TRUE(Child<QsciScintilla>(wizard, "SynEdit1")->text().contains("\nwho\n"));
  EXPECT_TRUE(Child<QsciScintilla>(wizard, "SynEdit3")->text().contains("\npwd\n"));
  EXPECT_FALSE(Child<QsciScintilla>(wizard, "SynEdit3")->text().contains("wget"));
  EXPECT_FALSE(Child<QsciScintilla>(wizard, "SynEdit1")->text().contains("MDTM"));
  Click(Child<QPushButton>(wizard, "Button2"));
  Child<QLineEdit>(wizard, "EditSource")->setText("/pub/*");
  Child<QLineEdit>(wizard, "EditDestination")->setText("/in/*");
  Click(Child<QPushButton>(wizard, "Button2"));
  Click(Child<QPushButton>(wizard, "Button2"));
  const int rows = Child<QTreeWidget>(wizard, "davListView1")->topLevelItemCount();
  Click(Child<QPushButton>(wizard, "Button3"));
  Click(Child<QPushButton>(wizard, "Button2"));
  EXPECT_EQ(Child<QTreeWidget>(wizard, "davListView1")->topLevelItemCount(), rows);
  EXPECT_EQ(Child<QTreeWidget>(wizard, "davListView1")->topLevelItem(0)->text(1), "Download");
  EXPECT_EQ(Child<QTreeWidget>(wizard, "davListView1")->topLevelItem(5)->text(1),
            "Subfolders: Don't process subfolders");
}

}  // namespace
}  // namespace desktop::editor
