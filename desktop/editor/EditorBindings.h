#pragma once
// The binding tables between a task profile and the task editor's controls, and between a rule and
// the rule wizard's: one row per field, naming the control (by object name), the member and the
// conversion. Filling, storing and the change fingerprint are walks of the same rows, so a field is
// never filled but not stored, or stored but not counted as a change. The fields that are no plain
// control-and-member pair (server scripts, terminal size, schedule times, log name, rule rows,
// direction and paths) are named special cases beside the tables.
#include <QString>
#include <QStringList>
#include <vector>

#include "desktop/editor/AddEdit.h"
#include "desktop/editor/WizardForm.h"
#include "engine/profiles/CustomFtpServer.h"

namespace desktop::editor {

// A control the editor's tables or their special cases fill and read.
struct BoundControl {
  EditorPage page;
  QString name;
  bool number = false;  // a text box that holds a number
};

class EditorBindings {
 public:
  // The task editor (see FillEditorFromServer and FillServerFromEditor in EditorBridge.h).
  static void Fill(TAddEdit& editor, const profiles::CustomFtpServer& profile);
  static void Store(TAddEdit& editor, profiles::CustomFtpServer& profile, bool full);
  // The fingerprint of every bound control, the bookmarks and the rule rows.
  static QString Fingerprint(const TAddEdit& editor);
  // Every control the editor's tables and special cases bind, in table order.
  static std::vector<BoundControl> EditorControls();
  // The description box's text (a new profile's proposed description).
  static void SetDescription(TAddEdit& editor, const QString& text);

  // The rule wizard (see RuleWizardBridge.h).
  static void PrepareWizard(TWizardForm& wizard, bool sftp);
  static void FillWizard(TWizardForm& wizard, const profiles::CustomFtpRule& rule, bool sftp);
  static profiles::CustomFtpRule StoreWizard(const TWizardForm& wizard, int number);
  // A rule's values as text, for the editor's fingerprint: every field the wizard binds.
  static QString RuleText(bool checked, const profiles::CustomFtpRule& rule);
  // Every control the wizard's table and special cases bind.
  static QStringList WizardControls();
};

}  // namespace desktop::editor
