// The task list's export and import dialogs for the screenshot helper.
#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/shell/FormTranslation.h"
#include "desktop/tasks/ExportImportForm.h"

namespace tasks {
namespace {

using desktop::screenshots::Context;

// The factory captures the mode by value, so it does not depend on this call's parameters still
// existing when it runs. The sample rows use reserved example host names.
void RegisterDialog(const QString& name, TExportImportForm::Mode mode) {
  desktop::screenshots::Register(name, [mode](const Context& c) -> std::unique_ptr<QWidget> {
    auto dialog = std::make_unique<TExportImportForm>(c.mainWindow, mode);
    dialog->Translate(desktop::LanguageFilePath(c.dataFolder, c.language));
    dialog->AddRow(QStringLiteral("ftp.example.com"), QStringLiteral("Nightly backup"), 3, 0);
    dialog->AddRow(QStringLiteral("www.example.com"), QStringLiteral("Web site upload"), 1, 1);
    dialog->AddRow(QStringLiteral("sftp.partner.example"), QStringLiteral("Partner exchange"), 2, 3);
    return dialog;
  });
}

// Initialising this constant runs the lambda during static initialisation, so both dialogs are
// registered without a call from elsewhere; the value itself carries no information.
const bool registered = [] {
  RegisterDialog(QStringLiteral("tasks-export"), TExportImportForm::Mode::Export);
  RegisterDialog(QStringLiteral("tasks-import"), TExportImportForm::Mode::Import);
  return true;
}();

}  // namespace
}  // namespace tasks
