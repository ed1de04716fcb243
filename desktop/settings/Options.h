#pragma once
// Opening the options dialog and applying what it returns (the main window's options command).
//
// The main window keeps the options (`settings::TuneSettings`, one field per `tune` key) and the
// active proxy, and implements OptionsHost; its options command calls
//
//     desktop::OpenOptions(host, page);     // page: TFTPTune::kCommon ... kMail
//
// which: reads `tune` (ReadSessionTune: the user's own settings.xml, the group's keys from the
// shared one in service mode) into host.TuneOptions() (and the dialog's file-type list), makes a
// saved default proxy the active one, fills the dialog, translates it ("tune" of the current
// language), shows it on `page`; after OK takes every value back (ports checked before the dialog
// closes), sets autostart, calls host.ApplyOptions(before), on a language change
// host.SetLanguageName() and host.LanguageChanged(), and writes `intlang` to the user's own file;
// after OK and Cancel alike writes `tune` (SaveSessionTune; the file-type list edits are kept also
// on Cancel) and sends command 26, then 24 when the language
// changed. A settings file that cannot be read is left as it is until OK: the options in force stay,
// the user is told, Cancel writes nothing, and OK keeps the file aside and saves in its place.
//
// At start-up the main window reads the same section itself (`shared` null in own mode):
//
//     desktop::ReadSessionTune(desktop::LoadSettingsForReading(this, ownSettingsPath), &shared, options);
//     desktop::ApplyHintSetting(this, options.show_hint);
//     soundPath = desktop::ResolveSoundFile(options.selected_wav);
//
// (desktop/settings/OptionsHelpers.h), and `intlang` through settings::SettingsDocument::Find.
#include <QString>

#include "engine/settings/TuneSettings.h"
#include "platform/SystemProxy.h"

class QWidget;

namespace desktop {

class TFTPTune;

// What the options need of the main window.
class OptionsHost {
 public:
  virtual ~OptionsHost() = default;

  virtual QWidget* OptionsOwner() = 0;     // the dialog's owner (the main window)
  virtual QString DataFolder() const = 0;  // ends in "/"; settings.xml (shared in service mode)
  // Ends in "/": the user's own settings.xml and *.lng files (UserSettingsFolder); in own mode the
  // data folder itself.
  virtual QString UserFolder() const { return DataFolder(); }
  virtual QString TempFolder() const = 0;
  virtual bool ServiceMode() const = 0;  // settings.xml is then shared with the group quillbeck
  virtual settings::TuneSettings& TuneOptions() = 0;
  virtual platform::zeProxySettings& ActiveProxy() = 0;
  virtual QString LanguageName() const = 0;
  virtual void SetLanguageName(const QString& language) = 0;

  // Commands to the engine: 26 (read `tune` again) and 24 (read the language files again).
  virtual void SendReloadTuneSettings() = 0;
  virtual void SendReloadLanguages() = 0;

  // The options changed (`before` is what they were): show or hide the tray icon and the task-bar
  // button, install or remove the Ctrl+Shift+Up hook when `hook_main_window` changed, switch the
  // toolbar hints (ApplyHintSetting) and take the completion sound (ResolveSoundFile(selected_wav)).
  virtual void ApplyOptions(const settings::TuneSettings& before) = 0;
  // After OK changed the language: bring its file up to date, translate the forms "main" and
  // "messages", render the task rows again and reload the message texts.
  virtual void LanguageChanged() = 0;

  // Called with the dialog filled, right before it is shown (tests drive it from here).
  virtual void OptionsShown(TFTPTune&) {}
};

// The options command. Answers true when the dialog closed with OK.
bool OpenOptions(OptionsHost& host, int page = 0);

// The two halves of OpenOptions' work on the dialog: fill it from the options (before it is shown)
// and take an OK dialog's values back.
void FillOptionsDialog(TFTPTune& dialog, const settings::TuneSettings& options,
                       const platform::zeProxySettings& activeProxy, const QString& language);
void TakeOptionsFromDialog(const TFTPTune& dialog, settings::TuneSettings& options,
                           platform::zeProxySettings& activeProxy);

}  // namespace desktop
