#pragma once
// Every window of the desktop program, made for a test the way its command opens it (not shown,
// nothing reached over the network), with the translation tables it applies.
#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "desktop/shell/FormTranslation.h"

class QWidget;

namespace desktop::testing {

// One table a window applies from a form element of the language files.
struct FormTable {
  const char* form;  // "ftpexplorer"
  std::span<const TranslationRow> rows;
};

struct WindowUnderTest {
  const char* name;
  // The window, owned by `owner`'s caller, translated from `languageFile`.
  std::function<std::unique_ptr<QWidget>(QWidget* owner, const QString& languageFile)> make;
  std::vector<FormTable> tables;
};

// The windows: main window, About, task editor, rule wizard, options and its entry dialog, SMTP
// log, export and import, explorer with its bookmark, rename, properties and copy dialogs, file
// editor, the kept edits' list, terminal and its prompt, language editor and its text dialog.
const std::vector<WindowUnderTest>& AllWindows();

// `relative` in the source tree.
QString SourceFile(const QString& relative);

}  // namespace desktop::testing
