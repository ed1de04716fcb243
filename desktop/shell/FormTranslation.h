#pragma once
// Form translation: one window's designed texts replaced by the texts of the current interface
// language. Each window keeps its own table of rows (language-file key -> target) as data; this
// applies a table from a language file.
#include <QHash>
#include <QLocale>
#include <QString>
#include <span>

class QWidget;

namespace desktop {

enum class TextTarget {
  Caption,         // text of a button, label, check box, menu item (QAction), group box, tab page, menu
  WindowCaption,   // the window's own title
  Hint,            // tool tip (before "|") and status tip (after "|")
  ColumnTitle,     // header text of column `index` of a tree, table or list view
  ComboItem,       // entry `index` of a combo box, replaced only by a non-empty text
  Slot,            // stored in the window's text slots under the key, for its own code to use
  AccessibleName,  // the name assistive technology reads for a control without a label (before "|")
};

// One row of a window's table. Several rows may name the same key: each gets the same text.
struct TranslationRow {
  const char* key;  // "S1001"
  TextTarget target;
  const char* object = "";  // objectName of the widget or action; unused for WindowCaption and Slot
  int index = 0;            // column or combo entry
  bool expandLineBreaks = false;
  int leadingSpaces = 0;
  int formatValue = -1;  // 0 or more: the text's literal "%d" becomes this number (never printf)
};

// Texts a window keeps for later use, by key.
using TextSlots = QHash<QString, QString>;

// The path of a language's file in the data folder: folder + language + ".lng".
QString LanguageFilePath(const QString& dataFolder, const QString& language);

// Applies `rows` from form element `formName` of `languageFile` to `window`. The file is opened
// read-only; a missing file, a document that is not a "forms" tree or a form element that is not
// there changes nothing (answer false). A key missing from the form element keeps the designed text;
// an empty text present in it is applied, except to combo entries. Text slots go to `textSlots`.
bool TranslateForm(QWidget* window, const QString& languageFile, const QString& formName,
                   std::span<const TranslationRow> rows, TextSlots* textSlots = nullptr);

// Sets the name a screen reader says for `control`, a control without a visible label. A combo box
// is read on Linux by its current entry and the label bound to it, never by its accessible name: it
// also gets a hidden label bound to it that carries the name (made once, its text kept in step).
void SetSpokenName(QWidget* control, const QString& name);

// Every two-character sequence backslash-n becomes a line feed ("\N" stays).
QString ExpandLineBreaks(QString text);

// The locale that numbers and dates take in a language file's language, known by the file's name:
// the language's name in English or in itself ("Korean.lng", "Deutsch.lng"). The system's own
// locale where it speaks that language (its territory's formats stay) or the name is not known.
QLocale LanguageLocale(const QString& languageFile);

// The toolkit's own texts (the standard buttons of message boxes: "Retry", "Cancel", ...) in the
// language of a language file (LanguageLocale), from Qt's translations where they are installed;
// English otherwise. Replaces the texts an earlier call chose.
void UseToolkitTexts(const QString& languageFile);

}  // namespace desktop
