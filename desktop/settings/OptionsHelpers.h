#pragma once
// Small operations of the main window that the options use: toolbar hints on or off, the list of
// completion sounds and the sound an index names, and the settings file as the desktop program
// reads and writes it (the user is told when it cannot be read or saved).
#include <QString>
#include <QStringList>

#include "engine/settings/SettingsFile.h"
#include "engine/settings/TuneSettings.h"

class QWidget;

namespace desktop {

// The main window's toolbar buttons whose hints the "Show hint" option switches.
inline constexpr const char* kHintedToolButtons[] = {"ToolButton1", "ToolButton2", "ToolButton3",  "ToolButton5",
                                                     "ToolButton7", "ToolButton9", "ToolButton16", "ToolButton14"};

// Shows or hides the tool tips of `window`'s toolbar buttons (kHintedToolButtons); the texts stay.
void ApplyHintSetting(QWidget* window, bool show);
// Shows or hides the tool tips of `widget` alone.
void SetHintShown(QWidget* widget, bool show);

// Where the completion sounds are looked for.
inline constexpr const char* kSoundFolder = "/usr/share/sounds";
// The sound list: "(None)" followed by the full path of every *.wav file below `folder`, sorted.
QStringList SoundFiles(const QString& folder = kSoundFolder);
// The completion-sound path for a sound index: empty for 0 ("(None)") and for an index outside the list.
QString ResolveSoundFile(int index, const QString& folder = kSoundFolder);
// Plays a WAV file through tasks::CompletionSound; a missing file or one that cannot be played does nothing.
void PlaySoundFile(const QString& path);

// settings.xml of the data folder.
QString SettingsFilePath(const QString& dataFolder);

// Loads settings.xml for reading a section. A file that cannot be read is never touched: the
// built-in settings serve in memory, and the user is told so once per program run.
settings::SettingsDocument LoadSettingsForReading(QWidget* owner, const QString& path);
// Loads settings.xml for the options dialog: as LoadSettingsForReading, but a file that cannot be
// read is named each time, with what OK (ReplaceUnreadableSettings) and Cancel do with it.
settings::SettingsDocument LoadSettingsForOptions(QWidget* owner, const QString& path);
// Before the options are saved with OK: a file that still cannot be read, but can be opened, is kept
// as "settings.unreadable-<date and time>.xml" beside it and the built-in file takes its place, so
// that the save goes through; the user is told where the old one is. Anything else is left as it is.
void ReplaceUnreadableSettings(QWidget* owner, const QString& path, bool serviceMode);
// After Cancel: a file that can no longer be read (broken while the dialog was open) is named, with
// the word that it is left as it is; true then, and the caller saves nothing.
bool TellUnreadableAfterCancel(QWidget* owner, const QString& path);

// One section of the settings file, for the window it belongs to (the section reads from the
// document it comes with). `section` is empty when the file or the section is missing.
struct SettingsSectionRead {
  settings::SettingsDocument document;
  settings::Section section;
};
// Reads section `name` as LoadSettingsForReading does (an unreadable file: the built-in one, and the
// user told once). The file is never written.
SettingsSectionRead ReadSettingsSection(QWidget* owner, const QString& path, const char* name);

// Writes one section; a refusal (the file cannot be read) or a failed save is shown to the user
// with the file and the reason, under `errorDetail` (the owner's translated "Error!"). True when written.
bool SaveSettingsSection(QWidget* owner, const QString& path, const settings::SectionValues& values, bool serviceMode,
                         const QString& errorDetail = QStringLiteral("Error!"));

// Where each setting lives. What acts in the user's own session comes from the user's own data
// folder (platform::UserDataFolder), also in service mode: its settings.xml holds every section but
// the group's keys of `tune` (settings::IsGroupTuneKey), beside the language files and the terminal's
// key map. The data folder of the mode holds the tasks and, in service mode, the shared settings.xml
// with the engine's options (the group's keys); in own mode the two folders are one. So no member
// sets the editor program, key map, sounds, proxy or language of another member's session.
QString UserSettingsFolder();
// The user's own settings.xml: always the user's private file (0600), never shared with the group.
bool SaveOwnSettingsSection(QWidget* owner, const QString& ownPath, const settings::SectionValues& values,
                            const QString& errorDetail = QStringLiteral("Error!"));
// `tune` as this session uses it: from the user's own file, with the group's keys and the file-type
// rows from the shared file (`shared` is null when both are one file). True when either held `tune`.
bool ReadSessionTune(const settings::SettingsDocument& own, const settings::SettingsDocument* shared,
                     settings::TuneSettings& tune, settings::TuneFileTypes* list = nullptr);
// Saves the `tune` section built from the options: whole into one file, or the group's keys into the
// shared file (`sharedPath`, the group's in service mode) and the rest into the user's own file.
bool SaveSessionTune(QWidget* owner, const QString& ownPath, const QString& sharedPath,
                     const settings::SectionValues& tune, bool serviceMode,
                     const QString& errorDetail = QStringLiteral("Error!"));

}  // namespace desktop
