/*
 * Supplies the main window's texts from tables compiled into the program and from built-in XML
 * files. The row tables tell the form translation which language key goes to which control or text
 * slot. The same rows pick the slot texts of the built-in English file, so the window has words
 * before a language file is applied. The numbered messages come from a separate table, which holds
 * one set of texts per language. XML that does not parse gives an empty result, not an error.
 */
#include "desktop/main/MainTexts.h"

#include <cstring>
#include <pugixml.hpp>
#include <string_view>

#include "quil_builtin.h"
#include "resources/BuiltinFiles.h"

namespace desktop {
namespace {

using T = TextTarget;

// Applied in this order; a key that feeds several targets has one row per target. The task list's
// commands are one action each (menu, toolbar and context menu share it), named as the menu item.
constexpr TranslationRow kMainRows[] = {
    {"S1420", T::Caption, "N1"},
    {"S1001", T::Caption, "N3"},
    {"S1131", T::Caption, "Executenow1"},
    {"S1131", T::Slot},  // the run/stop button's caption while it runs (its name for screen readers)
    {"S1141", T::Caption, "Options1"},
    {"S1002", T::Caption, "N4"},
    {"S1293", T::Caption, "N12"},
    {"S1294", T::Caption, "N13"},
    {"S1295", T::Caption, "N14"},
    {"S1006", T::Caption, "N2"},
    {"S1007", T::Caption, "N16"},
    {"S1008", T::Caption, "N5"},
    {"S1597", T::Caption, "OpenLogFolder1"},
    {"S1440", T::Caption, "N25"},
    {"S1009", T::ColumnTitle, "ListView1", 0},
    {"S1404", T::ColumnTitle, "ListView1", 1},
    {"S1010", T::ColumnTitle, "ListView1", 2},
    {"S1301", T::ColumnTitle, "ListView1", 3},
    {"S1290", T::Hint, "N12", 0, true},
    {"S1291", T::Hint, "N13", 0, true},
    {"S1292", T::Hint, "N14", 0, true},
    {"S1018", T::Hint, "ToolButton5", 0, true},
    {"S1127", T::Slot, "", 0, true},
    {"S1127", T::Hint, "Executenow1", 0, true},
    {"S1568", T::Slot, "", 0, true},
    {"S1707", T::Hint, "Clone1", 0, true},
    {"S1708", T::Caption, "Clone1"},
    {"S1709", T::Slot},
    {"S1132", T::Hint, "Options1", 0, true},
    {"S1774", T::Hint, "ToolButton20", 0, true},
    {"S1567", T::Hint, "ToolButton17", 0, true},
    {"S1411", T::Slot, "", 0, true},
    {"S1411", T::Hint, "ToolButton13", 0, true},
    {"S1412", T::Slot, "", 0, true},
    {"S1021", T::Caption, "N6"},
    {"S1022", T::Caption, "N7"},
    {"S1023", T::Caption, "N11"},
    {"S1024", T::Caption, "N9"},
    {"S1025", T::Caption, "N10"},
    {"S1111", T::Slot},
    {"S1112", T::Slot},
    {"S1406", T::Slot},
    {"S1562", T::Slot},
    {"S1563", T::Slot},
    {"S1564", T::Slot},
    {"S1565", T::Slot},
    {"S1566", T::Slot},
    {"S1598", T::Slot},
    {"S1761", T::Slot},
    {"S1762", T::Slot},
    {"S1763", T::Slot},
    {"S1182", T::Caption, "Moveup1"},
    {"S1182", T::Hint, "Moveup1"},
    {"S1183", T::Caption, "Movedown1"},
    {"S1183", T::Hint, "Movedown1"},
    {"S1288", T::Slot},
    {"S1289", T::Slot},
    {"S1392", T::Caption, "Copy11"},
    {"S1393", T::Caption, "SelectAll11"},
    {"S1581", T::Caption, "RevLog1"},
    {"S1417", T::Caption, "ImportAndExport1"},
    {"S1421", T::Caption, "Import1"},
    {"S1422", T::Caption, "Export1"},
    {"S1418", T::Hint, "Import1"},
    {"S1419", T::Hint, "Export1"},
    {"S1555", T::Slot},
    {"S1556", T::Slot},
    {"S1704", T::Caption, "ProxySettings1"},
    {"S1703", T::Caption, "Common1"},
    {"S1705", T::Caption, "FileTypes1"},
    {"S1767", T::Caption, "Editor1"},
    {"S1706", T::Caption, "SMTPSettings1"},
    {"S1723", T::Slot},
    {"S1724", T::Slot},
    {"S1725", T::Slot},
    {"S1726", T::Slot},
    {"S1727", T::Slot},
    {"S1728", T::Slot},
    {"S1729", T::Slot},
    {"S1765", T::Slot},
    {"S1730", T::Slot},
    {"S1731", T::Slot},
    {"S1732", T::Slot},
    {"S1733", T::Slot},
    {"S1734", T::Slot},
    {"S1735", T::Slot},
    {"S1736", T::Slot},
    {"S1420", T::AccessibleName, "ListView1"},  // the task list, named as its menu
    {"S1833", T::AccessibleName, "RichEdit1"},
    // The toolbar shows pictures only: these captions are what screen readers say.
    {"S1880", T::Caption, "ToolBar1"},
    {"S1881", T::Slot},  // the run/stop button while the task runs
    {"S1882", T::Caption, "ToolButton17"},
    {"S1883", T::Caption, "ToolButton20"},
    {"S1001", T::Caption, "ToolButton5"},
    // The crash notice and the messages of files kept aside.
    {"S1960", T::Slot},
    {"S1961", T::Slot},
    {"S1962", T::Slot},
    {"S1963", T::Slot},
    {"S1965", T::Slot},
    // The task list's refused saves of a file another writer changed.
    {"S1966", T::Slot},
    {"S1967", T::Slot},
    // A task command refused because the row holds another task now.
    {"S1968", T::Slot},
};

// Both keys are slots only: the window inserts its own English texts for them first, and these
// rows replace those when the language file is applied.
constexpr TranslationRow kMessagesRows[] = {
    {"S1299", T::Slot},
    {"S1154", T::Slot},
};

// Searches all levels below `node`, depth first, and returns the first match; `node` itself is not
// tested. The name must match exactly, including case. The type is checked because a node that is
// not an element can carry a name too. Without a match the result is a null node, on which further
// lookups give null nodes or empty texts.
pugi::xml_node FindElement(pugi::xml_node node, const char* name) {
  return node.find_node(
      [name](pugi::xml_node n) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; });
}

}  // namespace

// The spans point at constant tables that live as long as the program, so callers may keep them.
std::span<const TranslationRow> MainTranslationRows() { return kMainRows; }
std::span<const TranslationRow> MessagesTranslationRows() { return kMessagesRows; }

// Walks the translation rows and not the file, so that keys without a slot row are left out. Rows
// with other targets are skipped: their controls get their designed captions where they are built.
TextSlots DesignedMainSlots() {
  TextSlots designed;
  const std::string_view english = quil_builtin::Find("English.lng");
  pugi::xml_document document;
  if (!document.load_buffer(english.data(), english.size())) return designed;
  const pugi::xml_node main = FindElement(document.document_element(), "main");
  for (const TranslationRow& row : kMainRows)
    if (row.target == TextTarget::Slot)
      if (pugi::xml_node key = main.child(row.key)) {
        // The row's own flag decides whether line breaks are expanded. A key with both a slot row
        // and a hint row, such as S1127, is taken here through its slot row only.
        QString text = QString::fromUtf8(key.text().get());
        designed.insert(QString::fromLatin1(row.key), row.expandLineBreaks ? ExpandLineBreaks(text) : text);
      }
  return designed;
}

// Picks one language's set and turns its elements into a table keyed by number. Callers look texts
// up by number, and a number that is not in the table gives an empty string.
QHash<int, QString> LoadMessageTable(const QString& language) {
  QHash<int, QString> texts;
  const std::string_view table = quil_builtin::Find(quil_builtin::kMessageTable);
  pugi::xml_document document;
  if (!document.load_buffer(table.data(), table.size())) return texts;
  const pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != "strings" || !root.first_child()) return texts;
  // An empty language name is not searched for; it goes straight to the English set below.
  pugi::xml_node set = language.isEmpty() ? pugi::xml_node() : FindElement(root, language.toUtf8().constData());
  // If the English set is missing too, `set` stays null, the loop has no children to visit and the
  // table comes back empty.
  if (!set) set = FindElement(root, "English");
  for (pugi::xml_node text : set.children()) {
    const std::string_view name = text.name();
    // `rfind` with position 0 tests only the start of the name, so it is a prefix test.
    if (name.rfind("string_", 0) != 0) continue;
    bool ok = false;
    // The prefix has 7 characters: "string_27" leaves "27" and gives 27. "string_" leaves nothing
    // and "string_x" is no number, so `ok` is false and the element is skipped.
    const int number = QString::fromUtf8(name.substr(7).data(), static_cast<qsizetype>(name.size() - 7)).toInt(&ok);
    if (ok) texts.insert(number, QString::fromUtf8(text.text().get()));
  }
  return texts;
}

}  // namespace desktop
