#pragma once
// What the task editor and the rule wizard refuse before they take a value the engine could never
// use, the texts that say why, and where a rule's files will go.
//
// The judgements are plain functions of the values and follow the engine's own rules: masks are
// read by the engine's mask reader (engine/profiles/FileMask.h), paths are split into folder and
// name at their last "/" as the queue builder splits them. The window steps (CheckEditorEntries,
// CheckWizardPage) find the controls by object name, show the page, focus the box and say why.
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>

namespace desktop::editor {

class TAddEdit;
class TWizardForm;

// A text of the checks: its language-file key and its English text; "%1", "%2", ... are filled in
// by the check that shows it.
struct CheckText {
  const char* key;
  const char* english;
};

// `text` from a window's translated text slots (key -> text), or its English text.
QString Text(const QHash<QString, QString>& translated, const CheckText& text);

// Texts of the task editor (form element "addedit").
namespace addedit_text {
inline constexpr CheckText kPort{"S1801", "Port: the port must be a number from 1 to 65535."};
inline constexpr CheckText kFtpProxyPort{"S1802", "FTP proxy port: the port must be a number from 1 to 65535."};
inline constexpr CheckText kSocksProxyPort{"S1803", "SOCKS proxy port: the port must be a number from 1 to 65535."};
inline constexpr CheckText kHttpProxyPort{"S1804", "HTTP proxy port: the port must be a number from 1 to 65535."};
inline constexpr CheckText kCrontabLine{"S1805", "Crontab line %1 is not valid: %2"};
inline constexpr CheckText kCrontabMinute{"S1806", "Crontab line %1: the minute %2 is outside 0 to 59."};
inline constexpr CheckText kCrontabHour{"S1807", "Crontab line %1: the hour %2 is outside 0 to 23."};
inline constexpr CheckText kCrontabDay{"S1808", "Crontab line %1: the day %2 is outside 1 to 31."};
inline constexpr CheckText kCrontabMonth{"S1809", "Crontab line %1: the month %2 is outside 1 to 12."};
inline constexpr CheckText kCrontabWeekday{"S1810", "Crontab line %1: the weekday %2 is outside 0 to 6."};
inline constexpr CheckText kNoWeekday{"S1811", "Daily schedule: no weekday is ticked, so the task would never run."};
inline constexpr CheckText kBlankLogName{"S1812", "Log file name: the name is blank, so the task would write no log."};
inline constexpr CheckText kRelativeWatchFolder{
    "S1813", "Folder to watch: \"%1\" is not an absolute path; a local folder starts with \"/\"."};
inline constexpr CheckText kCrontabBackwards{
    "S1884", "Crontab line %1: the range %2 runs backwards; write the smaller number first."};
inline constexpr CheckText kStopBeforeStart{
    "S1885", "Stop execution at: %1 comes before the start at %2 within the same hour, so the task would never run."};
inline constexpr CheckText kStopAtStart{
    "S1889",
    "Stop execution at: %1 is the same time as the start, so there is no time between them for the task to run."};
inline constexpr CheckText kShortInterval{"S1886", "Execute task(s) every: the interval must be at least %1 seconds."};
inline constexpr CheckText kBlankHost{"S1887", "Host: the host name is blank."};
inline constexpr CheckText kErrorDetail{"S1975", "Error!"};  // the detail line of every refusal
}  // namespace addedit_text

// Texts of the rule wizard (form element "wizard").
namespace wizard_text {
inline constexpr CheckText kSource{"S1314", "Source"};  // names the first path in a mask message
inline constexpr CheckText kMaskFault{"S1821", "%1: the mask \"%2\" can never match a file name: %3"};
inline constexpr CheckText kTrailingEscape{"S1822", "a \"\\\" at its end escapes no character."};
inline constexpr CheckText kOpenSet{"S1823", "its \"[\" set is not closed by \"]\"."};
inline constexpr CheckText kOpenRange{"S1824", "a range in its \"[...]\" set has no upper end."};
inline constexpr CheckText kEmptySet{"S1825", "its empty set \"[]\" matches no character."};
inline constexpr CheckText kRelativeLocalPath{
    "S1826", "Local path \"%1\": its folder is not an absolute path; a local path starts with \"/\"."};
inline constexpr CheckText kPermissionDigits{"S1827", "%1: enter one to three permission digits from 0 to 7."};
inline constexpr CheckText kFilesGoInto{"S1828", "Files go into: %1"};
inline constexpr CheckText kSavedAs{"S1829", "Saved as: %1"};
inline constexpr CheckText kNotAFolder{
    "S1830", "\"%1\" is not taken as a folder: end the path with \"/\" to put the files into it."};
inline constexpr CheckText kSynchronisedFolders{"S1831", "Synchronised folders: %1 and %2"};
inline constexpr CheckText kServerCurrentFolder{"S1832", "the server's current folder"};
inline constexpr CheckText kErrorDetail{"S1976", "Error!"};  // the detail line of every refusal
}  // namespace wizard_text

// Every text above, by window (the translation tables give each a text slot).
std::span<const CheckText> EditorCheckTexts();
std::span<const CheckText> WizardCheckTexts();

// ---- Judgements

// The folder part of a path as the engine takes it: up to and including the last "/" (empty
// without one); the rest is the file name or mask.
QString FolderPart(const QString& path);
QString NamePart(const QString& path);
// Whether the folder of a local path is absolute: the engine refuses a rule whose local folder is
// relative or empty, but only when it runs.
bool HasAbsoluteLocalFolder(const QString& localPath);
// The masks of a filter list, each trimmed, as the engine splits them: by ";" (extensions) or by
// blanks (file names).
QStringList MaskListItems(const QString& list, QChar separator);
// The folder masks of an exclusion list ("/tmp; /~*;"): each text after a "/" up to the next ";" or
// "/", as the engine reads them.
QStringList FolderListItems(const QString& list);
// The first mask of `masks` that can never match a name and its fault (profiles::FileMaskFault);
// an empty text and 0 when every mask can match.
std::pair<QString, int32_t> FirstFaultyMask(const QStringList& masks);
// The message for a faulty mask typed into `field`.
QString MaskFaultMessage(const QHash<QString, QString>& translated, const QString& field, const QString& mask,
                         int32_t fault);
// The shortest interval of a repeated schedule: a run every second or two would start before the
// last one has connected.
inline constexpr int kShortestIntervalSeconds = 10;
// Whether a daily schedule's stop time leaves no time to run in, as the engine reads the pair: a
// stop before the start in a later hour runs over midnight; one before it in the same hour, or at
// the start, never runs.
bool NeverRunsBeforeStop(int startSeconds, int stopSeconds);
// Whether a crontab range "a-b" runs backwards (the engine would take it as "a" alone).
bool IsBackwardsCrontabRange(const QString& range);

// Whether the log file name OK would store (the box, or the name made from the host) is blank.
bool IsBlankLogName(const QString& logNameBox, const QString& host);

// Where a rule's files go, for the wizard's summary: the destination folder (or the file name a
// single source file is saved as), and on a line of its own a note for each last part that reads
// like a folder but is not taken as one. `mode` is the rule_mode; Synchronize names both folders.
QString WhereFilesGo(const QHash<QString, QString>& translated, int mode, const QString& first, const QString& second);

// ---- Window steps

// The editor's checks beyond connection and schedule kind (log file name, watched folder); false
// after showing the refusal.
bool CheckEditorEntries(TAddEdit& editor);
// The wizard's checks of the values entered on `page` before Next leaves it; false after showing
// the refusal (the tab holding the box shown, the box focused).
bool CheckWizardPage(TWizardForm& wizard, int page);

}  // namespace desktop::editor
