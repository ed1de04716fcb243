#include "desktop/shell/DialogHelpers.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "platform/AtomicFile.h"
#include "platform/Library.h"

namespace desktop {
namespace {

QMessageBox::StandardButtons ButtonsFor(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
  }
}

QMessageBox::Icon IconFor(unsigned flags) {
  // Warning and information share bits with question and error, so the wider masks come first.
  if ((flags & MB_ICONWARNING) == MB_ICONWARNING) return QMessageBox::Warning;
  if ((flags & MB_ICONINFORMATION) == MB_ICONINFORMATION) return QMessageBox::Information;
  if (flags & MB_ICONQUESTION) return QMessageBox::Question;
  if (flags & MB_ICONERROR) return QMessageBox::Critical;
  return QMessageBox::NoIcon;
}

int AnswerFor(int button) {
  switch (button) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
  }
}

class QtDialogs final : public DialogResponder {
 public:
  int MessageBox(QWidget* owner, const MessageBoxRequest& request) override {
    return AnswerFor(MakeMessageBox(owner, request)->exec());
  }

  bool FileDialog(QWidget* owner, const FileDialogRequest& request, QStringList& chosen) override {
    QFileDialog dialog(owner, request.title, request.initialFolder);
    dialog.setNameFilters(NameFiltersFromPipeFilter(request.filter));
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (!request.defaultExtension.isEmpty()) dialog.setDefaultSuffix(request.defaultExtension);
    if (request.open)
      dialog.setFileMode(request.multipleSelection ? QFileDialog::ExistingFiles
                         : request.mustExist       ? QFileDialog::ExistingFile
                                                   : QFileDialog::AnyFile);
    if (!request.overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    chosen = dialog.selectedFiles();
    return true;
  }

  bool FolderDialog(QWidget* owner, const QString& title, QString& folder) override {
    const QString picked = QFileDialog::getExistingDirectory(owner, title, folder);
    if (picked.isEmpty()) return false;
    folder = picked;
    return true;
  }

  bool FontDialog(QWidget* owner, QFont& font) override {
    bool ok = false;
    const QFont picked = QFontDialog::getFont(&ok, font, owner);
    if (ok) font = picked;
    return ok;
  }

  bool ColorDialog(QWidget* owner, QColor& color) override {
    const QColor picked = QColorDialog::getColor(color, owner);
    if (!picked.isValid()) return false;
    color = picked;
    return true;
  }
};

QtDialogs& RealDialogs() {
  static QtDialogs dialogs;
  return dialogs;
}

DialogResponder* g_responder = nullptr;

}  // namespace

void SetDialogResponder(DialogResponder* responder) { g_responder = responder; }

DialogResponder& CurrentDialogResponder() { return g_responder ? *g_responder : RealDialogs(); }

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const MessageBoxRequest& request) {
  auto box = std::make_unique<QMessageBox>(IconFor(request.flags), request.title, request.text,
                                           ButtonsFor(request.flags), owner);
  box->setInformativeText(request.detail);
  // Texts often carry names from outside (servers, listings, replies, files): shown as they are,
  // never as markup with links to click. Both the text and the detail label.
  box->setTextFormat(Qt::PlainText);
  for (QLabel* label : box->findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
  }
  const int defaultIndex = (request.flags & MB_DEFBUTTON3) ? 2 : (request.flags & MB_DEFBUTTON2) ? 1 : 0;
  // QMessageBox orders its buttons by role; pick the default by the button set's own order.
  const QList<QMessageBox::StandardButton> order = {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Retry,
                                                    QMessageBox::No, QMessageBox::Cancel};
  QList<QMessageBox::StandardButton> present;
  for (auto b : order)
    if (box->button(b)) present.append(b);
  if (defaultIndex < present.size()) box->setDefaultButton(present[defaultIndex]);
  return box;
}

int TaskMessageBox(QWidget* owner, const QString& title, const QString& text, const QString& detail, unsigned flags) {
  return CurrentDialogResponder().MessageBox(owner, MessageBoxRequest{title, text, detail, flags});
}

bool ExecuteFileDialog(QWidget* owner, const QString& defaultExtension, const QString& filter,
                       const QString& initialFolder, const QString& title, QString& fileName, bool mustExist,
                       bool overwritePrompt, bool open) {
  FileDialogRequest request{defaultExtension, filter,          initialFolder, title, fileName,
                            mustExist,        overwritePrompt, false,         open};
  QStringList chosen;
  if (!CurrentDialogResponder().FileDialog(owner, request, chosen) || chosen.isEmpty()) return false;
  fileName = chosen.front();
  return true;
}

bool ExecuteFileDialogMulti(QWidget* owner, const QString& filter, const QString& initialFolder, const QString& title,
                            QStringList& fileNames) {
  FileDialogRequest request{QString(), filter, initialFolder, title, QString(), true, false, true, true};
  QStringList chosen;
  if (!CurrentDialogResponder().FileDialog(owner, request, chosen) || chosen.isEmpty()) return false;
  fileNames = chosen;
  return true;
}

bool ExecuteFolderDialog(QWidget* owner, const QString& title, QString& folder) {
  return CurrentDialogResponder().FolderDialog(owner, title, folder);
}

bool ExecuteFontDialog(QWidget* owner, QFont& font) { return CurrentDialogResponder().FontDialog(owner, font); }

bool ExecuteColorDialog(QWidget* owner, QColor& color) { return CurrentDialogResponder().ColorDialog(owner, color); }

QStringList NameFiltersFromPipeFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    // "*.*" means any file on the platform the filters were written for.
    patterns.replace("*.*", "*");
    const QString description = parts[i].contains('(') ? parts[i].section('(', 0, 0).trimmed() : parts[i];
    filters << QStringLiteral("%1 (%2)").arg(description, patterns);
  }
  if (filters.isEmpty() && !filter.isEmpty()) filters << filter;
  return filters;
}

namespace {

// Names that launch something when opened, whatever the types database of this computer says
// (it may lack the type, while the computer that opens the file has a handler for it).
const QStringList& LaunchingSuffixes() {
  static const QStringList suffixes = {
      // launchers, links to addresses and settings
      "desktop", "directory", "url", "webloc", "website", "lnk", "inf", "reg", "scf", "settingcontent-ms", "library-ms",
      "appref-ms", "application", "gadget", "xbap",
      // programs and libraries
      "exe", "com", "scr", "pif", "cpl", "msc", "dll", "ocx", "sys", "so", "ko", "bin", "run", "out", "elf", "o",
      "appimage", "app", "x86_64", "xpi", "crx",
      // scripts
      "sh", "bash", "zsh", "csh", "tcsh", "ksh", "fish", "command", "tool", "py", "pyw", "pyc", "pyo", "pyz", "pl",
      "pm", "cgi", "rb", "php", "phar", "js", "mjs", "cjs", "jse", "vbs", "vbe", "vb", "wsf", "wsh", "wsc", "ws", "sct",
      "hta", "ps1", "psm1", "psd1", "ps1xml", "bat", "cmd", "lua", "tcl", "tk", "wish", "exp", "awk", "applescript",
      "scpt", "workflow", "jnlp", "jar", "class", "swf", "el", "scm", "r",
      // installers and packages
      "msi", "msp", "mst", "msix", "appx", "deb", "rpm", "apk", "snap", "flatpak", "flatpakref", "flatpakrepo", "dmg",
      "pkg", "mpkg", "ymp", "kdeinstall", "oxt", "vsix"};
  return suffixes;
}

// The types the default application may have: a name of the database (or a family prefix ending
// in "/" or ".").
bool IsDocumentType(const QString& type) {
  static const QStringList families = {"image/", "audio/", "video/", "application/vnd.oasis.opendocument.",
                                       "application/vnd.openxmlformats-officedocument."};
  static const QStringList types = {"text/plain",
                                    "text/csv",
                                    "text/tab-separated-values",
                                    "text/markdown",
                                    "text/x-log",
                                    "text/html",
                                    "text/xml",
                                    "text/css",
                                    "text/rtf",
                                    "text/x-readme",
                                    "text/x-changelog",
                                    "text/x-copying",
                                    "text/x-authors",
                                    "text/x-install",
                                    "text/x-patch",
                                    "text/x-diff",
                                    "text/x-csrc",
                                    "text/x-chdr",
                                    "text/x-c++src",
                                    "text/x-c++hdr",
                                    "text/x-java",
                                    "text/x-sql",
                                    "text/vcard",
                                    "text/calendar",
                                    "application/xml",
                                    "application/json",
                                    "application/x-yaml",
                                    "application/toml",
                                    "application/pdf",
                                    "application/rtf",
                                    "application/msword",
                                    "application/vnd.ms-excel",
                                    "application/vnd.ms-powerpoint",
                                    "application/epub+zip",
                                    "application/zip",
                                    "application/gzip",
                                    "application/x-gzip",
                                    "application/x-tar",
                                    "application/x-compressed-tar",
                                    "application/x-bzip",
                                    "application/x-bzip2",
                                    "application/x-bzip-compressed-tar",
                                    "application/x-xz",
                                    "application/x-xz-compressed-tar",
                                    "application/zstd",
                                    "application/x-zstd-compressed-tar",
                                    "application/x-7z-compressed",
                                    "application/vnd.rar",
                                    "application/x-rar",
                                    "application/x-lzma",
                                    "application/x-ole-storage",
                                    "application/x-zerosize"};
  for (const QString& family : families)
    if (type.startsWith(family)) return true;
  return types.contains(type);
}

bool IsDocumentType(const QMimeType& type) {
  if (IsDocumentType(type.name())) return true;
  for (const QString& alias : type.aliases())
    if (IsDocumentType(alias)) return true;
  return false;
}

// By its name alone: no launching suffix, and every type the name may have is a document's.
bool NameMayOpen(const QString& fileName, const QMimeDatabase& types) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (LaunchingSuffixes().contains(suffix)) return false;
  for (const QMimeType& type : types.mimeTypesForFileName(fileName))
    if (!IsDocumentType(type)) return false;
  return true;
}

}  // namespace

QString PlainToolTip(const QString& text) {
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

bool MayOpenWithDefaultApplication(const QFileInfo& file) {
  if (!file.isFile()) return false;
  if (file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)) return false;
  const QMimeDatabase types;
  // A link is judged by its own name and by its target's.
  if (!NameMayOpen(file.fileName(), types)) return false;
  const QString target = file.canonicalFilePath();
  if (target.isEmpty() || !NameMayOpen(QFileInfo(target).fileName(), types)) return false;

  QFile content(target);
  if (!content.open(QIODevice::ReadOnly)) return false;
  if (content.peek(2) == "#!") return false;
  content.close();
  // The content must be a document's too; a name the database knows vouches for content it cannot
  // tell (no magic), a name it does not know does not.
  const QMimeType byContent = types.mimeTypeForFile(target, QMimeDatabase::MatchContent);
  if (IsDocumentType(byContent)) return true;
  return byContent.isDefault() && !types.mimeTypesForFileName(file.fileName()).isEmpty();
}

std::function<bool(const QUrl&)> UrlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

namespace {

// Whether the program a desktop entry's Exec line starts (its first word, which may be quoted) is
// installed: an executable file at that path, or found on PATH, as xdg-open looks for it.
bool ExecProgramInstalled(const QString& exec) {
  const QString program = exec.startsWith(QLatin1Char('"')) ? exec.mid(1).section(QLatin1Char('"'), 0, 0)
                                                            : exec.section(QLatin1Char(' '), 0, 0);
  if (program.isEmpty()) return false;
  if (!program.contains(QLatin1Char('/'))) return !QStandardPaths::findExecutable(program).isEmpty();
  const QFileInfo file(program);
  return file.isAbsolute() && file.isFile() && file.isExecutable();
}

}  // namespace

bool IsWebBrowserEntry(const QString& desktopFileId) {
  if (!desktopFileId.endsWith(QLatin1String(".desktop")) || desktopFileId.contains(QLatin1Char('/'))) return false;
  QFile entry(QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFileId));
  if (entry.fileName().isEmpty() || !entry.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  bool inMainGroup = false;
  bool browser = false;
  QString exec;
  while (!entry.atEnd()) {
    const QString line = QString::fromUtf8(entry.readLine(64 * 1024)).trimmed();
    if (line.startsWith(QLatin1Char('['))) inMainGroup = line == QLatin1String("[Desktop Entry]");
    if (!inMainGroup) continue;
    if (line.startsWith(QLatin1String("Categories=")))
      browser = line.mid(11).split(QLatin1Char(';')).contains(QLatin1String("WebBrowser"));
    if (line.startsWith(QLatin1String("Exec="))) exec = line.mid(5).trimmed();
  }
  // A browser whose program is gone (an entry left behind by its removal) would make xdg-open fail.
  return browser && ExecProgramInstalled(exec);
}

namespace {

// How long the desktop may take to name its application for web pages.
constexpr int kBrowserQueryMs = 5000;

void AskXdgMimeForWebBrowser(std::function<void(bool)> answer) {
  auto* query = new QProcess(QCoreApplication::instance());
  query->setStandardInputFile(QProcess::nullDevice());
  query->setStandardErrorFile(QProcess::nullDevice());
  auto answerOnce = [query, answer = std::move(answer)](bool browser) {
    if (query->property("answered").toBool()) return;
    query->setProperty("answered", true);
    query->deleteLater();
    answer(browser);
  };
  QObject::connect(query, &QProcess::finished, query, [query, answerOnce](int code, QProcess::ExitStatus status) {
    const QString entry = QString::fromUtf8(query->readAllStandardOutput()).trimmed();
    answerOnce(status == QProcess::NormalExit && code == 0 && IsWebBrowserEntry(entry));
  });
  QObject::connect(query, &QProcess::errorOccurred, query, [answerOnce](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) answerOnce(false);  // no xdg-mime: no finished signal follows
  });
  QTimer::singleShot(kBrowserQueryMs, query, [query] { query->kill(); });  // then finished answers no
  query->start(QStringLiteral("xdg-mime"),
               {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
}

}  // namespace

std::function<void(std::function<void(bool)>)> WebBrowserCheck = AskXdgMimeForWebBrowser;

namespace {

// The program's own help window: one for every page, kept until the user closes it. A main window
// around the page, so that a screen reader lists it among the windows and says its title.
void ShowHelpWindow(const QUrl& page) {
  static QPointer<QMainWindow> window;
  if (!window) {
    window = new QMainWindow;
    window->setObjectName(QStringLiteral("HelpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("HelpPage"));
    browser->setOpenExternalLinks(true);
    window->setCentralWidget(browser);
    window->setFocusProxy(browser);
    window->resize(800, 600);
    // The title is the page's own, as a browser shows it; a page without one is named by its file.
    QObject::connect(browser, &QTextBrowser::sourceChanged, window, [owner = window.data(), browser] {
      const QString title = browser->documentTitle().trimmed();
      owner->setWindowTitle(title.isEmpty() ? browser->source().fileName() : title);
    });
  }
  // While a modal dialog runs (the explorer, the task editor), a window outside it takes no input
  // until it closes: the help window opens as a window of that dialog, and goes with it.
  QWidget* const owner = QApplication::activeModalWidget();
  if (window->parentWidget() != owner) window->setParent(owner, window->windowFlags() | Qt::Window);
  window->findChild<QTextBrowser*>(QStringLiteral("HelpPage"))->setSource(page);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace

bool OpenHelpPage(const QString& page) {
  QString file = page.startsWith(QStringLiteral("::/")) ? page.mid(3) : page;
  QString anchor;
  if (const qsizetype hash = file.indexOf(QLatin1Char('#')); hash >= 0) {
    anchor = file.mid(hash + 1);
    file = file.left(hash);
  }
  const QString path = QString::fromStdString(platform::ShippedFilePath("help/" + file.toStdString()));
  if (path.isEmpty()) return false;
  QUrl url = QUrl::fromLocalFile(path);
  if (!anchor.isEmpty()) url.setFragment(anchor);
  // Handed to the desktop only where it shows the page as a page; a text editor or a terminal as
  // its application for web pages would not.
  WebBrowserCheck([url](bool browser) {
    if (browser && UrlOpener && UrlOpener(url)) return;
    ShowHelpWindow(url);
  });
  return true;
}

void AddHelpKey(QWidget* window, const QString& page) {
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window);
  f1->setObjectName(QStringLiteral("HelpKey"));
  QObject::connect(f1, &QShortcut::activated, window, [page] { OpenHelpPage(page); });
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* label = Named(new QLabel(text, parent), name);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  if (buddy) label->setBuddy(buddy);
  return label;
}

QHBoxLayout* AcceptRejectRow(QDialog* dialog, QPushButton* accept, QPushButton* reject) {
  QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(reject, &QPushButton::clicked, dialog, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(accept);
  row->addWidget(reject);
  return row;
}

QString SetUnreadableAside(const QString& path) {
  const QFileInfo file(path);
  const QString stem = file.completeBaseName() + QStringLiteral(".unreadable-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QString::fromStdString(platform::MoveAside(S(path), S(stem), ".xml"));
}

bool CanBeSetAside(const QString& path) { return QFileInfo(path).isFile() && QFile(path).open(QIODevice::ReadOnly); }

namespace {
std::function<QString(const QString&)>& ProgramTextLookup() {
  static std::function<QString(const QString&)> lookup;
  return lookup;
}
}  // namespace

void SetProgramTexts(std::function<QString(const QString& key)> lookup) { ProgramTextLookup() = std::move(lookup); }

QString ProgramText(const char* key, const char* english) {
  const QString text = ProgramTextLookup() ? ProgramTextLookup()(QString::fromLatin1(key)) : QString();
  return text.isEmpty() ? QString::fromUtf8(english) : text;
}

}  // namespace desktop
