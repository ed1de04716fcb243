// The options dialog (each page), its file-type entry dialog and the SMTP test window for the
// screenshot helper.
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/settings/Options.h"
#include "desktop/settings/OptionsHelpers.h"
#include "desktop/settings/TFTPTune.h"
#include "desktop/settings/TSMTPLogForm.h"
#include "desktop/shell/DialogHelpers.h"

namespace desktop {
namespace {

using screenshots::Context;

// The options dialog as the options command fills it from the sample data folder's settings.xml.
std::unique_ptr<TFTPTune> MakeOptions(const Context& c) {
  auto dialog = std::make_unique<TFTPTune>(c.mainWindow);
  dialog->SetFolders(c.dataFolder, QString());
  settings::TuneSettings options;
  settings::TuneFileTypes list;
  settings::ReadTuneSection(LoadSettingsForReading(c.mainWindow, SettingsFilePath(c.dataFolder)), options, &list);
  if (list.hasColumns) dialog->SetColumnWidths(list.columns);
  dialog->SetFileTypes(list.items);
  FillOptionsDialog(*dialog, options, platform::zeProxySettings{}, c.language);
  dialog->Translate(LanguageFilePath(c.dataFolder, c.language));
  return dialog;
}

const bool registered = [] {
  const char* pages[] = {"options-common", "options-proxy", "options-editor", "options-filetypes", "options-mail"};
  for (int page = 0; page < 5; ++page)
    screenshots::Register(QString::fromLatin1(pages[page]), [page](const Context& c) -> std::unique_ptr<QWidget> {
      std::unique_ptr<TFTPTune> dialog = MakeOptions(c);
      dialog->SetPage(page);
      return dialog;
    });
  // The entry dialog as "Edit" opens it on the first file type; the options dialog stays its owner.
  screenshots::Register(QStringLiteral("options-filetype-entry"), [](const Context& c) -> std::unique_ptr<QWidget> {
    TFTPTune* options = MakeOptions(c).release();  // owned by the main window
    return options->FileTypeEntry(0);
  });
  // The test against a closed port: the window with its first lines and the refusal.
  screenshots::Register(QStringLiteral("smtp-test"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto form = std::make_unique<TSMTPLogForm>(c.mainWindow);
    form->setWindowTitle(QString::fromLatin1(kProductTitle));
    net::MailAccount account;
    account.smtp_server = "127.0.0.1";
    account.smtp_server_port = 1;
    account.smtp_account = "backup@example.com";
    form->SetAccount(account);
    return form;
  });
  return true;
}();

}  // namespace
}  // namespace desktop
