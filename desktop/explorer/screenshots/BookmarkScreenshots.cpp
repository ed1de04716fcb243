// The bookmark manager and its edit dialog for the screenshot helper, in the explorer's texts.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "desktop/explorer/Bookmarks.h"
#include "desktop/main/screenshots/Screenshots.h"
#include "desktop/shell/FormTranslation.h"

namespace desktop::explorer {
namespace {

using screenshots::Context;

// The dialogs take their texts from the explorer's form element.
BookmarkTexts TextsFor(const Context& c) {
  QWidget scratch;
  // The slots are all that is kept from this pass: TranslateForm fills them, and the scratch
  // widget it works on is destroyed when the function returns.
  TextSlots textSlots;
  TranslateForm(&scratch, LanguageFilePath(c.dataFolder, c.language), QStringLiteral("ftpexplorer"),
                BookmarkTranslationRows(), &textSlots);
  return BookmarkTextsFromSlots(textSlots);
}

// The lambda runs while the program's static objects are initialised, so both pictures are
// registered before main without a call from elsewhere. The builders themselves run only when they
// are invoked later.
const bool registered = [] {
  screenshots::Register(QStringLiteral("bookmark-manager"), [](const Context& c) -> std::unique_ptr<QWidget> {
    auto manager = std::make_unique<TBookmarkManager>(
        c.mainWindow, TextsFor(c),
        QStringList{QStringLiteral("/pub/releases"), QStringLiteral("/home/backup/daily"),
                    QStringLiteral("/var/www/R&D")});
    // The list is found by its object name, so renaming ListView1 would make findChild return null
    // here. Rows count from 0: row 1 is /home/backup/daily, the path the edit dialog below also
    // shows.
    manager->findChild<QListWidget*>(QStringLiteral("ListView1"))->setCurrentRow(1);
    return manager;
  });
  screenshots::Register(QStringLiteral("bookmark-edit"), [](const Context& c) -> std::unique_ptr<QWidget> {
    const BookmarkTexts texts = TextsFor(c);
    auto dialog = std::make_unique<TEditBook>(c.mainWindow);
    dialog->SetTexts(texts.editCaption, texts.addCaption, texts);
    dialog->SetText(QStringLiteral("/home/backup/daily"));
    return dialog;
  });
  return true;
}();

}  // namespace
}  // namespace desktop::explorer
