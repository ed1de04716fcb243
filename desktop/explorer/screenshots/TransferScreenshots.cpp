// The explorer's copy dialog and file editor for the screenshot helper.
#include <Qsci/qsciscintilla.h>

#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/EditTexts.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/KeptEditsForm.h"
#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/shell/DialogHelpers.h"
#include "desktop/shell/FormTranslation.h"

namespace desktop {
namespace {

using screenshots::Context;

// The three message boxes format this path into their texts. The file editor entry and the first
// kept edit repeat the same path as literals, so a change here has to be made there too.
const QString kRemote = QStringLiteral("/etc/backup/nightly.conf");
// Equals the localPath that the kept edits entry builds for its first edit (folder edit-1, file
// nightly.conf), so the boxes and that list speak of the same copy.
const QString kCopy = QStringLiteral("/home/user/.local/share/Quillbeck/edits/edit-1/nightly.conf");

// The lambda runs when this file's static objects are initialised, which is how the entries get
// registered without anyone calling in here. Each Register call pairs a name with a function that
// builds a widget from the Context it is given.
const bool registered = [] {
  // A download half way through its second file, with the run's lines.
  screenshots::Register(QStringLiteral("copyform"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto form = std::make_unique<TCopyForm>(c.mainWindow);
    // The returned unique_ptr owns the form. With this attribute left on, Qt would also delete the
    // form on closing, and it would be freed twice.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->SetUpload(false);
    // The second file's line has no " Download complete." after it, so the log agrees with the
    // unfinished transfer set up next.
    for (const char* line :
         {" Connected.", " 2 file(s) added into processing queue.",
          " Downloading file /pub/reports/2026-11.csv to /home/user/Desktop/reports/2026-11.csv", " Download complete.",
          " Downloading file /pub/reports/2026-12.csv to /home/user/Desktop/reports/2026-12.csv"})
      form->AddLogLine(QString::fromLatin1(line));
    // The same two paths as in the last log line; change them together.
    form->TransferStarting(QStringLiteral("/pub/reports/2026-12.csv"),
                           QStringLiteral("/home/user/Desktop/reports/2026-12.csv"));
    form->SetProgress(46);  // the busy bar moves while the file is in hand
    return form;
  });
  // Two copies whose changes did not reach the server, as the next start lists them.
  screenshots::Register(QStringLiteral("keptedits"), [](const Context& c) -> std::unique_ptr<QWidget> {
    QList<KeptEdit> kept;
    for (const char* remote : {"/etc/backup/nightly.conf", "/var/www/site/index.html"}) {
      KeptEdit edit;
      edit.remotePath = QString::fromLatin1(remote);
      // kept.size() is read before the edit is appended, so the first pass gives edit-1 and the
      // second edit-2.
      edit.folder = QStringLiteral("/home/user/.local/share/Quillbeck/edits/edit-%1").arg(kept.size() + 1);
      // Section -1 is the part after the last slash: "/var/www/site/index.html" gives
      // "index.html", placed under edit-2.
      edit.localPath = edit.folder + QLatin1Char('/') + edit.remotePath.section(QLatin1Char('/'), -1);
      edit.host = QStringLiteral("files.example.com");
      edit.user = QStringLiteral("backup");
      kept << edit;
    }
    const QString languageFile = LanguageFilePath(c.dataFolder, c.language);
    auto form = std::make_unique<TKeptEditsForm>(kept, languageFile, c.mainWindow);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    // The first one's Retry failed; the second one's runs.
    const EditTexts texts = LoadEditTexts(languageFile);
    // The edit is identified by its folder, and false reports the failure. The reason comes from
    // the same language file as the form, so both are in one language.
    form->RetryEnded(kept[0].folder, false,
                     texts.Reason({TransportFailureKind::kLoginRefused, "530 Login incorrect."}));
    // Row 1 has to be current before the click, so that the retry it starts is the second edit's.
    // Both widgets are looked up by object name, and findChild returns null for a name that no
    // longer matches.
    form->findChild<QListWidget*>(QStringLiteral("ListBox1"))->setCurrentRow(1);
    form->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    return form;
  });
  // The box of an edit whose upload failed, and of an edit whose download failed: what, then why.
  screenshots::Register(QStringLiteral("edit-upload-failed"), [](const Context& c) -> std::unique_ptr<QWidget> {
    const EditTexts texts = LoadEditTexts(LanguageFilePath(c.dataFolder, c.language));
    const TransportFailure why{TransportFailureKind::kLoginRefused, "530 Login incorrect."};
    // The fields are the title, the main text, the detail below it and the button flags.
    return MakeMessageBox(c.mainWindow,
                          {QString::fromLatin1(kProductTitle), texts.WithReason(texts.uploadFailed.arg(kRemote), why),
                           texts.changesKept.arg(kCopy), MB_RETRYCANCEL | MB_ICONWARNING});
  });
  // The question before an upload whose server copy could not be compared.
  screenshots::Register(QStringLiteral("edit-not-compared"), [](const Context& c) -> std::unique_ptr<QWidget> {
    const EditTexts texts = LoadEditTexts(LanguageFilePath(c.dataFolder, c.language));
    // MB_DEFBUTTON2 makes No the default, so Enter alone does not agree to the upload.
    return MakeMessageBox(c.mainWindow,
                          {QString::fromLatin1(kProductTitle), texts.notCompared.arg(kRemote),
                           texts.notComparedChoice.arg(kCopy), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2});
  });
  screenshots::Register(QStringLiteral("edit-open-failed"), [](const Context& c) -> std::unique_ptr<QWidget> {
    const EditTexts texts = LoadEditTexts(LanguageFilePath(c.dataFolder, c.language));
    const TransportFailure why{TransportFailureKind::kPermission, "550 Failed to open file."};
    // The detail is the general error text rather than the path of a kept copy, and OK is the sole
    // button.
    return MakeMessageBox(c.mainWindow,
                          {QString::fromLatin1(kProductTitle), texts.WithReason(texts.openFailed.arg(kRemote), why),
                           texts.error, MB_OK | MB_ICONERROR});
  });
  // A small configuration file from the server.
  screenshots::Register(QStringLiteral("fileeditor"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto editor = std::make_unique<TFileEditor>(c.mainWindow);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->Translate(LanguageFilePath(c.dataFolder, c.language));
    const QString remote = QStringLiteral("/etc/backup/nightly.conf");
    editor->SetFiles(remote, QString());
    // Set after Translate, so a caption from the language file cannot replace the path.
    editor->setWindowTitle(remote);
    // The text goes straight into the editor widget; no file is read for it.
    editor->findChild<QsciScintilla*>(QStringLiteral("SE1"))
        ->setText(
            QStringLiteral("# Nightly backup of the web site\n[source]\nhost = www.example.com\nfolder = /var/www\n\n"
                           "[target]\nfolder = /srv/backup/www\nkeep = 14\n"));
    editor->resize(800, 500);
    return editor;
  });
  // The value itself is not used; the lambda returns it because the constant needs an initialiser.
  return true;
}();

}  // namespace
}  // namespace desktop
