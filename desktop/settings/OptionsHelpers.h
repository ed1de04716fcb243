#pragma once
// Small operations of the main window that the options use: toolbar hints on or off, the list of
// completion sounds and the sound an index names, and the settings file as the desktop program
// reads and writes it (the user is told when it cannot be read or saved).
#include <QString>
#include <QStringList>

#include "engine/settings/SettingsFile.h"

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

// Loads settings.xml for reading a section. A file that was read but is no settings file is kept as
// "settings.unreadable-<date and time>.xml" and the built-in file written in its place (the user is
// told where the old one is). A file that cannot be read at all is left alone and the built-in
// settings serve in memory; the user is told so once per program run.
settings::SettingsDocument LoadSettingsForReading(QWidget* owner, const QString& path, bool serviceMode = false);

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
// with the file and the reason. True when written.
bool SaveSettingsSection(QWidget* owner, const QString& path, const settings::SectionValues& values, bool serviceMode);

}  // namespace desktop
