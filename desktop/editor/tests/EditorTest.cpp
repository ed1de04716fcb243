// The task editor: a profile made and changed through its pages and the rule wizard, what OK stores,
// when closing asks, what OK refuses, and the way between profile and editor.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <optional>

#include "desktop/editor/tests/EditorTestSupport.h"
#include "tests/support/Waiting.h"

namespace desktop::editor {
namespace {

using namespace desktop::editor::testing;
using profiles::CustomFtpServer;

// One value set on a page and the profile field it must reach.
struct PageCase {
  // Printed when the stored value is wrong, because all cases share one editor and one saved
  // profile.
  const char* name;
  // Works on the widgets by object name, the way a user would, and must not disturb a field that
  // another case checks.
  std::function<void(TAddEdit&)> set;
  // Looks at the saved profile only, after the editor has been accepted.
  std::function<bool(const CustomFtpServer&)> stored;
};

// New profile: a rule added through the wizard and a value on every page reach the saved profile;
// the rule is a plain Download of the two typed paths.
TEST(EditorTest, NewProfileStoresWizardRuleAndEveryPage) {
  desktop::testing::ScriptedDialogs dialogs;
  // The single answer for a file dialog. The certificate case uses it up when it clicks Button3,
  // and the path must then turn up in ssl_pem_cert_file.
  dialogs.fileAnswers = {{"/certs/client.crt"}};
  EditorContext context;
  context.isNew = true;
  // All setters run one after another on the same editor, then OK is clicked once, then all checks
  // run. Some expected values include what a new profile starts with: three steps down must give 7
  // retries, so the box starts at 10, and ticking SFTP version item 5 must give 40, which is 32
  // for that item plus 8 for one ticked already.
  const std::vector<PageCase> cases = {
      {"host", [](TAddEdit& e) { QTest::keyClicks(Child<QLineEdit>(e, "Edit1"), "files.example.net"); },
       [](const CustomFtpServer& p) { return p.server_ip == "files.example.net"; }},
      {"port", [](TAddEdit& e) { Type(Child<QLineEdit>(e, "Edit2"), "2121"); },
       [](const CustomFtpServer& p) { return p.server_port == 2121; }},
      {"user", [](TAddEdit& e) { Type(Child<QLineEdit>(e, "Edit3"), "bob"); },
       [](const CustomFtpServer& p) { return p.server_user_name == "bob"; }},
      {"password", [](TAddEdit& e) { Type(Child<QLineEdit>(e, "Edit4"), "pw"); },
       [](const CustomFtpServer& p) { return p.server_user_password == "pw"; }},
      {"transfer type", [](TAddEdit& e) { Child<QComboBox>(e, "TransferTypeComboBox")->setCurrentIndex(2); },
       [](const CustomFtpServer& p) { return p.transfer_type == 2; }},
      {"retries", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit17")->stepBy(-3); },
       [](const CustomFtpServer& p) { return p.relogin_count == 7; }},
      {"utf8", [](TAddEdit& e) { Click(Child<QCheckBox>(e, "CheckBox15")); },
       [](const CustomFtpServer& p) { return p.disable_utf8; }},
      {"description", [](TAddEdit& e) { Child<QPlainTextEdit>(e, "Edit26")->setPlainText("Backups\nnightly"); },
       [](const CustomFtpServer& p) { return p.server_description == "Backups\nnightly"; }},
      {"socks proxy",
       [](TAddEdit& e) {
         // Index 2 is the SOCKS kind, and the stored proxy_used_type is that same index. The host
         // box is typed into as it stands, while Type replaces the port it already holds.
         Child<QComboBox>(e, "ProxyComboBox")->setCurrentIndex(2);
         QTest::keyClicks(Child<QLineEdit>(e, "Edit5"), "socks.local");
         Type(Child<QLineEdit>(e, "Edit6"), "1081");
       },
       [](const CustomFtpServer& p) {
         return p.proxy_used_type == 2 && p.proxy_socks_ip == "socks.local" && p.proxy_socks_port == 1081;
       }},
      {"certificate",
       [](TAddEdit& e) {
         Child<QComboBox>(e, "SSLAuthComboBox")->setCurrentIndex(1);
         Click(Child<QPushButton>(e, "Button3"));
       },
       [](const CustomFtpServer& p) { return p.ssl_auth_type == 1 && p.ssl_pem_cert_file == "/certs/client.crt"; }},
      {"list command",
       [](TAddEdit& e) {
         // Both the index and the text are stored, so the text is set after the choice and cannot
         // be overwritten by it.
         Child<QComboBox>(e, "ComboBox6")->setCurrentIndex(3);
         Type(Child<QLineEdit>(e, "Edit31"), "LIST -a");
       },
       [](const CustomFtpServer& p) { return p.list_command_index == 3 && p.list_command_text == "LIST -a"; }},
      {"bandwidth", [](TAddEdit& e) { Type(Child<QLineEdit>(e, "Edit20"), "100"); },
       [](const CustomFtpServer& p) { return p.down_band_limit == 100; }},
      {"log name", [](TAddEdit& e) { QTest::keyClicks(Child<QLineEdit>(e, "Edit11"), "nightly"); },
       [](const CustomFtpServer& p) { return p.server_log_file_name == "nightly"; }},
      {"log size", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit16")->setValue(200); },
       [](const CustomFtpServer& p) { return p.server_log_max_size == 200; }},
      {"daily schedule",
       [](TAddEdit& e) {
         // Index 2 is the daily kind. The start of 10:30 is stored as 10 * 3600 + 30 * 60 = 37800
         // seconds. The click on Vosk1 unticks a day that starts out ticked, which is entry 0 of
         // server_work_days, while entry 1 stays 1. The stop time is not touched here and must
         // come out as 86399, which is 23:59:59.
         Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(2);
         Click(Child<QCheckBox>(e, "CheckBox20"));
         Child<QTimeEdit>(e, "DateTimePicker1")->setTime(QTime(10, 30));
         Click(Child<QCheckBox>(e, "Vosk1"));
       },
       [](const CustomFtpServer& p) {
         return p.scheduler_type_new == 2 && p.scheduler_repetitive && p.server_start_time.SecondsOfDay() == 37800 &&
                p.server_work_days[0] == 0 && p.server_work_days[1] == 1 && p.server_stop_time.SecondsOfDay() == 86399;
       }},
      {"program before connect",
       [](TAddEdit& e) {
         Click(Child<QCheckBox>(e, "CheckBox9"));
         QTest::keyClicks(Child<QLineEdit>(e, "Edit32"), "/usr/bin/true");
       },
       [](const CustomFtpServer& p) { return p.run_before_connect && p.run_before_connect_param1 == "/usr/bin/true"; }},
      {"login script",
       [](TAddEdit& e) {
         Click(Child<QCheckBox>(e, "CheckBox10"));
         // The script editor's text is set in one go; the line break must survive the way into the
         // profile.
         Child<QsciScintilla>(e, "SynEdit1")->setText("NOOP\nPWD");
       },
       [](const CustomFtpServer& p) {
         return p.script_before_process && p.script_before_process_param1 == "NOOP\nPWD";
       }},
      {"sftp versions",
       [](TAddEdit& e) { Child<QListWidget>(e, "CheckListBox1")->item(5)->setCheckState(Qt::Checked); },
       [](const CustomFtpServer& p) { return p.sftp_versions_new == 40; }},
      {"terminal rows", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit53")->setValue(30); },
       [](const CustomFtpServer& p) { return p.terminal.Rows == 30; }},
      {"alert mail",
       [](TAddEdit& e) {
         Click(Child<QCheckBox>(e, "CheckBox30"));
         QTest::keyClicks(Child<QLineEdit>(e, "Edit49"), "ops@example.com");
         Child<QsciScintilla>(e, "SynEdit6")->setText("Connection lost");
       },
       [](const CustomFtpServer& p) {
         return p.profile_is_send_email && p.profile_send_to_address == "ops@example.com" &&
                p.profile_send_to_message_body == "Connection lost";
       }},
  };
  CustomFtpServer profile;
  auto editor = OpenEditor(profile, context);
  // The rule is added before the page values are set, so it also has to survive every later change
  // on the pages.
  AddRuleThroughWizard(*editor, "/pub/reports/*.csv", "/srv/reports/*");
  for (const PageCase& c : cases) c.set(*editor);
  Click(Child<QPushButton>(editor, "Button1"));
  ASSERT_EQ(editor->result(), QDialog::Accepted);
  // The accepted values are carried into the profile by this call, so the checks below must come
  // after it.
  StoreProfileEditor(*editor, profile, context);

  // EXPECT and not ASSERT, so one run reports every field that failed to arrive.
  for (const PageCase& c : cases) EXPECT_TRUE(c.stored(profile)) << c.name;
  // Stops the test here if the count is wrong, since the first rule is accessed by index right
  // after.
  ASSERT_EQ(profile.rules.size(), 1u);
  EXPECT_EQ(profile.server_rule_cout, 1);
  const profiles::CustomFtpRule& rule = profile.rules[0];
  EXPECT_EQ(rule.rule_number, 1);
  EXPECT_TRUE(rule.rule_state);
  EXPECT_EQ(rule.rule_mode, profiles::rmDownload);
  EXPECT_EQ(rule.ftp_server_files, "/pub/reports/*.csv");
  EXPECT_EQ(rule.local_host_files, "/srv/reports/*");
  EXPECT_EQ(rule.smart_transfer_type, profiles::cmTimestamp);
  // A decimal number whose digits are read as the mode: 754 here, not the octal literal 0754.
  EXPECT_EQ(rule.chmod_value, 754);
  EXPECT_EQ(rule.wait_before_run, 10);
  EXPECT_EQ(rule.extrude_folder_list, "/tmp; /temp; /bak; /old;");
  EXPECT_FALSE(rule.run_after_complete);
  // The parameter text is stored although running a program is switched off, so the proposed
  // placeholders are still there when a user switches it on later.
  EXPECT_EQ(rule.run_after_complete_param2,
            "%local_file% %remote_file% %c_hh%:%c_min%:%c_sec% %c_yyyy%-%c_mm%-%c_dd% %remote_host%");
  EXPECT_EQ(profile.server_description, "Backups\nnightly");
}

// Cancel and No in the save question leave the profile as it was; an untouched editor closes
// without a question.
TEST(EditorTest, CancelAndNoLeaveTheProfileUntouched) {
  desktop::testing::ScriptedDialogs dialogs;
  const CustomFtpServer original = SavedProfile();
  // The editor works from this copy, and the untouched original is what it is compared with at the
  // end.
  CustomFtpServer profile = original;
  {
    // Each block destroys its editor before the next one opens, so the second starts from the
    // profile as the first left it.
    auto editor = OpenEditor(profile);
    EXPECT_TRUE(PressEscape(*editor));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(editor->result(), QDialog::Rejected);
  }
  {
    auto editor = OpenEditor(profile);
    // keyClicks adds to the text that is already in the box, where Type would replace it. Either
    // way the host now differs from the profile.
    QTest::keyClicks(Child<QLineEdit>(editor, "Edit1"), ".org");
    Click(Child<QPushButton>(editor, "Button2"));
    ASSERT_EQ(dialogs.messages.size(), 1);  // Cancel of the question (the default answer): still open
    EXPECT_TRUE(editor->isVisible());
    // Set only after the first question, which had to run without an answer. Escape asks again,
    // takes this No, and the editor closes as rejected.
    dialogs.messageAnswers = {IDNO};
    EXPECT_TRUE(PressEscape(*editor));
    EXPECT_EQ(editor->result(), QDialog::Rejected);
  }
  // Compares the whole profile, so a single field written on either way out would show.
  EXPECT_EQ(profile, original);
}

// Looking is no change: visiting every page, and switching a kind and back, leaves Esc silent; a real
// change after the visits still asks.
TEST(EditorTest, VisitingPagesIsNoChange) {
  for (const int protocol : {profiles::ptFtp, profiles::ptSftp}) {
    // The run with a change is the counterpart: it shows that the visits did not simply leave the
    // comparison unable to notice anything.
    for (const bool change : {false, true}) {
      desktop::testing::ScriptedDialogs dialogs;
      CustomFtpServer profile = SavedProfile();
      profile.protocol_type = protocol;
      auto editor = OpenEditor(profile);
      std::vector<QTreeWidgetItem*> nodes;
      for (QTreeWidgetItemIterator it(Child<QTreeWidget>(editor, "TreeView1")); *it; ++it) nodes.push_back(*it);
      // Walking from the last node to the first makes each selection a real change of the current
      // node and ends on the first one.
      std::reverse(nodes.begin(), nodes.end());
      for (QTreeWidgetItem* node : nodes) {
        Child<QTreeWidget>(editor, "TreeView1")->setCurrentItem(node);
        // Lets anything a page does on being shown happen now, so that it would count as a change
        // when Escape is pressed.
        QApplication::processEvents();
      }
      for (QComboBox* kind : {Child<QComboBox>(editor, "ProxyComboBox"), Child<QComboBox>(editor, "ComboBox7"),
                              Child<QComboBox>(editor, "ComboBox9"), Child<QComboBox>(editor, "SSLAuthComboBox")}) {
        const int was = kind->currentIndex();
        // Every kind is chosen once, from the last to the first, and then the old one is restored.
        // Whatever a switch does to dependent boxes must either be undone by switching back or not
        // count as a stored value.
        for (int i = kind->count() - 1; i >= 0; --i) kind->setCurrentIndex(i);
        kind->setCurrentIndex(was);
      }
      if (change) QTest::keyClicks(Child<QLineEdit>(editor, "Edit1"), "x");
      // PressEscape returns whether the editor closed. With a change and no scripted answer the
      // question counts as cancelled, so the editor stays open and exactly one question has been
      // asked.
      EXPECT_EQ(PressEscape(*editor), !change) << protocol;
      EXPECT_EQ(dialogs.messages.size(), change ? 1 : 0) << protocol;
    }
  }
}

// Every value OK stores counts: each change below makes Esc ask the save question.
TEST(EditorTest, EveryStoredValueMakesEscapeAsk) {
  // Each entry gets its own editor on a fresh SavedProfile, so changes never add up. The value set
  // must differ from what SavedProfile holds; with an equal value nothing changes, Escape closes
  // silently and the entry fails. When a stored value is added to the editor, an entry here shows
  // that the comparison covers it.
  const std::vector<std::pair<const char*, std::function<void(TAddEdit&)>>> changes = {
      {"host", [](TAddEdit& e) { QTest::keyClicks(Child<QLineEdit>(e, "Edit1"), "x"); }},
      {"port", [](TAddEdit& e) { QTest::keyClicks(Child<QLineEdit>(e, "Edit2"), "1"); }},
      {"protocol", [](TAddEdit& e) { Child<QComboBox>(e, "ProtocolComboBox")->setCurrentIndex(1); }},
      {"passive", [](TAddEdit& e) { Click(Child<QCheckBox>(e, "CheckBox3")); }},
      {"retries", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit17")->stepBy(1); }},
      {"time zone", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit28")->stepBy(1); }},
      {"time zone learned", [](TAddEdit& e) { Click(Child<QCheckBox>(e, "ZoneFromServerCheckBox")); }},
      {"description", [](TAddEdit& e) { Child<QPlainTextEdit>(e, "Edit26")->setPlainText("other"); }},
      {"proxy password", [](TAddEdit& e) { Child<QLineEdit>(e, "Edit10")->setText("p"); }},
      {"tls version", [](TAddEdit& e) { Child<QComboBox>(e, "ComboBox1")->setCurrentIndex(3); }},
      {"keep alive", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit59")->setValue(5); }},
      {"socket timeout", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit60")->setValue(5); }},
      {"buffer", [](TAddEdit& e) { Child<QComboBox>(e, "ComboBox5")->setCurrentIndex(3); }},
      {"interval", [](TAddEdit& e) { Child<QTimeEdit>(e, "DateTimePicker3")->setTime(QTime(0, 20)); }},
      {"stop time", [](TAddEdit& e) { Child<QTimeEdit>(e, "DateTimePicker2")->setTime(QTime(22, 0)); }},
      {"weekday", [](TAddEdit& e) { Click(Child<QCheckBox>(e, "Subo1")); }},
      {"crontab", [](TAddEdit& e) { Child<QsciScintilla>(e, "SynEdit3")->setText("0 * * * *"); }},
      {"watch wait", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit36")->setValue(50); }},
      {"filter list", [](TAddEdit& e) { Child<QLineEdit>(e, "Edit35")->setText("log"); }},
      {"login script", [](TAddEdit& e) { Child<QsciScintilla>(e, "SynEdit1")->setText("NOOP"); }},
      {"logout script", [](TAddEdit& e) { Child<QsciScintilla>(e, "SynEdit2")->setText("NOOP"); }},
      {"shell script", [](TAddEdit& e) { Child<QsciScintilla>(e, "SynEdit4")->setText("ls"); }},
      {"shell logout", [](TAddEdit& e) { Child<QsciScintilla>(e, "SynEdit5")->setText("ls"); }},
      {"sftp tunnel port", [](TAddEdit& e) { Child<QLineEdit>(e, "Edit43")->setText("8080"); }},
      {"sftp version",
       [](TAddEdit& e) { Child<QListWidget>(e, "CheckListBox1")->item(2)->setCheckState(Qt::Checked); }},
      {"compression", [](TAddEdit& e) { Child<QSpinBox>(e, "Edit46")->setValue(3); }},
      {"terminal colour", [](TAddEdit& e) { Child<QComboBox>(e, "ComboBox12")->setCurrentIndex(4); }},
      {"terminal font", [](TAddEdit& e) { Child<QLabel>(e, "Label90")->setText("Monospace"); }},
      {"terminal font size", [](TAddEdit& e) { Child<QLabel>(e, "Label91")->setText("12"); }},
      {"mail body", [](TAddEdit& e) { Child<QsciScintilla>(e, "SynEdit6")->setText("Lost"); }},
      {"mail subject", [](TAddEdit& e) { Child<QLineEdit>(e, "Edit50")->setText("Alert"); }},
      {"bookmarks", [](TAddEdit& e) { e.FBookmarks << "/pub"; }},
      {"rule check",
       [](TAddEdit& e) { Child<QTreeWidget>(e, "ListView1")->topLevelItem(0)->setCheckState(0, Qt::Unchecked); }},
      {"rule add", [](TAddEdit& e) { AddRuleThroughWizard(e, "/a/*", "/b/*"); }},
      {"rule delete",
       [](TAddEdit& e) {
         // The rule commands act on the current row, so it is chosen first. The saved profile has
         // two rules, and this takes the second.
         Child<QTreeWidget>(e, "ListView1")->setCurrentItem(Child<QTreeWidget>(e, "ListView1")->topLevelItem(1));
         Child<QAction>(e, "ToolButton3")->trigger();
       }},
      {"rule move",
       [](TAddEdit& e) {
         // The second row is used because the command moves a rule up. The two rules then change
         // places, which alters only their order, and that alone must count.
         Child<QTreeWidget>(e, "ListView1")->setCurrentItem(Child<QTreeWidget>(e, "ListView1")->topLevelItem(1));
         Child<QAction>(e, "ToolButton5")->trigger();
       }},
      {"rule reverse",
       [](TAddEdit& e) {
         // The first rule is a Download. Reversing it gives an Upload with its two paths swapped.
         Child<QTreeWidget>(e, "ListView1")->setCurrentItem(Child<QTreeWidget>(e, "ListView1")->topLevelItem(0));
         Child<QAction>(e, "ToolButton8")->trigger();
       }},
      {"rule clone",
       [](TAddEdit& e) {
         // The copy is appended as a third rule, so the number of rules changes even though its
         // paths are the same.
         Child<QTreeWidget>(e, "ListView1")->setCurrentItem(Child<QTreeWidget>(e, "ListView1")->topLevelItem(0));
         Child<QAction>(e, "ToolButton9")->trigger();
       }},
      {"rule wizard edit",
       [](TAddEdit& e) {
         Child<QTreeWidget>(e, "ListView1")->setCurrentItem(Child<QTreeWidget>(e, "ListView1")->topLevelItem(0));
         Child<QAction>(e, "ToolButton2")->trigger();
         // Lets the wizard finish opening before its form is fetched from the editor and its
         // widgets are used.
         QApplication::processEvents();
         TWizardForm* w = e.WizardForm;
         // Looked up in the wizard, so this is the wizard's own Button2 and not the editor's
         // Cancel, which has the same object name.
         Click(Child<QPushButton>(w, "Button2"));
         Type(Child<QLineEdit>(w, "EditDestination"), "/data/other/*");
         FinishWizard(w);
         // Gives the finished wizard the chance to hand its rule back to the row before Escape
         // compares the rules.
         QApplication::processEvents();
       }},
      {"rule script line joined",
       [](TAddEdit& e) {
         // The saved script has PWD and CWD / on two lines. Joining them keeps every visible
         // character and drops only the line break, so a comparison that ignored line ends would
         // miss it. BlanksAroundRuleTextsAreNoChange holds the opposite limit: blanks at the ends
         // of lines do not count.
         auto* row = static_cast<RuleRow*>(Child<QTreeWidget>(e, "ListView1")->topLevelItem(0));
         row->rule->ftp_script_text = "PWDCWD /";
       }},
  };
  for (const auto& [name, change] : changes) {
    desktop::testing::ScriptedDialogs dialogs;  // the save question is cancelled
    auto editor = OpenEditor(SavedProfile());
    // Deleting a rule asks for confirmation first. The Yes is used up by that question, so the
    // save question that follows is still cancelled like in the other entries.
    if (std::string(name) == "rule delete") dialogs.messageAnswers = {IDYES};
    change(*editor);
    // Counted after the change, so a question asked by the change itself, such as the one before a
    // delete, is not mistaken for the save question.
    const qsizetype asked = dialogs.messages.size();
    EXPECT_FALSE(PressEscape(*editor)) << name;
    // The last message is read next, so the test stops if there was none.
    ASSERT_EQ(dialogs.messages.size(), asked + 1) << name;
    EXPECT_EQ(dialogs.messages.last().text, editor->FSaveQuestion) << name;
  }
}

// A rule line that only gains blanks at its ends is no change.
TEST(EditorTest, BlanksAroundRuleTextsAreNoChange) {
  desktop::testing::ScriptedDialogs dialogs;
  auto editor = OpenEditor(SavedProfile());
  auto* row = static_cast<RuleRow*>(Child<QTreeWidget>(editor, "ListView1")->topLevelItem(0));
  // Blanks are put before and after the first line and after the second, and below around a path.
  // The row's rule is altered directly, so what is tested is the comparison on closing and not any
  // clean-up by the wizard.
  row->rule->ftp_script_text = "  PWD \nCWD /  ";
  row->rule->ftp_server_files = " /pub/*.txt ";
  EXPECT_TRUE(PressEscape(*editor));
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

struct RefusalCase {
  // Shown in failures with (OK) or (Yes) behind it, to tell the two ways of saving apart.
  const char* name;
  std::function<void(TAddEdit&)> set;
  int page;  // an EditorPage
  // Object name of the widget that must have the focus after the refusal.
  const char* focus;
  QString message;  // empty: no message
};

// A function in spite of its name. It puts the label in front of the shared text, so the argument
// must be the label as the message shows it: Port gives a message that starts with "Port: the port
// must be".
QString kPortMessage(const char* field) {
  return QStringLiteral("%1: the port must be a number from 1 to 65535.").arg(field);
}

// Chooses an FTP proxy kind and types into its port box.
std::function<void(TAddEdit&)> ProxyPort(int kind, const char* box, const char* text) {
  // The arguments are captured by value because the returned function runs long after this call
  // has ended. The texts are held as plain pointers, so callers must pass strings that live as
  // long as the cases, such as literals.
  return [=](TAddEdit& e) {
    Child<QComboBox>(e, "ProxyComboBox")->setCurrentIndex(kind);
    // Type replaces the content, so an empty text leaves the box empty, which is one of the
    // refused cases.
    Type(Child<QLineEdit>(e, box), text);
  };
}

RefusalCase CrontabCase(const char* lines, const char* message) {
  // The crontab text doubles as the name of the case, so a failure shows the very lines that were
  // tried.
  return {lines,
          [=](TAddEdit& e) {
            Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(3);
            Child<QsciScintilla>(e, "SynEdit3")->setText(lines);
          },
          5, "SynEdit3", message};
}

// A daily schedule starting at 10:30:00, repeated, that stops at `stop`.
RefusalCase DailyStopCase(const char* name, QTime stop, const char* message) {
  return {name,
          [=](TAddEdit& e) {
            // Index 2 is the daily kind, the one where the stop time is compared with the start.
            Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(2);
            Child<QTimeEdit>(e, "DateTimePicker1")->setTime(QTime(10, 30, 0));
            // setChecked gives a known state whatever the profile held, where a click would only
            // turn the present state round. Repeating and the stop time are both switched on, so
            // the value in DateTimePicker2 is the one that counts.
            Child<QCheckBox>(e, "CheckBox20")->setChecked(true);
            Child<QCheckBox>(e, "CheckBox21")->setChecked(true);
            Child<QTimeEdit>(e, "DateTimePicker2")->setTime(stop);
          },
          5, "DateTimePicker2", message};
}

// At the built-in size of settings.xml (620 x 630) the task editor opens large enough for its pages
// in every shipped language, without a window manager to hold it to its minimum: the first page lies
// inside the window, needs no scroll bar and shows its description box whole.
TEST(EditorTest, FirstPageFitsInEveryLanguage) {
  // The folder comes from the environment. If the variable is not set, the path becomes /resources
  // and the count of files below is what fails.
  const QDir resources(QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources");
  const QStringList files = resources.entryList({"*.lng"});
  // Keeps the loop from passing with no files at all. The number has to be raised when a language
  // is added.
  ASSERT_EQ(files.size(), 6);
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    desktop::testing::ScriptedDialogs dialogs;
    EditorContext context;
    context.languageFile = resources.filePath(file);
    // Created directly and not through OpenEditor, because the size has to be set before the
    // window is shown for the first time.
    auto editor = CreateProfileEditor(nullptr, SavedProfile(), context);
    editor->resize(620, 630);
    editor->show();
    QApplication::processEvents();
    editor->ShowNode(0);
    // The new page gets its final geometry only when the layout events have run; measured earlier,
    // the rectangles could be stale.
    QApplication::processEvents();
    auto* page = Child<QStackedWidget>(editor, "PageControl3")->currentWidget();
    // The page's rectangle in window coordinates. If the page needs more room than the window
    // gives, part of it lies outside the window's rectangle and contains returns false.
    const QRect pageInWindow(page->mapTo(editor.get(), QPoint(0, 0)), page->size());
    EXPECT_TRUE(editor->rect().contains(pageInWindow)) << editor->width() << "x" << editor->height();
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // The sizes in the message are those the editor really took, which can be larger than the 620
    // x 630 asked for.
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << editor->width() << "x" << editor->height();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << editor->width() << "x" << editor->height();
    auto* description = Child<QPlainTextEdit>(editor, "Edit26");
    // Measured against the viewport, the part of the scrolled page that can be seen, so a box cut
    // off at an edge fails even if no scroll bar shows.
    const QRect shown(description->mapTo(scroll->viewport(), QPoint(0, 0)), description->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
  }
}

// OK refuses what the engine could not use, shows the page and focuses the box; so does "Yes" in the
// save question.
TEST(EditorTest, RefusedSaveStaysOnTheRightPage) {
  // Each case starts from a valid SavedProfile and breaks one thing, so the page, the focus and
  // the message must all come from that one value. Numbers sit just outside their limits where
  // possible: port 0, minute 60, hour 25 against 23, weekday 7. An empty host is the one case
  // without a message; a host made of blanks gets one.
  const std::vector<RefusalCase> cases = {
      {"empty host", [](TAddEdit& e) { Child<QLineEdit>(e, "Edit1")->clear(); }, 0, "Edit1", {}},
      {"empty port", [](TAddEdit& e) { Child<QLineEdit>(e, "Edit2")->clear(); }, 0, "Edit2", kPortMessage("Port")},
      {"port 0", [](TAddEdit& e) { Type(Child<QLineEdit>(e, "Edit2"), "0"); }, 0, "Edit2", kPortMessage("Port")},
      {"port 70000", [](TAddEdit& e) { Type(Child<QLineEdit>(e, "Edit2"), "70000"); }, 0, "Edit2",
       kPortMessage("Port")},
      {"ftp proxy port 0", ProxyPort(1, "Edit8", "0"), 1, "Edit8", kPortMessage("FTP proxy port")},
      {"ftp proxy port empty", ProxyPort(1, "Edit8", ""), 1, "Edit8", kPortMessage("FTP proxy port")},
      {"socks proxy port 70000", ProxyPort(2, "Edit6", "70000"), 1, "Edit6", kPortMessage("SOCKS proxy port")},
      {"http proxy port 99999", ProxyPort(3, "Edit13", "99999"), 1, "Edit13", kPortMessage("HTTP proxy port")},
      {"sftp http proxy port 65536",
       [](TAddEdit& e) {
         // The protocol goes first, since the port in Edit43 belongs to the SFTP proxy page, and
         // the kind comes next because it decides which port is looked at. 65536 is the first
         // number above the range.
         Child<QComboBox>(e, "ProtocolComboBox")->setCurrentIndex(3);
         Child<QComboBox>(e, "ComboBox9")->setCurrentIndex(2);
         Type(Child<QLineEdit>(e, "Edit43"), "65536");
       },
       8, "Edit43", kPortMessage("HTTP proxy port")},
      {"empty watched folder", [](TAddEdit& e) { Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(4); }, 5, "Edit34",
       "Please specify watched folder path!"},
      {"bad crontab line",
       [](TAddEdit& e) {
         Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(3);
         Child<QsciScintilla>(e, "SynEdit3")->setText("# nightly\n0 2 * * *\n\n61 x * *");
       },
       5, "SynEdit3", "Crontab line 4 is not valid: 61 x * *"},
      CrontabCase("0 * * * *\n60 * * * *", "Crontab line 2: the minute 60 is outside 0 to 59."),
      CrontabCase("0 25 * * *", "Crontab line 1: the hour 25 is outside 0 to 23."),
      CrontabCase("0 1 0 * *", "Crontab line 1: the day 0 is outside 1 to 31."),
      CrontabCase("0 1 * 13 *", "Crontab line 1: the month 13 is outside 1 to 12."),
      CrontabCase("0 1 * 1-13/2 *", "Crontab line 1: the month 13 is outside 1 to 12."),
      CrontabCase("0 1 * * 7", "Crontab line 1: the weekday 7 is outside 0 to 6."),
      CrontabCase("5-1 * * * *", "Crontab line 1: the range 5-1 runs backwards; write the smaller number first."),
      CrontabCase("0 1 * * 1,5-2/2", "Crontab line 1: the range 5-2/2 runs backwards; write the smaller number first."),
      {"host of blanks", [](TAddEdit& e) { Type(Child<QLineEdit>(e, "Edit1"), "   "); }, 0, "Edit1",
       "Host: the host name is blank."},
      {"one-second interval",
       [](TAddEdit& e) {
         // Index 0 is the plain interval kind. One second lies below the smallest accepted
         // interval of ten.
         Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(0);
         Child<QTimeEdit>(e, "DateTimePicker3")->setTime(QTime(0, 0, 1));
       },
       5, "DateTimePicker3", "Execute task(s) every: the interval must be at least 10 seconds."},
      {"daily repeated every second",
       [](TAddEdit& e) {
         // The same limit applies to a daily schedule once it repeats, and the focus goes to the
         // same interval box.
         Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(2);
         Child<QCheckBox>(e, "CheckBox20")->setChecked(true);
         Child<QTimeEdit>(e, "DateTimePicker3")->setTime(QTime(0, 0, 1));
       },
       5, "DateTimePicker3", "Execute task(s) every: the interval must be at least 10 seconds."},
      DailyStopCase("daily stop before its start", QTime(10, 0, 0),
                    "Stop execution at: 10:00:00 comes before the start at 10:30:00 within the same hour, so the "
                    "task would never run."),
      DailyStopCase("daily stop at its start", QTime(10, 30, 0),
                    "Stop execution at: 10:30:00 is the same time as the start, so there is no time between them "
                    "for the task to run."),
      {"daily without a weekday",
       [](TAddEdit& e) {
         // Days are unticked one by one whatever their state was. The refusal concerns all seven,
         // and the focus goes to the first in this list.
         Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(2);
         for (QCheckBox* day :
              {Child<QCheckBox>(e, "Poned1"), Child<QCheckBox>(e, "Vtor"), Child<QCheckBox>(e, "Sred1"),
               Child<QCheckBox>(e, "Chet1"), Child<QCheckBox>(e, "Pytn1"), Child<QCheckBox>(e, "Subo1"),
               Child<QCheckBox>(e, "Vosk1")})
           day->setChecked(false);
       },
       5, "Poned1", "Daily schedule: no weekday is ticked, so the task would never run."},
      {"no crontab entry",
       [](TAddEdit& e) {
         Child<QComboBox>(e, "ComboBox7")->setCurrentIndex(3);
         // A comment line is not an error, so this is refused for having no entry at all and gets
         // another message than a bad line does.
         Child<QsciScintilla>(e, "SynEdit3")->setText("# only a comment");
       },
       5, "SynEdit3", "Please specify crontab entries!"},
      {"sftp socks port empty",
       [](TAddEdit& e) {
         Child<QComboBox>(e, "ProtocolComboBox")->setCurrentIndex(3);
         Child<QComboBox>(e, "ComboBox9")->setCurrentIndex(1);
         // An empty SOCKS port is refused for SFTP, while for FTP the default 1080 is stored
         // instead, as PortsInRangeAreStored shows.
         Child<QLineEdit>(e, "Edit39")->clear();
       },
       8, "Edit39", kPortMessage("SOCKS proxy port")},
  };
  // Every case runs twice, once through the OK button and once through Yes in the save question,
  // and both ways must end in the same refusal.
  for (const bool throughQuestion : {false, true}) {
    for (const RefusalCase& c : cases) {
      // Made before the editor and so destroyed after it, which keeps the scripted answers in
      // place for as long as the editor can ask.
      desktop::testing::ScriptedDialogs dialogs;
      auto editor = OpenEditor(SavedProfile());
      // Leaves the first page, so the cases that expect page 0 pass only if the refusal really
      // switches to it.
      editor->ShowNode(9);
      c.set(*editor);
      if (throughQuestion) {
        // Answers the save question only. The message about the refused value follows as a second
        // one.
        dialogs.messageAnswers = {IDYES};
        PressEscape(*editor);
      } else {
        Click(Child<QPushButton>(editor, "Button1"));
      }
      const std::string label = std::string(c.name) + (throughQuestion ? " (Yes)" : " (OK)");
      EXPECT_TRUE(editor->isVisible()) << label;
      EXPECT_NE(editor->result(), QDialog::Accepted) << label;
      EXPECT_EQ(static_cast<int>(editor->CurrentPage()), c.page) << label;
      // focusWidget of a window names the child that would have the focus even when the window is
      // not the active one, so the check does not depend on the platform activating it. It can be
      // null, hence the stop here.
      ASSERT_NE(editor->focusWidget(), nullptr) << label;
      EXPECT_EQ(editor->focusWidget()->objectName(), c.focus) << label;
      // Through OK a refused port gives one message and an empty host none. Through Yes the save
      // question comes on top, which makes two and one.
      const qsizetype expected = (throughQuestion ? 1 : 0) + (c.message.isEmpty() ? 0 : 1);
      ASSERT_EQ(dialogs.messages.size(), expected) << label;
      if (!c.message.isEmpty()) {
        EXPECT_EQ(dialogs.messages.last().text, c.message) << label;
      }
    }
  }
}

// Ports at the ends of the range are stored; an empty SOCKS port of FTP stores its default.
TEST(EditorTest, PortsInRangeAreStored) {
  desktop::testing::ScriptedDialogs dialogs;
  CustomFtpServer profile = SavedProfile();
  auto editor = OpenEditor(profile);
  Type(Child<QLineEdit>(editor, "Edit2"), "65535");
  Child<QComboBox>(editor, "ProxyComboBox")->setCurrentIndex(2);
  // Left empty while the SOCKS kind is chosen, so the stored 1080 comes from the default and not
  // from the box.
  Child<QLineEdit>(editor, "Edit6")->clear();
  // The port of the FTP proxy is stored as well, although the chosen kind is SOCKS; 1 is the
  // lowest accepted port.
  Type(Child<QLineEdit>(editor, "Edit8"), "1");
  Click(Child<QPushButton>(editor, "Button1"));
  ASSERT_EQ(editor->result(), QDialog::Accepted);
  EXPECT_TRUE(dialogs.messages.isEmpty());
  StoreProfileEditor(*editor, profile, {});
  EXPECT_EQ(profile.server_port, 65535);
  EXPECT_EQ(profile.proxy_socks_port, 1080);
  EXPECT_EQ(profile.proxy_port, 1);
}

// The terminal button with an empty port box connects to the SSH port.
TEST(EditorTest, TerminalWithEmptyPortUsesSsh) {
  desktop::testing::ScriptedDialogs dialogs;
  CustomFtpServer profile = SavedProfile();
  profile.protocol_type = profiles::ptSftp;
  EditorContext context;
  // Stays empty until the hook is called, which separates a terminal that never opened from one
  // that opened with the wrong port. The hook writes to it by reference, so it is declared before
  // the editor.
  std::optional<TerminalRequest> request;
  context.hooks.openTerminal = [&](QWidget*, const TerminalRequest& r) { request = r; };
  auto editor = OpenEditor(profile, context);
  Child<QLineEdit>(editor, "Edit2")->clear();
  Child<QAction>(editor, "ToolButton12")->trigger();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->port, 22);
  // The profile handed along must carry the replaced port too, not only the request itself.
  EXPECT_EQ(request->profile.server_port, 22);
}

// The engine's cron parser decides which crontab lines are entries.
TEST(EditorTest, CrontabLinesFollowTheEngineParser) {
  // An entry needs exactly five fields with a single blank between them: four fields, six fields
  // and a doubled blank are all refused. Ranges, lists and steps are accepted, a list may run in
  // any order as 6,0 does, and a step of zero is refused.
  const std::vector<std::pair<const char*, bool>> lines = {
      {"0-59/15 * * * 1-5", true}, {"30 14,18 * * 6,0", true}, {"*/5 * * * *", true},  {"0 2 * *", false},
      {"0 2 * * * *", false},      {"a b c d e", false},       {"0 */0 * * *", false}, {"0  2 * * *", false},
  };
  for (const auto& [line, valid] : lines) EXPECT_EQ(IsValidCrontabLine(line), valid) << line;
}

// The bridge: a row without a rule is skipped; flag 0 touches no control and runs no pause step;
// flag 1 renumbers the rules and a manual schedule waits.
TEST(EditorTest, BridgeFlagsAndRuleRows) {
  desktop::testing::ScriptedDialogs dialogs;
  // Everything the way back may replace is emptied or set to an unusual value: user, password, log
  // name, a paused status and a rule numbered 7.
  CustomFtpServer source = SavedProfile();
  source.server_user_name.clear();
  source.server_user_password.clear();
  source.server_log_file_name.clear();
  source.scheduler_type_new = profiles::skManual;
  source.server_status = profiles::tsPaused;
  source.rules[0].rule_number = 7;
  auto editor = OpenEditor(source);
  // Emptied once more after opening, so a value found in these boxes later can only have been
  // written by FillServerFromEditor.
  Child<QLineEdit>(editor, "Edit3")->clear();
  Child<QLineEdit>(editor, "Edit4")->clear();
  Child<QLineEdit>(editor, "Edit11")->clear();
  // A row with a null rule joins the two saved ones. It stays in the list as a third row but must
  // not become a rule of the profile.
  editor->AppendRuleRow(nullptr, 3);

  CustomFtpServer scratch;
  // With flag 0 the replacements reach the target profile while the boxes stay empty, the status
  // stays paused and no rules are copied. The log name is made from the host, with its dots turned
  // into underscores.
  FillServerFromEditor(*editor, scratch, 0);
  EXPECT_EQ(scratch.server_user_name, "anonymous");
  EXPECT_EQ(scratch.server_user_password, profiles::kPlaceholderPassword);
  EXPECT_EQ(scratch.server_log_file_name, "ftp_example_com");
  EXPECT_EQ(scratch.server_status, profiles::tsPaused);
  EXPECT_TRUE(scratch.rules.empty());
  EXPECT_TRUE(Child<QLineEdit>(editor, "Edit3")->text().isEmpty());
  EXPECT_TRUE(Child<QLineEdit>(editor, "Edit11")->text().isEmpty());
  EXPECT_EQ(editor->RuleRows().size(), 3);

  CustomFtpServer stored;
  // With flag 1 the same replacements are also shown in the boxes. A paused profile with a manual
  // schedule becomes waiting, and the rules are numbered from 1 in row order, so the 7 becomes 1.
  FillServerFromEditor(*editor, stored, 1);
  EXPECT_EQ(stored.server_status, profiles::tsWaiting);
  ASSERT_EQ(stored.rules.size(), 2u);
  EXPECT_EQ(stored.server_rule_cout, 2);
  EXPECT_EQ(stored.rules[0].rule_number, 1);
  EXPECT_EQ(stored.rules[1].rule_number, 2);
  EXPECT_EQ(Child<QLineEdit>(editor, "Edit3")->text(), "anonymous");
}

// Schedules as stored: start plus five minutes wraps, an empty interval is 15 minutes.
TEST(EditorTest, ScheduleTimesAsStored) {
  // The kind is the index in ComboBox7. Start, stop and interval go into the boxes, and the last
  // two members are the stored results in seconds since midnight.
  struct Case {
    int kind;
    bool repeat, stop;
    QTime start, stopTime, interval;
    int storedStop, storedInterval;
  };
  // A schedule that does not repeat stops five minutes after its start: 23:58 gives 00:03, which
  // is 180 seconds, and 6:00 gives 21900. Its interval is stored as 23:59, or 86340 seconds,
  // whatever the box says. The interval kind stores 23:59 as its stop and turns 0:00 into 900
  // seconds. With repeat and stop both ticked, the typed times are kept: 64800 and 3600.
  const std::vector<Case> cases = {
      {2, false, false, QTime(23, 58), QTime(1, 0), QTime(0, 10), 3 * 60, 23 * 3600 + 59 * 60},
      {0, false, false, QTime(8, 0), QTime(1, 0), QTime(0, 0), 23 * 3600 + 59 * 60, 15 * 60},
      {1, false, false, QTime(6, 0), QTime(1, 0), QTime(0, 30), 6 * 3600 + 300, 23 * 3600 + 59 * 60},
      {2, true, true, QTime(8, 0), QTime(18, 0), QTime(1, 0), 18 * 3600, 3600},
  };
  for (const Case& c : cases) {
    desktop::testing::ScriptedDialogs dialogs;
    auto editor = OpenEditor(SavedProfile());
    Child<QComboBox>(editor, "ComboBox7")->setCurrentIndex(c.kind);
    Child<QCheckBox>(editor, "CheckBox20")->setChecked(c.repeat);
    Child<QCheckBox>(editor, "CheckBox21")->setChecked(c.stop);
    Child<QTimeEdit>(editor, "DateTimePicker1")->setTime(c.start);
    Child<QTimeEdit>(editor, "DateTimePicker2")->setTime(c.stopTime);
    Child<QTimeEdit>(editor, "DateTimePicker3")->setTime(c.interval);
    CustomFtpServer p;
    // Called without pressing OK, so the values are converted without the checks that could refuse
    // them.
    FillServerFromEditor(*editor, p, 1);
    EXPECT_EQ(p.server_stop_time.SecondsOfDay(), c.storedStop) << c.kind;
    EXPECT_EQ(p.scheduler_interval.SecondsOfDay(), c.storedInterval) << c.kind;
  }
}

// Log names from the host, empty credentials, SFTP versions.
TEST(EditorTest, NormalisationsOnTheWayBack) {
  // The scheme in front is dropped, and dots, colons, slashes, semicolons and commas each become
  // an underscore, so port and path remain part of the name.
  const std::vector<std::pair<QString, QString>> names = {
      {"ftp://10.0.0.1:2121/in", "10_0_0_1_2121_in"},
      {"10.0.0.1", "10_0_0_1"},
      {"sftp://host.example/a;b,c", "host_example_a_b_c"},
  };
  for (const auto& [host, name] : names) EXPECT_EQ(DerivedLogFileName({}, host), name) << host.toStdString();
  // A name that was typed wins over the host, but its dot is replaced in the same way.
  EXPECT_EQ(DerivedLogFileName("my.log", "ignored"), "my_log");

  desktop::testing::ScriptedDialogs dialogs;
  CustomFtpServer sftp = SavedProfile();
  sftp.protocol_type = profiles::ptSftp;
  // For SFTP an empty password stays empty. The placeholder that BridgeFlagsAndRuleRows expects
  // belongs to FTP.
  sftp.server_user_password.clear();
  // No version ticked at all is stored as 8, the same value that a new profile has ticked before
  // NewProfileStoresWizardRuleAndEveryPage adds 32.
  sftp.sftp_versions_new = 0;
  auto editor = OpenEditor(sftp);
  CustomFtpServer stored;
  FillServerFromEditor(*editor, stored, 1);
  EXPECT_EQ(stored.server_user_password, "");
  EXPECT_EQ(stored.sftp_versions_new, 8);
  EXPECT_EQ(stored.protocol_type, profiles::ptSftp);
}

// Switching FTP to SFTP and back carries the scripts the user wrote; a legacy 80/24 terminal is
// 24 lines by 80 columns.
TEST(EditorTest, ScriptsFollowTheProtocolAndTerminalSizeTurnsRound) {
  desktop::testing::ScriptedDialogs dialogs;
  CustomFtpServer profile = SavedProfile();
  profile.script_before_process = true;
  profile.script_before_process_param1 = "SITE IDLE 60";
  profile.script_after_process_param1 = "QUOTE HELP";
  // Rows and columns the wrong way round. They must come back as 24 rows and 80 columns, while a
  // profile that already holds 24 by 80 keeps it, as UntouchedProfileComesBackEqual checks.
  profile.terminal.Rows = 80;
  profile.terminal.Cols = 24;
  auto editor = OpenEditor(profile);
  // The switch carries the FTP scripts into the boxes of the SFTP side, so the first fill finds
  // them there, with the tick that runs the first one still set.
  Child<QComboBox>(editor, "ProtocolComboBox")->setCurrentIndex(profiles::ptSftp);
  CustomFtpServer asSftp;
  FillServerFromEditor(*editor, asSftp, 1);
  EXPECT_TRUE(asSftp.script_before_process);
  EXPECT_EQ(asSftp.script_before_process_param1, "SITE IDLE 60");
  EXPECT_EQ(asSftp.script_after_process_param1, "QUOTE HELP");
  // SynEdit4 is the login script box of the SFTP side. Its new text must replace the old SITE IDLE
  // 60 on the way back to FTP, so carrying works in both directions and the latest text wins.
  Child<QsciScintilla>(editor, "SynEdit4")->setText("uptime");
  Child<QComboBox>(editor, "ProtocolComboBox")->setCurrentIndex(profiles::ptFtp);
  CustomFtpServer back;
  FillServerFromEditor(*editor, back, 1);
  EXPECT_EQ(back.script_before_process_param1, "uptime");
  EXPECT_EQ(back.terminal.Rows, 24);
  EXPECT_EQ(back.terminal.Cols, 80);
}

// The server's zone is named only where the user says so: the offset box takes a value while the
// check box that learns it from the server is off, and UTC (0) can be named.
TEST(EditorTest, ServerZoneIsNamedOnlyWhenTheUserSaysSo) {
  desktop::testing::ScriptedDialogs dialogs;
  const struct {
    const char* what;
    bool named;
    int32_t zone;
    bool click;        // the check box that learns the zone
    // Steps of one hour added to the offset box after the click. Cases that leave the box disabled
    // use 0, so their value must come through unchanged.
    int step;          // then the offset box
    bool named_after;  // what is stored
    int32_t zone_after;
  } cases[] = {
      {"learned, kept so", false, 0, false, 0, false, 0},       {"learned, then UTC named", false, 0, true, 0, true, 0},
      {"learned, then +3 named", false, 0, true, 3, true, 3},   {"UTC named, kept so", true, 0, false, 0, true, 0},
      {"-5 named, then learned", true, -5, true, 0, false, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CustomFtpServer profile = SavedProfile();
    profile.server_time_zone_named = c.named;
    profile.server_time_zone = c.zone;
    auto editor = OpenEditor(profile);
    auto* learned = Child<QCheckBox>(editor, "ZoneFromServerCheckBox");
    auto* offset = Child<QSpinBox>(editor, "Edit28");
    // The check box shows the opposite of server_time_zone_named: ticked means that the zone is
    // learned and the offset box is disabled.
    EXPECT_EQ(learned->isChecked(), !c.named);
    EXPECT_EQ(offset->isEnabled(), c.named);
    EXPECT_EQ(offset->value(), c.zone);
    // A click turns the state round, so it names the zone if it was learned and the other way
    // about.
    if (c.click) Click(learned);
    EXPECT_EQ(offset->isEnabled(), c.named_after);
    offset->stepBy(c.step);
    CustomFtpServer stored;
    FillServerFromEditor(*editor, stored, 1);
    EXPECT_EQ(stored.server_time_zone_named, c.named_after);
    // Going back to learning keeps the number: the case with -5 is stored as not named but still
    // holds -5. Only the flag tells a named UTC from an offset of 0 that nobody chose.
    EXPECT_EQ(stored.server_time_zone, c.zone_after);
  }
}

// A profile that comes back untouched equals the original but for what the way back normalises.
TEST(EditorTest, UntouchedProfileComesBackEqual) {
  desktop::testing::ScriptedDialogs dialogs;
  for (const int protocol : {profiles::ptFtp, profiles::ptFtpsImplicit, profiles::ptSftp}) {
    CustomFtpServer original = SavedProfile();
    original.protocol_type = protocol;
    // The remaining values are chosen so that the way back has nothing to replace: a crontab
    // schedule, and a terminal of 24 rows by 80 columns that is not turned round.
    original.scheduler_type_new = profiles::skCrontab;
    original.terminal.Rows = 24;
    original.terminal.Cols = 80;
    // Boxes that keep their design text for an empty value hold these values already.
    original.watch_filter_string = "bak tmp temp old";
    original.run_before_connect_param2 = original.run_after_all_complete_param2 = "%c_dd% %c_mm%";
    original.script_before_process_param1 = "PWD";
    original.script_after_process_param1 = "NOOP";
    auto editor = OpenEditor(original);
    // Starts as a copy, so a field the editor does not write stays equal, and a difference can
    // only come from something it did write.
    CustomFtpServer stored = original;
    // Going through OK also shows that the saved profile passes all the checks for each of the
    // three protocols.
    Click(Child<QPushButton>(editor, "Button1"));
    ASSERT_EQ(editor->result(), QDialog::Accepted) << protocol;
    FillServerFromEditor(*editor, stored, 1);
    EXPECT_EQ(stored, original) << protocol;
  }
}

// Rule commands: delete renumbers, move keeps the rule with its row, reverse swaps the columns,
// clone appends a checked copy.
TEST(EditorTest, RuleCommands) {
  desktop::testing::ScriptedDialogs dialogs;
  CustomFtpServer profile = SavedProfile();
  profile.rules.push_back(MakeRule(3, profiles::rmSynchronize, "/sync/*", "/local/sync/*"));
  // The second rule is unticked, which makes it easy to follow through the moves and shows that a
  // copy does not take over the state.
  profile.rules[1].rule_state = false;
  profile.server_rule_cout = 3;
  auto editor = OpenEditor(profile);
  QTreeWidget* list = Child<QTreeWidget>(editor, "ListView1");

  // The rows are Download, unticked Upload, Synchronize. After the move up they are Download,
  // Synchronize, unticked Upload.
  list->setCurrentItem(list->topLevelItem(2));
  Child<QAction>(editor, "ToolButton5")->trigger();  // Synchronize moves up to row 1
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Synchronize");
  // The task name follows the position and not the rule, so the moved rule is now the second task.
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Task #2");

  list->setCurrentItem(list->topLevelItem(0));
  Child<QAction>(editor, "ToolButton8")->trigger();  // Download becomes Upload, columns swap
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Upload");
  EXPECT_EQ(list->topLevelItem(0)->text(2), "/data/in/*");

  // After the move, row 2 is the unticked Upload. Its copy goes to the end as the fourth task.
  list->setCurrentItem(list->topLevelItem(2));
  Child<QAction>(editor, "ToolButton9")->trigger();  // clone of the unchecked upload, checked
  ASSERT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(list->topLevelItem(3)->text(0), "Task #4");
  EXPECT_EQ(list->topLevelItem(3)->checkState(0), Qt::Checked);

  // Answers are used in order: the first delete is refused, the second confirmed.
  dialogs.messageAnswers = {IDNO, IDYES};
  list->setCurrentItem(list->topLevelItem(0));
  Child<QAction>(editor, "ToolButton3")->trigger();  // No: nothing happens
  EXPECT_EQ(list->topLevelItemCount(), 4);
  Child<QAction>(editor, "ToolButton3")->trigger();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // The old first row is gone and the tasks below move up by one number, which leaves Synchronize,
  // the unticked Upload and its ticked copy.
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Task #1");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "Synchronize");

  CustomFtpServer stored;
  // The stored rules must follow the rows, including the order and the ticks made by the commands.
  FillServerFromEditor(*editor, stored, 1);
  ASSERT_EQ(stored.rules.size(), 3u);
  EXPECT_EQ(stored.rules[0].rule_mode, profiles::rmSynchronize);
  EXPECT_FALSE(stored.rules[1].rule_state);
  EXPECT_TRUE(stored.rules[2].rule_state);
  EXPECT_EQ(stored.rules[2].local_host_files, "/data/out/*");
}

// The tree shows the page of the protocol, and nodes never collapse.
TEST(EditorTest, TreeNodesFollowTheProtocol) {
  desktop::testing::ScriptedDialogs dialogs;
  auto editor = OpenEditor(SavedProfile());
  // Node numbers stay the same while the page behind them depends on the protocol: node 1 opens
  // the FTP proxy page here and the SFTP proxy page after the switch.
  editor->ShowNode(1);
  EXPECT_EQ(editor->CurrentPage(), EditorPage::FtpProxy);
  Child<QComboBox>(editor, "ProtocolComboBox")->setCurrentIndex(profiles::ptSftp);
  editor->ShowNode(1);
  EXPECT_EQ(editor->CurrentPage(), EditorPage::SftpProxy);
  editor->ShowNode(3);
  EXPECT_EQ(editor->CurrentPage(), EditorPage::Terminal);
  QTreeWidgetItem* root = Child<QTreeWidget>(editor, "TreeView1")->topLevelItem(0);
  // The node is expanded again by the time collapseItem returns, since no events are run before
  // the check.
  Child<QTreeWidget>(editor, "TreeView1")->collapseItem(root);
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(root->child(1)->text(0), "SFTP options");
}

// New profile: the port follows the protocol only while it holds a proposed value.
TEST(EditorTest, NewProfilePortFollowsProtocol) {
  desktop::testing::ScriptedDialogs dialogs;
  EditorContext context;
  context.isNew = true;
  auto editor = OpenEditor(CustomFtpServer{}, context);
  // The box still holds a proposed port, so it changes to 22, and then from 22, itself a proposal,
  // to 990.
  Child<QComboBox>(editor, "ProtocolComboBox")->setCurrentIndex(3);
  EXPECT_EQ(Child<QLineEdit>(editor, "Edit2")->text(), "22");
  Child<QComboBox>(editor, "ProtocolComboBox")->setCurrentIndex(2);
  EXPECT_EQ(Child<QLineEdit>(editor, "Edit2")->text(), "990");
  // A port of the user's own. From here on, a change of protocol must leave it alone.
  Type(Child<QLineEdit>(editor, "Edit2"), "2222");
  Child<QComboBox>(editor, "ProtocolComboBox")->setCurrentIndex(0);
  EXPECT_EQ(Child<QLineEdit>(editor, "Edit2")->text(), "2222");
  // Key events go through the box's input check, which setText would not, so this is what a user
  // would meet.
  QTest::keyClicks(Child<QLineEdit>(editor, "Edit2"), "x");  // letters never reach a port box
  EXPECT_EQ(Child<QLineEdit>(editor, "Edit2")->text(), "2222");
}

// Counts what a window has drawn, and how many notes had been asked for when it first drew.
class PaintWatch : public QObject {
 public:
  PaintWatch(const desktop::testing::ScriptedDialogs& dialogs) : dialogs_(dialogs) {
    // Installed on the application and not on a window, so it also sees the first paint of an
    // editor that does not exist yet.
    QApplication::instance()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only the editor window itself counts, not the widgets inside it, and only its first paint,
    // since the number is no longer negative afterwards.
    if (event->type() == QEvent::Paint && qobject_cast<TAddEdit*>(watched) && notesAtFirstPaint < 0)
      notesAtFirstPaint = static_cast<int>(dialogs_.messages.size());
    // The event is only watched; returning true would keep the window from being painted.
    return false;
  }
  // Minus one means not painted yet, which is different from painted with no notes so far.
  int notesAtFirstPaint = -1;

 private:
  // Held by reference to read the current count of messages, so the dialogs must outlive this
  // object.
  const desktop::testing::ScriptedDialogs& dialogs_;
};

// The demonstration profile gets its rule once, without a program or a server command; its note
// comes once the editor is drawn.
TEST(EditorTest, DemonstrationRule) {
  desktop::testing::ScriptedDialogs dialogs;
  // Has to exist before the editor is opened, or the first paint would go by unseen.
  PaintWatch painted(dialogs);
  EditorContext context;
  context.isNew = true;
  context.isDemo = true;
  context.demoHost = "demo.example.com";
  context.demoRemotePath = "/*.txt";
  // Ends with a slash, and the rule's local path is this text with an asterisk added.
  context.desktopDir = "/home/user/Desktop/";
  context.demoNoteLine1 = "If you use a proxy-server, please do not forget";
  context.demoNoteLine2 = "to specify its settings.";
  context.demoNoteTitle = "NOTE:";
  auto editor = OpenEditor(CustomFtpServer{}, context);
  // One rule although the profile passed in has none. The row is read right after.
  ASSERT_EQ(editor->RuleRows().size(), 1);
  const profiles::CustomFtpRule& rule = *editor->RuleRows()[0]->rule;
  EXPECT_EQ(rule.local_host_files, "/home/user/Desktop/*");
  EXPECT_FALSE(rule.run_after_complete);
  EXPECT_FALSE(rule.run_ftp_script_after_complete);
  // The note comes from the event loop some time after opening, so the test keeps running events
  // until it has arrived or the time is up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 1; }, testsupport::kEventWaitMs));
  // Zero means that the editor was painted before any note. An editor that was never painted would
  // still show -1 and fail as well.
  EXPECT_EQ(painted.notesAtFirstPaint, 0) << "the note came before the editor was drawn";
  // "NOTE:" heads the note, its lines below it.
  EXPECT_EQ(dialogs.messages[0].text, "NOTE:");
  EXPECT_EQ(dialogs.messages[0].detail, "If you use a proxy-server, please do not forget\nto specify its settings.");
  EXPECT_TRUE(PressEscape(*editor));  // the demonstration counts as unchanged
}

}  // namespace
}  // namespace desktop::editor
