/*
 * Carries a profile into the task editor and back around one modal dialog. EditProfile builds the
 * editor, runs it, and lets StoreProfileEditor write into the profile only when the dialog was
 * accepted. The field copying itself is done by EditorBindings; the code here hands over the
 * context, orders the setup steps and looks after the bookmarks. Two text helpers beside it derive
 * a log file name and test a crontab line.
 */
#include "desktop/editor/EditorBridge.h"

#include <QRegularExpression>

#include "desktop/editor/EditorBindings.h"
#include "desktop/editor/EditorTranslation.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/runner/kvTimer.h"

namespace desktop::editor {

using profiles::CustomFtpServer;

QString DerivedLogFileName(const QString& current, const QString& host) {
  QString name = current.isEmpty() ? host : current;
  const qsizetype scheme = name.indexOf(QStringLiteral("ftp://"));
  if (scheme >= 0) name = name.mid(scheme + 6);
  static const QRegularExpression kReplaced(QStringLiteral("[./\\\\,;:]"));
  name.replace(kReplaced, QStringLiteral("_"));
  return name;
}

bool IsValidCrontabLine(const QString& line) {
  // The engine splits fields at single blanks; five fields of digits, "*", ",", "-" and "/".
  const QStringList fields = line.trimmed().split(' ');
  // split keeps empty parts, so a doubled blank adds an empty field: the count is then wrong, or
  // the field pattern refuses it.
  if (fields.size() != 5) return false;
  static const QRegularExpression kField(QStringLiteral("^[0-9*,/-]+$"));
  for (const QString& field : fields)
    if (!kField.match(field).hasMatch()) return false;
  TkvCron cron;
  // The parser is given six fields: "30 14 * * 1" is passed as "* 30 14 * * 1".
  return cron.Init("* " + S(line.trimmed()));
}

void FillEditorFromServer(TAddEdit& editor, const CustomFtpServer& profile) { EditorBindings::Fill(editor, profile); }

void FillServerFromEditor(TAddEdit& editor, CustomFtpServer& profile, int flag) {
  EditorBindings::Store(editor, profile, flag == 1);
}

std::unique_ptr<TAddEdit> CreateProfileEditor(QWidget* parent, const profiles::CustomFtpServer& profile,
                                              const EditorContext& context) {
  auto editor = std::make_unique<TAddEdit>(parent);
  editor->setWindowTitle(context.caption);
  editor->FDesktopDir = context.desktopDir;
  editor->FDataDir = context.dataDir;
  editor->FLanguageFile = context.languageFile;
  editor->FIsNewProfile = context.isNew;
  editor->hooks = context.hooks;
  TranslateEditor(*editor, context.languageFile, context.deleteRuleDetail);
  FillEditorFromServer(*editor, profile);
  editor->FitToLargestPage();
  // Set after the fill, so the profile's own description cannot replace the default one.
  if (context.isNew) EditorBindings::SetDescription(*editor, editor->FDefaultDescription);
  if (context.isDemo) {
    editor->FDemoHost = context.demoHost;
    editor->FDemoRemotePath = context.demoRemotePath;
    editor->FDemoNoteLine1 = context.demoNoteLine1;
    editor->FDemoNoteLine2 = context.demoNoteLine2;
    editor->FDemoNoteTitle = context.demoNoteTitle;
    editor->FIsDemoProfile = true;
  }
  return editor;
}

void StoreProfileEditor(TAddEdit& editor, profiles::CustomFtpServer& profile, const EditorContext& context) {
  FillServerFromEditor(editor, profile, 1);
  if (context.isNew || context.isClone) {
    // The list is replaced, not extended; a plain Edit skips this step.
    profile.bookmarks.clear();
    for (const QString& bookmark : editor.FBookmarks) profile.bookmarks.push_back(profiles::MakeBookmark(S(bookmark)));
  }
}

bool EditProfile(QWidget* parent, profiles::CustomFtpServer& profile, const EditorContext& context) {
  std::unique_ptr<TAddEdit> editor = CreateProfileEditor(parent, profile, context);
  if (editor->exec() != QDialog::Accepted) return false;
  StoreProfileEditor(*editor, profile, context);
  return true;
}

}  // namespace desktop::editor
