/*
 * Switches tool tips, lists and plays completion sounds, and reads and saves settings sections
 * while telling the user about files that cannot be read. Loading, replacing and saving share
 * ToldUnreadable, the set of paths already reported: LoadSettingsForReading adds a path,
 * SaveSettingsSection keeps quiet about a refusal for a path in it, and ReplaceUnreadableSettings
 * takes the path out again. ReplaceUnreadableSettings has to run before the save it prepares. When
 * the user's own file and the shared one differ, the session functions split `tune` between them
 * by settings::IsGroupTuneKey.
 */
#include "desktop/settings/OptionsHelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFileInfo>
#include <QSet>
#include <QWidget>

#include "desktop/shell/DialogHelpers.h"
#include "desktop/tasks/CompletionSound.h"
#include "platform/Folders.h"

namespace desktop {
namespace {

// Eats the tool-tip events of the widgets it is installed on.
class HintBlocker : public QObject {
 public:
  using QObject::QObject;
  // True stops the event before the widget sees it; any other event gets false and goes on as
  // usual.
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

// One filter object serves many widgets because it keeps no state of its own. It is made at first
// use and not deleted, so it outlives the widgets it watches.
HintBlocker* Blocker() {
  static HintBlocker* blocker = new HintBlocker;
  return blocker;
}

}  // namespace

// Removing a filter that is not installed does nothing, so this can be called repeatedly with
// either value. A null widget is ignored.
void SetHintShown(QWidget* widget, bool show) {
  if (!widget) return;
  widget->removeEventFilter(Blocker());
  if (!show) widget->installEventFilter(Blocker());
}

void ApplyHintSetting(QWidget* window, bool show) {
  if (!window) return;
  // A name without a matching child gives null, which SetHintShown skips.
  for (const char* name : kHintedToolButtons)
    SetHintShown(window->findChild<QWidget*>(QString::fromLatin1(name)), show);
}

QStringList SoundFiles(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, {"*.wav"}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  // Sorted before "(None)" goes in front, so that entry keeps index 0 whatever the file names are.
  files.sort();
  files.prepend(QStringLiteral("(None)"));
  return files;
}

// The index is a position in a fresh scan of the folder. With "(None)", "/s/a.wav" and "/s/b.wav",
// index 2 gives "/s/b.wav", while 0, -1 and 3 give an empty path.
QString ResolveSoundFile(int index, const QString& folder) {
  const QStringList files = SoundFiles(folder);
  return index > 0 && index < files.size() ? files[index] : QString();
}

void PlaySoundFile(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  // The task list's player: one sound at a time, a new one replaces it. The options' "play" button
  // stays silent for a file that cannot be played, so no beep.
  static tasks::CompletionSound* player = [] {
    auto* sound = new tasks::CompletionSound;
    sound->beep = nullptr;
    return sound;
  }();
  player->PlaySoundFile(path);
}

// Adds the slash when it is missing, so "/data" and "/data/" give the same path. An empty folder
// stays empty and yields the bare file name, not one in the root folder.
QString SettingsFilePath(const QString& dataFolder) {
  QString path = dataFolder;
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  return path + QString::fromLatin1(settings::kSettingsFileName);
}

namespace {

void TellUnreadable(QWidget* owner, const std::string& error, const QString& whatHappens) {
  TaskMessageBox(owner, kProductTitle, QString::fromStdString(error) + QStringLiteral("\n\n") + whatHappens,
                 QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
}

// The settings files whose user was told, in this program run, that nothing is saved into them.
QSet<QString>& ToldUnreadable() {
  // Lives as long as the process and compares paths as plain strings, so callers must spell the
  // path of one file the same way each time.
  static QSet<QString> told;
  return told;
}

}  // namespace

settings::SettingsDocument LoadSettingsForReading(QWidget* owner, const QString& path) {
  settings::SettingsDocument document = settings::SettingsDocument::LoadOrBuiltin(path.toStdString());
  if (document.status() == settings::LoadStatus::kUnreadable && !ToldUnreadable().contains(path)) {
    // Recorded before the box opens, so that another read of the same path while the box is up
    // does not bring a second one.
    ToldUnreadable().insert(path);
    TellUnreadable(owner, document.error(),
                   QStringLiteral("The file is left as it is; the built-in settings are used until it can be read. "
                                  "Nothing is saved into it until the options are saved with OK."));
  }
  return document;
}

// Neither asks nor fills ToldUnreadable, so the message comes at each opening of the dialog.
// CanBeSetAside picks the text, because ReplaceUnreadableSettings uses the same test to decide
// whether OK can replace the file.
settings::SettingsDocument LoadSettingsForOptions(QWidget* owner, const QString& path) {
  settings::SettingsDocument document = settings::SettingsDocument::LoadOrBuiltin(path.toStdString());
  if (document.status() != settings::LoadStatus::kUnreadable) return document;
  TellUnreadable(owner, document.error(),
                 CanBeSetAside(path)
                     ? QStringLiteral("The file is left as it is until the options are saved. OK saves the options "
                                      "shown here in its place (the file types shown are the built-in ones) and "
                                      "keeps the old file beside it as %1.unreadable-<date and time>.xml; Cancel "
                                      "leaves it untouched.")
                           .arg(QFileInfo(path).completeBaseName())
                     : QStringLiteral("The file is left as it is; the options cannot be saved into it."));
  return document;
}

void ReplaceUnreadableSettings(QWidget* owner, const QString& path, bool serviceMode) {
  // Loaded afresh, since the file may have been repaired or broken while the dialog was open.
  const settings::SettingsDocument document = settings::SettingsDocument::Load(path.toStdString());
  if (document.status() != settings::LoadStatus::kUnreadable || !CanBeSetAside(path)) return;
  // OK was promised to save in its place: from here on a refused save is shown, also to a user told
  // at the start that the file takes nothing.
  ToldUnreadable().remove(path);
  const QString kept = SetUnreadableAside(path);
  if (kept.isEmpty()) return;  // the save that follows is refused and says why
  // The built-in file must be in place before the caller saves; a section cannot be written into a
  // file that is unreadable.
  settings::RestoreDefaultSettings(QFileInfo(path).dir().path().toStdString() + "/", serviceMode);
  TellUnreadable(owner, document.error(),
                 ProgramText("S1965", "The file was kept as %1; the options shown here are saved in its place.")
                     .arg(kept));
}

bool TellUnreadableAfterCancel(QWidget* owner, const QString& path) {
  const settings::SettingsDocument document = settings::SettingsDocument::Load(path.toStdString());
  if (document.status() != settings::LoadStatus::kUnreadable) return false;
  TellUnreadable(owner, document.error(), QStringLiteral("The file is left as it is; nothing was saved into it."));
  return true;
}

SettingsSectionRead ReadSettingsSection(QWidget* owner, const QString& path, const char* name) {
  SettingsSectionRead read{LoadSettingsForReading(owner, path), {}};
  // Searched in the document already stored in `read`, because the section reads from that
  // document and has to travel with it.
  read.section = read.document.Find(name);
  return read;
}

// Returns false both for a failure shown in a box and for a refusal kept quiet, so callers must
// not take a missing box for success.
bool SaveSettingsSection(QWidget* owner, const QString& path, const settings::SectionValues& values, bool serviceMode,
                         const QString& errorDetail) {
  std::string error;
  const settings::WriteStatus written = settings::WriteSettingsSection(path.toStdString(), values, serviceMode, &error);
  if (written == settings::WriteStatus::kWritten) return true;
  // A window's place is not worth a box at each close once the user knows the file takes nothing.
  if (written == settings::WriteStatus::kRefused && ToldUnreadable().contains(path)) return false;
  TaskMessageBox(owner, kProductTitle, QString::fromStdString(error), errorDetail, MB_OK | MB_ICONERROR);
  return false;
}

QString UserSettingsFolder() { return QString::fromStdString(platform::UserDataFolder()); }

bool SaveOwnSettingsSection(QWidget* owner, const QString& ownPath, const settings::SectionValues& values,
                            const QString& errorDetail) {
  // False for service mode, whatever mode the program runs in: this is what keeps the user's own
  // file private.
  return SaveSettingsSection(owner, ownPath, values, false, errorDetail);
}

bool ReadSessionTune(const settings::SettingsDocument& own, const settings::SettingsDocument* shared,
                     settings::TuneSettings& tune, settings::TuneFileTypes* list) {
  if (!shared) return settings::ReadTuneSection(own, tune, list);
  settings::TuneFileTypes ownList;
  const bool ownRead = settings::ReadTuneSection(own, tune, list ? &ownList : nullptr);
  // Starts as a copy of the user's values, so a key the shared read leaves alone keeps the value
  // from the user's own file.
  settings::TuneSettings group = tune;
  const bool sharedRead = settings::ReadTuneSection(*shared, group, list);
  settings::TakeGroupTuneKeys(tune, group);
  // The dialog's column widths are the user's; its rows (the file types) are the group's.
  if (list) {
    list->hasColumns = ownList.hasColumns;
    list->columns = ownList.columns;
  }
  // Both reads have already run by here; joining the calls directly with || would skip the shared
  // file whenever the own one held the section.
  return ownRead || sharedRead;
}

bool SaveSessionTune(QWidget* owner, const QString& ownPath, const QString& sharedPath,
                     const settings::SectionValues& tune, bool serviceMode, const QString& errorDetail) {
  if (ownPath == sharedPath) return SaveSettingsSection(owner, ownPath, tune, serviceMode, errorDetail);
  // The two filters are exact opposites, so a key lands in one file and not in both. The second
  // save runs even if the first failed, and each reports its own error.
  const bool shared =
      SaveSettingsSection(owner, sharedPath, tune.Only(settings::IsGroupTuneKey), serviceMode, errorDetail);
  const bool own = SaveOwnSettingsSection(
      owner, ownPath, tune.Only([](std::string_view key) { return !settings::IsGroupTuneKey(key); }), errorDetail);
  return shared && own;
}

}  // namespace desktop
