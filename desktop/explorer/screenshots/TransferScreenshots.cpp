// The explorer's copy dialog and file editor for the screenshot helper.
#include <Qsci/qsciscintilla.h>

#include <QProgressBar>

#include "desktop/explorer/CopyFormU.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/explorer/KeptEditsForm.h"
#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/shell/FormTranslation.h"

namespace desktop {
namespace {

using screenshots::Context;

const bool registered = [] {
  // A download half way through its second file, with the run's lines.
  screenshots::Register(QStringLiteral("copyform"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto form = std::make_unique<TCopyForm>(c.mainWindow);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->SetUpload(false);
    for (const char* line :
         {" Connected.", " 2 file(s) added into processing queue.",
          " Downloading file /pub/reports/2026-11.csv to /home/user/Desktop/reports/2026-11.csv", " Download complete.",
          " Downloading file /pub/reports/2026-12.csv to /home/user/Desktop/reports/2026-12.csv"})
      form->AddLogLine(QString::fromLatin1(line));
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
      edit.folder = QStringLiteral("/home/user/.local/share/Quillbeck/edits/edit-%1").arg(kept.size() + 1);
      edit.localPath = edit.folder + QLatin1Char('/') + edit.remotePath.section(QLatin1Char('/'), -1);
      edit.host = QStringLiteral("files.example.com");
      edit.user = QStringLiteral("backup");
      kept << edit;
    }
    auto form = std::make_unique<TKeptEditsForm>(kept, LanguageFilePath(c.dataFolder, c.language), c.mainWindow);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    return form;
  });
  // A small configuration file from the server.
  screenshots::Register(QStringLiteral("fileeditor"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto editor = std::make_unique<TFileEditor>(c.mainWindow);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->Translate(LanguageFilePath(c.dataFolder, c.language));
    const QString remote = QStringLiteral("/etc/backup/nightly.conf");
    editor->SetFiles(remote, QString());
    editor->setWindowTitle(remote);
    editor->findChild<QsciScintilla*>(QStringLiteral("SE1"))
        ->setText(
            QStringLiteral("# Nightly backup of the web site\n[source]\nhost = www.example.com\nfolder = /var/www\n\n"
                           "[target]\nfolder = /srv/backup/www\nkeep = 14\n"));
    editor->resize(800, 500);
    return editor;
  });
  return true;
}();

}  // namespace
}  // namespace desktop
