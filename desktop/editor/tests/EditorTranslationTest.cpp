// Translation of the task editor and the rule wizard from a language file, one check per kind of row.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QRadioButton>
#include <QTreeWidget>

#include "desktop/editor/EditorTranslation.h"
#include "desktop/editor/tests/EditorTestSupport.h"
#include "tests/support/TempDir.h"

namespace desktop::editor {
namespace {

using namespace desktop::editor::testing;

// Writes one language file for both row tests, with an addedit section for the editor and a wizard
// section for the rule wizard, and returns its path. In these literals "\\n" puts a backslash and
// an n into the file, not a line break, and "&gt;" is the XML escape for ">", so the tests can
// tell whether each was converted.
QString WriteLanguage(const testsupport::TempDir& dir) {
  const auto path = dir / "Test.lng";
  testsupport::WriteFile(path,
                         "<?xml version=\"1.0\"?>\r\n<forms><addedit>"
                         "<S1049>Porta:</S1049>"
                         "<S1467>Connessione</S1467>"
                         "<S1139>Sposta\\ngiu</S1139>"
                         "<S1663>Proxy SOCKS</S1663>"
                         "<S1661></S1661>"
                         "<S1064>Indirizzo IP:</S1064>"
                         "<S1465>Usa autenticazione</S1465>"
                         "<S1579>Salvare %s %n?</S1579>"
                         "<S1585>Azioni</S1585>"
                         "<S1308>Eliminare?</S1308>"
                         "<S1841>Intervallo keep-alive (sec)</S1841>"
                         "</addedit><wizard>"
                         "<S1164>Avanti &gt;</S1164>"
                         "<S1318>Scarica</S1318>"
                         "<S1681>livello %d</S1681>"
                         "<S1693>%d giorni fa</S1693>"
                         "<S1647>a\\nb</S1647>"
                         "<S1541>Descrizione</S1541>"
                         "</wizard></forms>");
  return QString::fromStdString(path.string());
}

// The editor is never shown: the translated texts are read straight from its child widgets and,
// for texts that belong to no widget, from its fields.
TEST(EditorTranslationTest, EditorRowsByKind) {
  testsupport::TempDir dir;
  const QString file = WriteLanguage(dir);
  TAddEdit editor;
  TranslateEditor(editor, file, "Conferma");
  // The name must belong to a label of the editor, since the result of findChild is dereferenced
  // at once.
  auto label = [&](const char* name) { return editor.findChild<QLabel*>(name)->text(); };
  EXPECT_EQ(label("Label2"), "Porta:");                                              // caption
  EXPECT_EQ(label("Panel17"), "  Connessione");                                      // after two spaces
  EXPECT_EQ(Child<QAction>(editor, "ToolButton6")->toolTip(), "Sposta\ngiu");        // hint, line break expanded
  EXPECT_EQ(Child<QAction>(editor, "Movedown1")->text(), "Sposta\\ngiu");            // same key read as it stands
  EXPECT_EQ(Child<QComboBox>(editor, "ProxyComboBox")->itemText(2), "Proxy SOCKS");  // combo item
  // The same text sits at another position in this box, entry 1 instead of 2.
  EXPECT_EQ(Child<QComboBox>(editor, "ComboBox9")->itemText(1), "Proxy SOCKS");
  EXPECT_EQ(Child<QComboBox>(editor, "ProxyComboBox")->itemText(0),
            "Don't use proxy");                                                   // an empty text keeps the entry
  // One text of the file, S1064, has to reach all five labels; the streamed name tells which one
  // failed.
  for (const char* copy : {"Label10", "Label7", "Label61", "Label66", "Label3"})  // copies
    EXPECT_EQ(label(copy), "Indirizzo IP:") << copy;
  for (QCheckBox* box : {Child<QCheckBox>(editor, "CheckBox1"), Child<QCheckBox>(editor, "CheckBox4"),
                         Child<QCheckBox>(editor, "CheckBox23"), Child<QCheckBox>(editor, "CheckBox24"),
                         Child<QCheckBox>(editor, "CheckBox5")})
    EXPECT_EQ(box->text(), "Usa autenticazione");
  EXPECT_EQ(label("Label6"), "Username:");            // a key the file lacks
  EXPECT_EQ(editor.FSaveQuestion, "Salvare %s %n?");  // kept literal
  // A caption whose key also names the box beside it.
  EXPECT_EQ(Child<QCheckBox>(editor, "CheckBox41")->text(), "Intervallo keep-alive (sec)");
  EXPECT_EQ(Child<QWidget>(editor, "Edit59")->accessibleName(), "Intervallo keep-alive (sec)");
  // Two spaces are put before the text of the file, as for Panel17: "Azioni" becomes "  Azioni".
  EXPECT_EQ(editor.FActionsNodeTitle, "  Azioni");
  EXPECT_EQ(editor.FDeleteRuleQuestion, "Eliminare?");
  // This text is not in the language file; it is the third argument of TranslateEditor.
  EXPECT_EQ(editor.FDeleteRuleDetail, "Conferma");
}

TEST(EditorTranslationTest, WizardRowsByKind) {
  testsupport::TempDir dir;
  const QString file = WriteLanguage(dir);
  TWizardForm wizard;
  TranslateWizard(wizard, file);
  EXPECT_EQ(wizard.CaptionTexts[16], "Avanti >");
  EXPECT_EQ(wizard.CaptionTexts[36], "a\nb");
  EXPECT_EQ(Child<QRadioButton>(wizard, "RadioButton1")->text(), "Scarica");
  EXPECT_EQ(Child<QTreeWidget>(wizard, "davListView1")->headerItem()->text(1), "Descrizione");
  // Two entries come before the levels, so level 1 is entry 2 and level 8 is entry 9, ten in all.
  // The count is asserted first because itemText gives an empty string for an index out of range.
  ASSERT_EQ(Child<QComboBox>(wizard, "ComboBox3")->count(), 10);
  for (int level = 1; level <= 8; ++level)
    EXPECT_EQ(Child<QComboBox>(wizard, "ComboBox3")->itemText(level + 1), QStringLiteral("livello %1").arg(level));
  // Here nothing precedes the numbered entries: day 1 is entry 0 and day 7 is entry 6, each made
  // from the single "%d giorni fa" text.
  ASSERT_EQ(Child<QComboBox>(wizard, "ComboBox2")->count(), 7);
  for (int day = 1; day <= 7; ++day)
    EXPECT_EQ(Child<QComboBox>(wizard, "ComboBox2")->itemText(day - 1), QStringLiteral("%1 giorni fa").arg(day));
  // The button is read only after opening, so a caption set while the first page is shown must
  // also come from the translated texts.
  wizard.open();
  QApplication::processEvents();
  EXPECT_EQ(Child<QPushButton>(wizard, "Button2")->text(), "Avanti >");
}

// The built-in English file leaves the designed English texts as they are.
TEST(EditorTranslationTest, BuiltInEnglishMatchesTheDesign) {
  // QUIL_SOURCE_DIR has to name the directory that holds resources; when it is unset the path
  // becomes "/resources/English.lng".
  const QString english = QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources/English.lng";
  // An untranslated editor supplies the expected texts, so a caption changed in the design has to
  // change in the English file too.
  TAddEdit designed;
  TAddEdit translated;
  TranslateEditor(translated, english, "Confirm");
  for (QLabel* label : designed.findChildren<QLabel*>()) {
    // Without an object name a label cannot be paired with its counterpart in the other editor.
    if (label->objectName().isEmpty()) continue;
    EXPECT_EQ(translated.findChild<QLabel*>(label->objectName())->text(), label->text())
        << label->objectName().toStdString();
  }
  for (QCheckBox* box : designed.findChildren<QCheckBox*>()) {
    if (box->objectName().isEmpty()) continue;
    EXPECT_EQ(translated.findChild<QCheckBox*>(box->objectName())->text(), box->text())
        << box->objectName().toStdString();
  }
  TWizardForm wizardDesigned;
  TWizardForm wizardTranslated;
  TranslateWizard(wizardTranslated, english);
  // Covers entries 0 to 35; entry 36, read in WizardRowsByKind, is outside this range.
  for (int entry = 0; entry < 36; ++entry)
    EXPECT_EQ(wizardTranslated.CaptionTexts[entry], wizardDesigned.CaptionTexts[entry]) << entry;
  // All ten entries are compared, so the level texts filled in from the file must equal the
  // designed ones.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(Child<QComboBox>(wizardTranslated, "ComboBox3")->itemText(i),
              Child<QComboBox>(wizardDesigned, "ComboBox3")->itemText(i));
}

}  // namespace
}  // namespace desktop::editor
