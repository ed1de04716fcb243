#pragma once
// Message boxes and file, folder, font and colour pickers of every window. They all go through one
// responder: the real Qt dialogs, or in tests a scripted one that answers without showing anything.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

class QDialog;
class QFileInfo;
class QHBoxLayout;
class QLabel;
class QMessageBox;
class QPushButton;
class QUrl;
class QWidget;

namespace desktop {

// UTF-8 text between the engine's std::string and Qt.
inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

// Gives a new widget (or action) its object name, the name tests and translation tables find it by.
template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// A named label that shows its text as it is (language-file texts and values read from files are
// never markup), optionally bound to the control it names for the keyboard and screen readers.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = {}, QWidget* buddy = nullptr);

// A dialog's closing buttons: `accept` and `reject` wired to the dialog and laid out at the right
// of a new row, for the caller's layout.
QHBoxLayout* AcceptRejectRow(QDialog* dialog, QPushButton* accept, QPushButton* reject);

// Message-box flags as the windows pass them: the button set in the low four bits, an icon, the
// default button. Only these values are understood.
enum MessageFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_TASKMODAL = 0x2000,
};

// The answer of a message box.
enum MessageAnswer : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };

// The product name every message box carries as its title.
inline constexpr const char* kProductTitle = "Quillbeck Professional";

struct MessageBoxRequest {
  QString title;
  QString text;
  QString detail;  // a short word such as "Error!" or "Warning", or empty
  unsigned flags = MB_OK;
};

struct FileDialogRequest {
  QString defaultExtension;  // without the dot; added to a name typed without one
  QString filter;            // "Description|pattern|Description|pattern..."
  QString initialFolder;
  QString title;
  QString fileName;  // the name shown at first
  bool mustExist = false;
  bool overwritePrompt = false;
  bool multipleSelection = false;
  bool open = true;  // false: a Save dialog
};

// Answers the dialogs. The default one shows the real Qt dialogs; tests install their own.
class DialogResponder {
 public:
  virtual ~DialogResponder() = default;
  virtual int MessageBox(QWidget* owner, const MessageBoxRequest& request) = 0;
  // True when the user confirmed; the chosen file (or files, with multiple selection) then in `chosen`.
  virtual bool FileDialog(QWidget* owner, const FileDialogRequest& request, QStringList& chosen) = 0;
  // A folder; `folder` holds the starting folder and receives the choice.
  virtual bool FolderDialog(QWidget* owner, const QString& title, QString& folder) = 0;
  virtual bool FontDialog(QWidget* owner, QFont& font) = 0;
  virtual bool ColorDialog(QWidget* owner, QColor& color) = 0;
};

// Installs the responder every helper below uses (nullptr: the real dialogs again). Not owned.
void SetDialogResponder(DialogResponder* responder);
DialogResponder& CurrentDialogResponder();

// Shows a message box and returns the button chosen (IDOK, IDCANCEL, IDYES, IDNO, IDRETRY).
int TaskMessageBox(QWidget* owner, const QString& title, const QString& text, const QString& detail, unsigned flags);
// The box the real dialogs show for `request`, not yet shown (the screenshots show it as it is).
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const MessageBoxRequest& request);

// Open or Save dialog. On confirmation `fileName` receives the chosen path and the answer is true;
// on cancel it is left as it was.
bool ExecuteFileDialog(QWidget* owner, const QString& defaultExtension, const QString& filter,
                       const QString& initialFolder, const QString& title, QString& fileName, bool mustExist,
                       bool overwritePrompt, bool open);
// The same with multiple selection: every chosen path in `fileNames`.
bool ExecuteFileDialogMulti(QWidget* owner, const QString& filter, const QString& initialFolder, const QString& title,
                            QStringList& fileNames);
bool ExecuteFolderDialog(QWidget* owner, const QString& title, QString& folder);
bool ExecuteFontDialog(QWidget* owner, QFont& font);
bool ExecuteColorDialog(QWidget* owner, QColor& color);

// "Text files (*.txt)|*.txt|Any file (*)|*" as a Qt name filter list.
QStringList NameFiltersFromPipeFilter(const QString& filter);

// Hands an address or a local file to the desktop (QDesktopServices); tests replace it. True when opened.
extern std::function<bool(const QUrl&)> UrlOpener;

// A tool tip that shows `text` as it is: tool tips take markup whenever the text looks like it, so a
// name from outside is escaped.
QString PlainToolTip(const QString& text);

// The one rule for handing a local file to the desktop's default application (the explorer's double
// click and its edit with the default application): only documents, pictures, sound, video,
// archives and plain text, judged by name and by content, and never a file with an execute bit, a
// "#!" script or a type that launches something (programs, scripts, launchers, installers,
// packages, links to addresses). A type it does not know is refused as well.
bool MayOpenWithDefaultApplication(const QFileInfo& file);

// Whether the desktop entry `desktopFileId` ("firefox-esr.desktop"), found in the desktop's
// application folders (XDG data folders), is of the WebBrowser category and the program its Exec
// line starts is installed.
bool IsWebBrowserEntry(const QString& desktopFileId);

// Asks, without waiting, whether the desktop's default application for web pages is a web browser
// (`xdg-mime query default text/html` names an entry IsWebBrowserEntry takes) and gives the answer
// on the GUI thread: no for no xdg-mime, a failed query or none within 5 seconds. Tests replace it.
extern std::function<void(std::function<void(bool)> answer)> WebBrowserCheck;

// Opens a page of the shipped "help" folder (platform::ShippedFilePath): "page.html" or
// "page.html#anchor" (a leading "::/" is passed over). Through UrlOpener when WebBrowserCheck says
// the desktop has a web browser for it; otherwise, or when the opener fails, in the program's own
// help window "HelpWindow" (one for all pages). False when the page is missing; the caller decides
// whether to tell the user.
bool OpenHelpPage(const QString& page);
// F1 anywhere in `window` opens its help page (OpenHelpPage).
void AddHelpKey(QWidget* window, const QString& page);

// Sets a file that could be read but is no file of its kind aside as
// "<name>.unreadable-<date and time>.xml" (or "…-2.xml" and on, when taken) beside it, with
// platform::MoveAside: a name planted there is never replaced or written through. The new path;
// empty when it could not be moved.
QString SetUnreadableAside(const QString& path);
// Whether the file at `path` is one SetUnreadableAside may take: a file (or a link to one) that can
// be opened for reading. One that cannot be opened at all stays where it is.
bool CanBeSetAside(const QString& path);

// The main window's texts in the interface language, for messages of shared helpers that have no
// window of their own to translate: `lookup` answers a key ("" when it has no text); the main
// window sets it for its life. ProgramText gives `english` when there is no text for `key`.
void SetProgramTexts(std::function<QString(const QString& key)> lookup);
QString ProgramText(const char* key, const char* english);

}  // namespace desktop
