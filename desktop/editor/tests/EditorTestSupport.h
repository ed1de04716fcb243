#pragma once
// Shared steps of the task editor and rule wizard tests: open an editor on a profile, drive the
// wizard, close the editor.
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "desktop/editor/AddEdit.h"
#include "desktop/editor/EditorBridge.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"

namespace desktop::editor::testing {

using desktop::testing::Child;

inline profiles::CustomFtpRule MakeRule(int number, int mode, const std::string& remote, const std::string& local) {
  profiles::CustomFtpRule rule;
  rule.rule_number = number;
  rule.rule_state = true;
  rule.rule_mode = mode;
  rule.ftp_server_files = remote;
  rule.local_host_files = local;
  rule.extrude_ext_list = ".tmp;";
  rule.chmod_value = 644;
  rule.ftp_script_text = "PWD\nCWD /";
  return rule;
}

// A saved FTP profile with two rules.
inline profiles::CustomFtpServer SavedProfile() {
  profiles::CustomFtpServer p;
  p.server_ip = "ftp.example.com";
  p.server_user_name = "user";
  p.server_user_password = "secret";
  p.server_log_file_name = "ftp_example_com";
  p.crontab_entries = "*/5 * * * *";
  p.rules = {MakeRule(1, profiles::rmDownload, "/pub/*.txt", "/data/in/*"),
             MakeRule(2, profiles::rmUpload, "/pub/out/*", "/data/out/*")};
  p.server_rule_cout = 2;
  return p;
}

// An editor shown window-modal (never blocking), its first activation done.
inline std::unique_ptr<TAddEdit> OpenEditor(const profiles::CustomFtpServer& profile, EditorContext context = {}) {
  auto editor = CreateProfileEditor(nullptr, profile, context);
  editor->open();
  QApplication::processEvents();
  return editor;
}

// A real click on a shown button; a button on a page not shown is clicked through its slot.
inline void Click(QAbstractButton* button) {
  // Check boxes take clicks on their box and caption only, not across their whole width.
  if (button->isVisible())
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  else
    button->click();
}

inline void Type(QLineEdit* box, const QString& text) {
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
}

// Presses Next until the summary, then Finish.
inline void FinishWizard(TWizardForm* wizard) {
  for (int i = 0; i < 6 && wizard->isVisible(); ++i) Click(Child<QPushButton>(wizard, "Button2"));
}

// The add command through the wizard: Download, both paths typed, Finish.
inline void AddRuleThroughWizard(TAddEdit& editor, const QString& remote, const QString& local) {
  Child<QAction>(editor, "ToolButton1")->trigger();
  TWizardForm* wizard = editor.WizardForm;
  ASSERT_NE(wizard, nullptr);
  QApplication::processEvents();
  Click(Child<QPushButton>(wizard, "Button2"));
  Type(Child<QLineEdit>(wizard, "EditSource"), remote);
  Type(Child<QLineEdit>(wizard, "EditDestination"), local);
  FinishWizard(wizard);
  ASSERT_EQ(editor.WizardForm, nullptr);
  QApplication::processEvents();
}

// Esc on the editor; true when it closed.
inline bool PressEscape(TAddEdit& editor) {
  QTest::keyClick(&editor, Qt::Key_Escape);
  QApplication::processEvents();
  return !editor.isVisible();
}

}  // namespace desktop::editor::testing
