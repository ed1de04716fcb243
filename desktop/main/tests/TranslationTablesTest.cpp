// Every window's translation table against the window and the English language file: each row
// names a control the window has, and each key of the window's form element has a row.
#include <gtest/gtest.h>

#include <QSet>
#include <QWidget>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>

#include "desktop/main/tests/AllWindows.h"
#include "desktop/main/tests/MainWindowTestSupport.h"

namespace desktop::testing {
namespace {

// Form elements no window table reads: the program's version, and the About box (filled from the
// message table; the main window refuses to translate "about").
const std::set<std::string> kElementsWithoutTable = {"version", "about"};

// Keys of the English file whose control the program no longer has.
const std::map<std::string, std::set<std::string>> kKeysWithoutControl = {
    {"main", {"S1019"}},                        // the hint of a Help tool button; help is the Help menu and F1
    {"messages", {"S1090", "S1091", "S1191"}},  // message box captions; boxes take the product's title
    {"tune", {"S1088"}},                        // an Apply button
    {"addedit",
     {"S1050", "S1051", "S1052", "S1053", "S1056", "S1057", "S1058", "S1059", "S1060", "S1061", "S1062", "S1068",
      "S1069"}},  // an older connection page: host, folders, anonymous login, test and timeout fields, server type
    {"ftpexplorer",
     {"S1099", "S1102", "S1107", "S1108", "S1113", "S1114", "S1116", "S1118"}},  // a connect bar and status line
    {"wizard", {"S1285", "S1286", "S1157", "S1158", "S1159", "S1160", "S1161", "S1169", "S1171",
                "S1173", "S1174", "S1312", "S1176", "S1315", "S1533", "S1321", "S1577", "S1578",
                "S1165", "S1166", "S1167", "S1175", "S1177", "S1178", "S1180"}},  // step titles, a Help button, path
                                                                                  // prompts and summary captions of an
                                                                                  // older wizard
};

std::map<std::string, std::vector<std::string>> EnglishKeys() {
  pugi::xml_document document;
  const std::string path = SourceFile(QStringLiteral("resources/English.lng")).toStdString();
  EXPECT_TRUE(document.load_file(path.c_str())) << path;
  std::map<std::string, std::vector<std::string>> keys;
  for (pugi::xml_node form : document.document_element().children())
    for (pugi::xml_node key : form.children()) keys[form.name()].push_back(key.name());
  return keys;
}

class TranslationTablesTest : public MainWindowTest {};

// A row whose control the window lacks would be skipped without a word; every row finds its own.
TEST_F(TranslationTablesTest, EveryRowNamesAControlOfItsWindow) {
  QWidget owner;
  for (const WindowUnderTest& w : AllWindows()) {
    if (w.tables.empty()) continue;
    std::unique_ptr<QWidget> window = w.make(&owner, SourceFile(QStringLiteral("resources/English.lng")));
    for (const FormTable& table : w.tables)
      for (const TranslationRow& row : table.rows) {
        if (row.target == TextTarget::Slot || row.target == TextTarget::WindowCaption) continue;
        const QString object = QString::fromLatin1(row.object);
        EXPECT_TRUE(window->objectName() == object || window->findChild<QObject*>(object))
            << w.name << ": " << table.form << " " << row.key << " names " << row.object;
      }
  }
}

// A key of a window's element without a row keeps its English text in every language; the list
// of keys without a control holds only keys the file has and no table reads.
TEST_F(TranslationTablesTest, EveryKeyOfTheEnglishFileHasItsRow) {
  std::map<std::string, std::set<std::string>> rowKeys;
  for (const WindowUnderTest& w : AllWindows())
    for (const FormTable& table : w.tables)
      for (const TranslationRow& row : table.rows) rowKeys[table.form].insert(row.key);

  for (const auto& [form, keys] : EnglishKeys()) {
    if (kElementsWithoutTable.count(form)) continue;
    EXPECT_TRUE(rowKeys.count(form)) << "no window reads " << form;
    const auto leftovers = kKeysWithoutControl.find(form);
    for (const std::string& key : keys) {
      const bool leftover = leftovers != kKeysWithoutControl.end() && leftovers->second.count(key);
      EXPECT_EQ(rowKeys[form].count(key) > 0, !leftover) << form << " " << key;
    }
  }
  const auto english = EnglishKeys();
  for (const auto& [form, keys] : kKeysWithoutControl)
    for (const std::string& key : keys) {
      const auto& inFile = english.at(form);
      EXPECT_NE(std::find(inFile.begin(), inFile.end(), key), inFile.end()) << form << " " << key;
    }
}

}  // namespace
}  // namespace desktop::testing
