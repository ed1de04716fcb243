#pragma once
// The way between a task profile and the task editor: filling the editor from a profile, reading it
// back, and the one entry the task list calls for New, Edit and Clone (EditProfile).
#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/editor/AddEdit.h"
#include "engine/profiles/CustomFtpServer.h"

class QWidget;

namespace desktop::editor {

// What the task list knows when it opens the editor.
struct EditorContext {
  bool isNew = false;    // New (also the first-run demonstration); governs port default and log name
  bool isClone = false;  // Clone: like Edit, but the bookmarks made meanwhile go into the new profile
  bool isDemo = false;   // the first-run demonstration profile
  QString demoHost, demoRemotePath, demoNoteLine1, demoNoteLine2, demoNoteTitle;
  QString caption;       // window caption
  QString desktopDir;    // ending with "/"
  QString dataDir;       // ending with "/"
  QString languageFile;  // the current language file; empty keeps the English design texts
  QString deleteRuleDetail = QStringLiteral("Confirm");  // the main window's confirmation word
  EditorHooks hooks;
};

// The controls take the profile's values (rule rows get private copies); the profile is not changed.
void FillEditorFromServer(TAddEdit& editor, const profiles::CustomFtpServer& profile);

// The profile takes the editor's values. Flag 1 (after OK): everything, the rules rebuilt from the
// rows (numbered 1..n in row order; a row without a rule is skipped), the schedule, crontab, watched
// folder, log size; a manual schedule then sets server_status 11 (waiting), and the task list keeps
// its Pause button disabled for such a profile. Any other flag (the explorer reading the connection
// being entered): the fields that are always copied, the rules cleared, no editor control changed.
void FillServerFromEditor(TAddEdit& editor, profiles::CustomFtpServer& profile, int flag);

// The log file name a new profile gets: the host when `current` is empty, without anything up to
// and including a first "ftp://", with every ".", "/", "\", ",", ";" and ":" replaced by "_".
QString DerivedLogFileName(const QString& current, const QString& host);

// A crontab entry of five blank-separated fields that the engine's cron parser accepts.
bool IsValidCrontabLine(const QString& line);

// Creates the editor for `profile`: translated, filled, ready to be shown (not shown).
std::unique_ptr<TAddEdit> CreateProfileEditor(QWidget* parent, const profiles::CustomFtpServer& profile,
                                              const EditorContext& context);
// After the editor closed with OK: `profile` takes every value (flag 1); New and Clone also take the
// bookmarks made while the editor was open.
void StoreProfileEditor(TAddEdit& editor, profiles::CustomFtpServer& profile, const EditorContext& context);

// The task list's entry for New, Edit and Clone: creates the editor for `profile` (for New a freshly
// constructed profile), shows it modally and, when the user saved, stores it into `profile` and
// returns true. Cancel (or No in the save question) returns false and leaves `profile` untouched.
// The caller then writes servers.xml and tells the engine; for a profile whose scheduler_type_new is
// 5 (manual) the Pause button stays disabled.
bool EditProfile(QWidget* parent, profiles::CustomFtpServer& profile, const EditorContext& context);

}  // namespace desktop::editor
