// The language editor and its edit dialog for the screenshot helper (the editor's own texts are
// English in every language).
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "desktop/languages/EditLangTextU.h"
#include "desktop/languages/LangEditU.h"
#include "desktop/main/screenshots/Screenshots.h"

namespace {

using desktop::screenshots::Context;

// Initialising this constant runs the lambda during static initialisation, so both screenshots are
// registered without anyone calling in; the returned true only gives the constant a value.
const bool registered = [] {
  desktop::screenshots::Register(QStringLiteral("language-editor"), [](const Context&) -> std::unique_ptr<QWidget> {
    auto editor = std::make_unique<TLangEdit>();
    auto* list = editor->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    // In the English document the editor starts with, row 0 is a window's name and row 1 is blank,
    // so row 3 is a real text. The count check keeps a shorter list from yielding a null item.
    if (list && list->topLevelItemCount() > 3) list->setCurrentItem(list->topLevelItem(3));
    editor->resize(720, 520);
    return editor;
  });
  desktop::screenshots::Register(QStringLiteral("language-edit-text"),
                                 [](const Context& c) -> std::unique_ptr<QWidget> {
                                   auto dialog = std::make_unique<TEditTexfForm>(c.mainWindow);
                                   // Both texts are the same, as for a row not edited yet.
                                   dialog->SetTexts(QStringLiteral("Do you want to save the changes?"),
                                                    QStringLiteral("Do you want to save the changes?"));
                                   return dialog;
                                 });
  return true;
}();

}  // namespace
