#include "desktop/settings/OptionsHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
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
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::ToolTip; }
};

HintBlocker* Blocker() {
  static HintBlocker* blocker = new HintBlocker;
  return blocker;
}

}  // namespace

void SetHintShown(QWidget* widget, bool show) {
  if (!widget) return;
  widget->removeEventFilter(Blocker());
  if (!show) widget->installEventFilter(Blocker());
}

void ApplyHintSetting(QWidget* window, bool show) {
  if (!window) return;
  for (const char* name : kHintedToolButtons)
    SetHintShown(window->findChild<QWidget*>(QString::fromLatin1(name)), show);
}

QStringList SoundFiles(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, {"*.wav"}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  files.prepend(QStringLiteral("(None)"));
  return files;
}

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

QString SettingsFilePath(const QString& dataFolder) {
  QString path = dataFolder;
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  return path + QString::fromLatin1(settings::kSettingsFileName);
}

settings::SettingsDocument LoadSettingsForReading(QWidget* owner, const QString& path, bool serviceMode) {
  settings::SettingsDocument document = settings::SettingsDocument::LoadOrBuiltin(path.toStdString());
  // A file that could be read but is no settings file (empty, cut short) is kept under a name that
  // says so, and the built-in settings take its place, so that options are saved again.
  if (document.status() == settings::LoadStatus::kUnreadable && QFileInfo(path).isFile() &&
      QFile(path).open(QIODevice::ReadOnly)) {
    const QFileInfo file(path);
    const QString kept = SetUnreadableAside(path);
    if (!kept.isEmpty()) {
      const std::string error = document.error();
      settings::RestoreDefaultSettings(file.dir().path().toStdString() + "/", serviceMode);
      document = settings::SettingsDocument::LoadOrBuiltin(path.toStdString());
      TaskMessageBox(
          owner, kProductTitle,
          QString::fromStdString(error) + QStringLiteral("\n\n") +
              ProgramText("S1964", "The file was kept as %1; the built-in settings are used from now on.").arg(kept),
          QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
      return document;
    }
  }
  static QSet<QString> told;
  if (document.status() == settings::LoadStatus::kUnreadable && !told.contains(path)) {
    told.insert(path);
    TaskMessageBox(owner, kProductTitle,
                   QString::fromStdString(document.error()) +
                       "\n\nThe file is left as it is; the built-in settings are used until it can be read. "
                       "Settings are not saved into it.",
                   QStringLiteral("Warning"), MB_OK | MB_ICONWARNING);
  }
  return document;
}

SettingsSectionRead ReadSettingsSection(QWidget* owner, const QString& path, const char* name) {
  SettingsSectionRead read{LoadSettingsForReading(owner, path), {}};
  read.section = read.document.Find(name);
  return read;
}

bool SaveSettingsSection(QWidget* owner, const QString& path, const settings::SectionValues& values, bool serviceMode,
                         const QString& errorDetail) {
  std::string error;
  if (settings::WriteSettingsSection(path.toStdString(), values, serviceMode, &error) ==
      settings::WriteStatus::kWritten)
    return true;
  TaskMessageBox(owner, kProductTitle, QString::fromStdString(error), errorDetail, MB_OK | MB_ICONERROR);
  return false;
}

QString UserSettingsFolder() { return QString::fromStdString(platform::UserDataFolder()); }

bool SaveOwnSettingsSection(QWidget* owner, const QString& ownPath, const settings::SectionValues& values,
                            const QString& errorDetail) {
  return SaveSettingsSection(owner, ownPath, values, false, errorDetail);
}

bool ReadSessionTune(const settings::SettingsDocument& own, const settings::SettingsDocument* shared,
                     settings::TuneSettings& tune, settings::TuneFileTypes* list) {
  if (!shared) return settings::ReadTuneSection(own, tune, list);
  settings::TuneFileTypes ownList;
  const bool ownRead = settings::ReadTuneSection(own, tune, list ? &ownList : nullptr);
  settings::TuneSettings group = tune;
  const bool sharedRead = settings::ReadTuneSection(*shared, group, list);
  settings::TakeGroupTuneKeys(tune, group);
  // The dialog's column widths are the user's; its rows (the file types) are the group's.
  if (list) {
    list->hasColumns = ownList.hasColumns;
    list->columns = ownList.columns;
  }
  return ownRead || sharedRead;
}

bool SaveSessionTune(QWidget* owner, const QString& ownPath, const QString& sharedPath,
                     const settings::SectionValues& tune, bool serviceMode, const QString& errorDetail) {
  if (ownPath == sharedPath) return SaveSettingsSection(owner, ownPath, tune, serviceMode, errorDetail);
  const bool shared =
      SaveSettingsSection(owner, sharedPath, tune.Only(settings::IsGroupTuneKey), serviceMode, errorDetail);
  const bool own = SaveOwnSettingsSection(
      owner, ownPath, tune.Only([](std::string_view key) { return !settings::IsGroupTuneKey(key); }), errorDetail);
  return shared && own;
}

}  // namespace desktop
