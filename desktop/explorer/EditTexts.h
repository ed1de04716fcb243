#pragma once
// The texts of the explorer's edits that are not the editor window's own: the questions of the
// edit round trip, the program's question at its end, and the window that lists the copies kept
// for the next start. They live in the language files' "fileeditor" element.
#include <QString>
#include <span>

#include "desktop/shell/FormTranslation.h"

namespace desktop {

struct EditTexts {
  QString changedOnServer = QStringLiteral("%1 was changed on the server after it was opened here.");
  QString goneFromServer = QStringLiteral("%1 was removed or renamed on the server after it was opened here.");
  QString changedOnServerChoice = QStringLiteral(
      "Yes: replace it with your version. No: keep both, yours as %1. Cancel: upload nothing; your changes stay in "
      "%2.");
  QString tooLarge =
      QStringLiteral("This file is larger than %1 MiB: the built-in editor does not open files this large.");
  QString openAtExit = QStringLiteral("Files open for editing: %1. Exit all the same?");
  QString keptAtExit =
      QStringLiteral("Changes that did not reach the server are kept and offered again at the next start.");
  QString removeQuestion = QStringLiteral("Remove %1?");
  QString removeDetail = QStringLiteral("Its changes are lost.");
  QString noProfile = QStringLiteral("No profile connects to %1 as %2.");
  QString copyStays = QStringLiteral("The copy stays in %1.");
};

// The rows: the texts above (slots), then the captions of the kept-copies window (TKeptEditsForm).
std::span<const TranslationRow> EditTextRows();
// The texts from `languageFile` ("fileeditor"); the designed ones where it has none.
EditTexts LoadEditTexts(const QString& languageFile);

}  // namespace desktop
