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
  dialog->DataFolder = c.dataFolder;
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
      dialog->ZePageControl1->setCurrentIndex(page);
      return dialog;
    });
  // The entry dialog as "Edit" opens it on the first file type; the options dialog stays its owner.
  screenshots::Register(QStringLiteral("options-filetype-entry"), [](const Context& c) -> std::unique_ptr<QWidget> {
    TFTPTune* options = MakeOptions(c).release();  // owned by the main window
    auto entry = std::make_unique<TFTPTuneAE>(options);
    entry->setWindowTitle(options->Texts.value(QStringLiteral("S1153")));
    entry->Label1->setText(options->ListView1->headerItem()->text(0));
    entry->Label2->setText(options->ListView1->headerItem()->text(1));
    if (QTreeWidgetItem* row = options->ListView1->topLevelItem(0)) {
      entry->Edit1->setText(row->text(0));
      entry->Edit2->setText(row->text(1));
    }
    return entry;
  });
  // The test against a closed port: the window with its first lines and the refusal.
  screenshots::Register(QStringLiteral("smtp-test"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto form = std::make_unique<TSMTPLogForm>(c.mainWindow);
    form->setWindowTitle(QString::fromLatin1(kProductTitle));
    form->settings.smtp_server = "127.0.0.1";
    form->settings.smtp_server_port = 1;
    form->settings.smtp_account = "backup@example.com";
    return form;
  });
  return true;
}();

}  // namespace
}  // namespace desktop
