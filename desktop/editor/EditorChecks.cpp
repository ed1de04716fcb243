/*
 * Decides whether values typed into the task editor and the rule wizard can be used, and refuses
 * them with a translated message if not. CheckEditorEntries and CheckWizardPage look up controls
 * by object name, pass their texts to plain value functions and hand the first failure to Refuse.
 * A control that is not found makes its check pass, so object names and the names used here have
 * to agree. Messages come from the window's checkTexts, with the English wording as the fallback.
 */
#include "desktop/editor/EditorChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "desktop/editor/AddEdit.h"
#include "desktop/editor/EditorBridge.h"
#include "desktop/editor/WizardForm.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/CustomFtpServer.h"
#include "engine/profiles/FileMask.h"
#include "platform/Text.h"

namespace desktop::editor {
namespace {

// EditorCheckTexts hands out exactly this table, so a constant added to addedit_text has to be
// listed here too.
constexpr CheckText kEditorTexts[] = {
    addedit_text::kPort,
    addedit_text::kFtpProxyPort,
    addedit_text::kSocksProxyPort,
    addedit_text::kHttpProxyPort,
    addedit_text::kCrontabLine,
    addedit_text::kCrontabMinute,
    addedit_text::kCrontabHour,
    addedit_text::kCrontabDay,
    addedit_text::kCrontabMonth,
    addedit_text::kCrontabWeekday,
    addedit_text::kNoWeekday,
    addedit_text::kBlankLogName,
    addedit_text::kRelativeWatchFolder,
    addedit_text::kCrontabBackwards,
    addedit_text::kStopBeforeStart,
    addedit_text::kStopAtStart,
    addedit_text::kShortInterval,
    addedit_text::kBlankHost,
    addedit_text::kErrorDetail,
};

constexpr CheckText kWizardTexts[] = {
    wizard_text::kSource,
    wizard_text::kMaskFault,
    wizard_text::kTrailingEscape,
    wizard_text::kOpenSet,
    wizard_text::kOpenRange,
    wizard_text::kEmptySet,
    wizard_text::kRelativeLocalPath,
    wizard_text::kPermissionDigits,
    wizard_text::kFilesGoInto,
    wizard_text::kSavedAs,
    wizard_text::kNotAFolder,
    wizard_text::kSynchronisedFolders,
    wizard_text::kServerCurrentFolder,
    wizard_text::kErrorDetail,
};

bool HasMaskCharacters(const QString& name) {
  // The backslash counts as well, because the mask reader takes it as an escape.
  return name.contains('*') || name.contains('?') || name.contains('[') || name.contains('\\');
}

// Shows the refusal over `window` with the tab holding `box` open and the box focused; `detail` is
// the window's translated "Error!".
void Refuse(QWidget* window, QWidget* box, const QString& text, const QString& detail) {
  for (QWidget* w = box ? box->parentWidget() : nullptr; w && w != window; w = w->parentWidget()) {
    // A QTabWidget keeps its pages in an inner stacked widget, so it is the grandparent of a page,
    // not the parent. The climb continues up to the window, so nested tab widgets are each
    // switched.
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
      const int index = tabs->indexOf(w);
      if (index >= 0) tabs->setCurrentIndex(index);
    }
  }
  // Done after the tabs are switched, so that the box is on the page shown. Without a box the
  // message still appears.
  if (box) box->setFocus();
  TaskMessageBox(window, kProductTitle, text, detail, MB_ICONERROR | MB_TASKMODAL);
}

// The control `name` of `window` itself, never one of a dialog open above it (the wizard has
// controls of the editor's names).
template <typename T>
T* Find(QWidget& window, const char* name) {
  for (T* found : window.findChildren<T*>(QString::fromLatin1(name)))
    if (found->window() == &window) return found;
  return nullptr;
}

}  // namespace

QString Text(const QHash<QString, QString>& translated, const CheckText& text) {
  const auto found = translated.constFind(QString::fromLatin1(text.key));
  // An empty translation counts as missing, so a blank slot does not produce a blank message.
  if (found != translated.constEnd() && !found->isEmpty()) return *found;
  return QString::fromUtf8(text.english);
}

std::span<const CheckText> EditorCheckTexts() { return kEditorTexts; }
std::span<const CheckText> WizardCheckTexts() { return kWizardTexts; }

QString FolderPart(const QString& path) { return path.left(path.lastIndexOf('/') + 1); }

QString NamePart(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

bool HasAbsoluteLocalFolder(const QString& localPath) { return FolderPart(localPath).startsWith('/'); }

namespace {
QStringList ToQStringList(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << QString::fromStdString(item);
  return list;
}
}  // namespace

QStringList MaskListItems(const QString& list, QChar separator) {
  // The cast keeps only one byte of the separator, so it has to be an ASCII character.
  return ToQStringList(profiles::MaskListItems(list.toStdString(), static_cast<char>(separator.unicode())));
}

QStringList FolderListItems(const QString& list) {
  return ToQStringList(profiles::FolderExclusionMasks(list.toStdString()));
}

std::pair<QString, int32_t> FirstFaultyMask(const QStringList& masks) {
  for (const QString& mask : masks) {
    const int32_t fault = profiles::FileMaskFault(mask.toStdString());
    if (fault != 0) return {mask, fault};
  }
  return {QString(), 0};
}

QString MaskFaultMessage(const QHash<QString, QString>& translated, const QString& field, const QString& mask,
                         int32_t fault) {
  // Any code other than the three named ones gets the empty-set text, so a new fault code needs a
  // branch of its own.
  const CheckText& reason = fault == profiles::kMaskTrailingEscape ? wizard_text::kTrailingEscape
                            : fault == profiles::kMaskOpenSet      ? wizard_text::kOpenSet
                            : fault == profiles::kMaskOpenRange    ? wizard_text::kOpenRange
                                                                   : wizard_text::kEmptySet;
  // All three values go in with one arg call, so a "%1" typed into the mask is not replaced in
  // turn.
  return Text(translated, wizard_text::kMaskFault).arg(field, mask, Text(translated, reason));
}

bool NeverRunsBeforeStop(int startSeconds, int stopSeconds) {
  // With the start not before the stop, the second test is true only within the same hour. Start
  // 10:30 (37800) and stop 10:15 (36900) share hour 10, giving true; start 22:00 and stop 06:00
  // give false, since 22 is greater than 6.
  return startSeconds >= stopSeconds && startSeconds / 3600 <= stopSeconds / 3600;
}

bool IsBackwardsCrontabRange(const QString& range) {
  // The step is cut off before the split, so "50-10/5" compares 50 with 10 and is backwards. A
  // comma list must be split by the caller: "1-5,9-2" breaks into three parts and gives false.
  const QStringList ends = range.section('/', 0, 0).split('-');
  if (ends.size() != 2) return false;
  bool firstOk = false, secondOk = false;
  const int first = ends[0].toInt(&firstOk);
  const int second = ends[1].toInt(&secondOk);
  return firstOk && secondOk && first > second;
}

bool IsBlankLogName(const QString& logNameBox, const QString& host) {
  // A box holding only blanks is not empty, so the host does not stand in for it and the name
  // counts as blank.
  return DerivedLogFileName(logNameBox, host).trimmed().isEmpty();
}

QString WhereFilesGo(const QHash<QString, QString>& translated, int mode, const QString& first, const QString& second) {
  // A last part without mask characters names a folder only to a reader: the engine takes the
  // text up to the last "/" as the folder.
  auto notAFolder = [&](const QString& path) {
    const QString name = NamePart(path);
    return name.isEmpty() || HasMaskCharacters(name) ? QString()
                                                     : "\n" + Text(translated, wizard_text::kNotAFolder).arg(name);
  };
  auto remoteFolder = [&](const QString& path) {
    const QString folder = FolderPart(path);
    return folder.trimmed().isEmpty() ? Text(translated, wizard_text::kServerCurrentFolder) : folder;
  };
  if (mode == profiles::rmSynchronize) {
    // Both sides are compared as whole folders; the last parts are not used.
    return Text(translated, wizard_text::kSynchronisedFolders).arg(FolderPart(first), remoteFolder(second)) +
           notAFolder(first) + notAFolder(second);
  }
  if (mode != profiles::rmDownload && mode != profiles::rmUpload) return QString();
  const bool download = mode == profiles::rmDownload;
  // In both directions first is the source and second the destination. Only an upload's
  // destination is remote, so only there can the server's current folder be named.
  const QString folder = download ? FolderPart(second) : remoteFolder(second);
  const QString sourceName = NamePart(first);
  const QString name = NamePart(second);
  // One named source file takes the destination's last part as its new name.
  if (!sourceName.trimmed().isEmpty() && !HasMaskCharacters(sourceName) && !name.isEmpty() && !HasMaskCharacters(name))
    return Text(translated, wizard_text::kSavedAs).arg(second);
  return Text(translated, wizard_text::kFilesGoInto).arg(folder) + notAFolder(second);
}

bool CheckEditorEntries(TAddEdit& editor) {
  const QHash<QString, QString>& texts = editor.checkTexts;
  const QString detail = Text(texts, addedit_text::kErrorDetail);
  auto* kind = Find<QComboBox>(editor, "ComboBox7");
  auto* watched = Find<QLineEdit>(editor, "Edit34");
  // The path matters only for the watch-folder kind; a leftover relative path does not block the
  // other kinds.
  if (kind && watched && kind->currentIndex() == profiles::skWatchFolder && !watched->text().startsWith('/')) {
    // Refuse switches QTabWidget pages only, so the editor's own page has to be opened before it.
    editor.ShowNode(5);
    Refuse(&editor, watched, Text(texts, addedit_text::kRelativeWatchFolder).arg(watched->text()), detail);
    return false;
  }
  auto* logName = Find<QLineEdit>(editor, "Edit11");
  auto* host = Find<QLineEdit>(editor, "Edit1");
  if (logName && host && IsBlankLogName(logName->text(), host->text())) {
    editor.ShowNode(4);
    Refuse(&editor, logName, Text(texts, addedit_text::kBlankLogName), detail);
    return false;
  }
  return true;
}

bool CheckWizardPage(TWizardForm& wizard, int page) {
  const QHash<QString, QString>& texts = wizard.checkTexts;
  const QString detail = Text(texts, wizard_text::kErrorDetail);
  const int mode = wizard.SelectedMode();
  if (page == 1) {
    auto* source = Find<QLineEdit>(wizard, "EditSource");
    auto* destination = Find<QLineEdit>(wizard, "EditDestination");
    if (!source || !destination) return true;
    // For a download the destination is the local side; otherwise the source box is checked. A
    // negative mode skips this check.
    QLineEdit* local = mode == profiles::rmDownload ? destination : source;
    if (mode >= 0 && !HasAbsoluteLocalFolder(local->text())) {
      Refuse(&wizard, local, Text(texts, wizard_text::kRelativeLocalPath).arg(local->text()), detail);
      return false;
    }
    // A synchronised rule compares whole folders; the masks of the other directions select files.
    if (mode == profiles::rmDownload || mode == profiles::rmUpload) {
      const QString mask = NamePart(source->text());
      if (const int32_t fault = profiles::FileMaskFault(mask.toStdString()); fault != 0) {
        Refuse(&wizard, source, MaskFaultMessage(texts, Text(texts, wizard_text::kSource), mask, fault), detail);
        return false;
      }
    }
    return true;
  }
  if (page == 2) {
    auto* permissions = Find<QCheckBox>(wizard, "CheckBox2");
    auto* digits = Find<QLineEdit>(wizard, "Edit3");
    // A disabled check box is ignored even when ticked.
    if (permissions && digits && permissions->isChecked() && permissions->isEnabled() && digits->text().isEmpty()) {
      Refuse(&wizard, digits, Text(texts, wizard_text::kPermissionDigits).arg(permissions->text()), detail);
      return false;
    }
    struct Filter {
      const char* check;
      const char* box;
      QStringList (*items)(const QString&);
    };
    // Each row ties a check box to its list box and to the splitter for that kind of list.
    static const Filter kFilters[] = {
        {"CheckBox5", "Edit5", [](const QString& list) { return MaskListItems(list, ';'); }},
        {"CheckBox19", "Edit13", [](const QString& list) { return MaskListItems(list, ' '); }},
        {"CheckBox11", "Edit8", &FolderListItems},
    };
    for (const Filter& filter : kFilters) {
      auto* check = Find<QCheckBox>(wizard, filter.check);
      auto* box = Find<QLineEdit>(wizard, filter.box);
      if (!check || !box || !check->isChecked() || !check->isEnabled()) continue;
      const auto [mask, fault] = FirstFaultyMask(filter.items(box->text()));
      if (fault == 0) continue;
      // The caption serves as the field name, so trailing dots and colons are dropped: "Folders:"
      // becomes "Folders".
      QString field = check->text();
      while (field.endsWith('.') || field.endsWith(':')) field.chop(1);
      Refuse(&wizard, box, MaskFaultMessage(texts, field, mask, fault), detail);
      return false;
    }
  }
  return true;
}

}  // namespace desktop::editor
