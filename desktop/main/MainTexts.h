#pragma once
// The main window's texts: its translation tables ("main" and "messages", as data) and the
// built-in message table (strings.xml), whose texts are read by number.
#include <QHash>
#include <QString>
#include <span>

#include "desktop/shell/FormTranslation.h"

namespace desktop {

// Rows of the language file's "main" element: menu captions, toolbar hints, column titles, text slots.
std::span<const TranslationRow> MainTranslationRows();
// Rows of its "messages" element: the delete confirmation's texts (slots).
std::span<const TranslationRow> MessagesTranslationRows();

// The designed texts of the "main" table's text slots: those of the built-in English language file,
// kept where the chosen language's file lacks a key.
TextSlots DesignedMainSlots();

// Message texts by number (N of "string_N"), for `language`: its set in the built-in table, the
// English set when the table has none of that name. A text the set lacks is empty.
QHash<int, QString> LoadMessageTable(const QString& language);

}  // namespace desktop
