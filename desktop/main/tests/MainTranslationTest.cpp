// The main window's translation tables and message table against the built-in language files.
#include <QAccessible>
#include <QAction>
#include <QToolBar>
#include <QTreeWidget>

#include "desktop/main/MainTexts.h"
#include "desktop/main/tests/MainWindowTestSupport.h"
#include "desktop/shell/DialogHelpers.h"
#include "engine/profiles/ProfileTypes.h"
#include "resources/BuiltinFiles.h"

namespace desktop::testing {
namespace {

using testsupport::WriteFile;

class MainTranslationTest : public MainWindowTest {
 protected:
  TMain& Translated(const QString& language) {
    for (std::string_view file : quil_builtin::kLanguageFiles) quil_builtin::WriteToFolder(file, data);
    TMain& main = Window();
    main.PrepareWithoutEngine(DataFolder(), language);
    return main;
  }
  QString DataFolder() const { return QString::fromStdString(data.string() + "/"); }
};

// Every control a row of "main" names exists in the window.
TEST_F(MainTranslationTest, EveryRowFindsItsControl) {
  TMain& main = Window();
  for (const TranslationRow& row : MainTranslationRows()) {
    if (row.target == TextTarget::Slot) continue;
    EXPECT_NE(main.findChild<QObject*>(QString::fromLatin1(row.object)), nullptr) << row.key << " " << row.object;
  }
  for (const TranslationRow& row : MessagesTranslationRows()) EXPECT_EQ(row.target, TextTarget::Slot) << row.key;
}

// German: menus, columns and slots from the language file; the delete confirmation from "messages".
TEST_F(MainTranslationTest, MainAndMessagesInGerman) {
  TMain& main = Translated(QStringLiteral("Deutsch"));
  main.TranslateForm(QStringLiteral("main"));
  main.TranslateForm(QStringLiteral("messages"));
  EXPECT_NE(main.Action("N12")->text(), QStringLiteral("New profile..."));
  EXPECT_EQ(main.Action("Moveup1")->text(), main.Action("Moveup1")->toolTip());
  EXPECT_FALSE(main.TextSlot(QStringLiteral("S1111")).isEmpty());
  EXPECT_NE(main.TextSlot(QStringLiteral("S1299")), QStringLiteral("Delete selected connection ?"));
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The crash notice and the messages of a file kept aside follow the language, also where a helper
// without a window of its own says them (the settings file kept aside).
TEST_F(MainTranslationTest, CrashNoticeAndKeptAsideMessagesInGerman) {
  TMain& main = Translated(QStringLiteral("Deutsch"));
  main.TranslateForm(QStringLiteral("main"));
  const std::pair<const char*, const char*> expected[] = {
      {"S1960", "unerwartet beendet"}, {"S1961", "lief weiter"}, {"S1962", "keine Ursache"},
      {"S1963", "aufbewahrt"},         {"S1965", "aufbewahrt"},
  };
  for (const auto& [key, german] : expected)
    EXPECT_TRUE(ProgramText(key, "english").contains(QString::fromUtf8(german))) << key;
}

// The task list's refusal of a save onto a file another writer changed is said in the language.
TEST_F(MainTranslationTest, RefusedTaskListSavesInGerman) {
  TMain& main = Translated(QStringLiteral("Deutsch"));
  main.TranslateForm(QStringLiteral("main"));
  EXPECT_TRUE(main.TextSlot(QStringLiteral("S1966")).contains(QStringLiteral("nicht gespeichert")));
  EXPECT_TRUE(main.TextSlot(QStringLiteral("S1967")).contains(QStringLiteral("nicht gelesen werden")));
}

// The toolbar shows pictures only, so its commands' names are what a screen reader says: in German
// they are the language file's, and the run button's follows it when the button turns to Stop.
TEST_F(MainTranslationTest, ToolbarNamesFollowTheLanguage) {
  WriteFile(data / "servers.xml",
            "<servers><server><server_ip>ftp.example.com</server_ip><rules></rules></server></servers>");
  TMain& main = Translated(QStringLiteral("Deutsch"));
  main.TranslateForm(QStringLiteral("main"));
  main.Tasks().LoadServers();
  main.Tasks().UpdateCommandState();
  QApplication::processEvents();
  const auto spoken = [&](const char* object) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(Child<QWidget>(main, object));
    return control ? control->text(QAccessible::Name) : QString();
  };
  const std::pair<const char*, const char*> names[] = {
      {"ToolBar1", "Aufgaben"},     {"ToolButton7", "Ausf\xc3\xbchren"}, {"ToolButton17", "Abbrechen"},
      {"ToolButton20", "Terminal"}, {"ToolButton5", "Optionen"},
  };
  for (const auto& [object, name] : names) EXPECT_EQ(spoken(object), QString::fromUtf8(name)) << object;
  main.Tasks().ConnectionNotify(0, profiles::tsDownloading);
  EXPECT_EQ(spoken("ToolButton7"), QStringLiteral("Stoppen"));
}

// With no task in the list the run button already speaks the language: its caption and the name a
// screen reader says come from the language file, not only once rows are drawn.
TEST_F(MainTranslationTest, RunButtonSpeaksTheLanguageWithAnEmptyList) {
  TMain& main = Translated(QStringLiteral("Deutsch"));
  ASSERT_EQ(main.Tasks().RowCount(), 0);
  QApplication::processEvents();
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Child<QWidget>(main, "ToolButton7"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(QAccessible::Name).toStdString(), "Ausf\xc3\xbchren");
  EXPECT_EQ(main.Action("Executenow1")->iconText().toStdString(), "Ausf\xc3\xbchren");
}

// A key missing from the file keeps the designed text; other rows still apply.
TEST_F(MainTranslationTest, MissingKeyKeepsTheDesignedText) {
  TMain& main = Translated(QStringLiteral("Test"));
  WriteFile(data / "Test.lng", "<?xml version=\"1.0\"?>\r\n<forms><main><S1007>Hilfe-Themen</S1007></main></forms>");
  main.TranslateForm(QStringLiteral("main"));
  EXPECT_EQ(main.Action("N16")->text(), QStringLiteral("Hilfe-Themen"));
  EXPECT_EQ(main.Action("N12")->text(), QStringLiteral("New profile..."));
  EXPECT_EQ(Child<QTreeWidget>(main, "ListView1")->headerItem()->text(0), QStringLiteral("FTP server:"));
  EXPECT_EQ(main.TextSlot(QStringLiteral("S1762")), QStringLiteral("Success"));
}

// A form name outside the program's: one box; another window's form changes nothing here; no
// language file: nothing and no box.
TEST_F(MainTranslationTest, UnknownForm) {
  TMain& main = Translated(QStringLiteral("English"));
  main.TranslateForm(QStringLiteral("about"));
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("No form found !"));
  main.TranslateForm(QStringLiteral("xtermform"));
  EXPECT_EQ(dialogs.messages.size(), 1);
  main.PrepareWithoutEngine(DataFolder(), QStringLiteral("Missing"));
  main.TranslateForm(QStringLiteral("about"));
  EXPECT_EQ(dialogs.messages.size(), 1);
}

// The message table: the language's set, English for a language without one; the texts the
// About box and the update check read.
TEST(MessageTable, SetsByLanguage) {
  EXPECT_EQ(LoadMessageTable(QStringLiteral("Deutsch")).value(22),
            QStringLiteral("Benutzen Sie Quillbeck Professional das erste Mal?"));
  EXPECT_EQ(LoadMessageTable(QStringLiteral("Deutsch")).value(47), QStringLiteral("Product Information:"));
  const auto unknown = LoadMessageTable(QStringLiteral("Klingon"));
  EXPECT_EQ(unknown.value(0), QStringLiteral("Quillbeck Professional"));
  EXPECT_TRUE(unknown.value(39).startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(unknown.value(39).endsWith(QStringLiteral("download.php?pID=pro&sv=")));
}

// The language hand-over's first line counts only as a plain name.
TEST(LanguageHandOver, PlainNamesOnly) {
  EXPECT_EQ(LanguageNameFromHandOver(QStringLiteral("Deutsch\r\n")), QStringLiteral("Deutsch"));
  for (const char* bad : {"", "../English", "a/b", "..", "x\\y"})
    EXPECT_TRUE(LanguageNameFromHandOver(QString::fromLatin1(bad)).isEmpty()) << bad;
  EXPECT_TRUE(LanguageNameFromHandOver(QStringLiteral("a") + QChar(0) + QStringLiteral("b")).isEmpty());
}

}  // namespace
}  // namespace desktop::testing
