// The language editor driven as a translator would: keys and clicks on the real window, file dialogs
// and questions answered by the scripted responder, and the files on disk read back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <map>

#include "desktop/languages/EditLangTextU.h"
#include "desktop/languages/LangEditU.h"
#include "desktop/languages/LanguageFile.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "quil_builtin.h"
#include "tests/support/TempDir.h"

namespace {

using desktop::IDCANCEL;
using desktop::IDNO;
using desktop::IDYES;
using desktop::testing::Child;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Key -> text of every key of a language file.
std::map<std::string, std::string> TextsOf(const std::string& bytes) {
  pugi::xml_document document;
  std::string error;
  EXPECT_TRUE(languages::ParseLanguageDocument(bytes, document, &error)) << error;
  std::map<std::string, std::string> texts;
  for (pugi::xml_node form : document.document_element().children())
    for (pugi::xml_node key : form.children()) texts[key.name()] = key.child_value();
  return texts;
}

class LangEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("QUILLBECK_DATA_DIR", QByteArray::fromStdString(data.path().string()));
    editor = std::make_unique<TLangEdit>();
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
  }
  void TearDown() override {
    editor.reset();
    qunsetenv("QUILLBECK_DATA_DIR");
  }

  // The list of texts, one row each.
  QTreeWidget* List() const { return Child<QTreeWidget>(*editor, "ListView1"); }
  int RowOf(const QString& caption) {
    const auto found = List()->findItems(caption, Qt::MatchExactly);
    return found.isEmpty() ? -1 : List()->indexOfTopLevelItem(found.front());
  }
  // A shortcut key, as the user presses it in the editor's window.
  void PressShortcut(Qt::Key key) {
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    QTest::keyClick(List(), key, Qt::ControlModifier);
  }
  QString Caption(int row) { return List()->topLevelItem(row)->text(0); }
  // Rows of windows and of texts have an image; blank rows have none.
  bool HasIcon(int row) {
    const QTreeWidgetItem* item = List()->topLevelItem(row);
    return item && !item->icon(0).isNull();
  }
  void Select(int row) {
    QTreeWidgetItem* item = List()->topLevelItem(row);
    List()->scrollToItem(item);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(item).center());
  }
  // Runs `inDialog` on the edit dialog as soon as it is shown, then `action` (which opens it).
  void WithEditDialog(const std::function<void(TEditTexfForm&)>& inDialog, const std::function<void()>& action) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TEditTexfForm*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = true;
      inDialog(*dialog);
    });
    action();
    EXPECT_TRUE(seen);
  }
  // Edits the text of `row` through Ctrl+E and the dialog's keys; Save or Cancel.
  void EditRow(int row, const QString& first, const QString& second, bool save) {
    Select(row);
    WithEditDialog(
        [&](TEditTexfForm& dialog) {
          QPlainTextEdit* text = Child<QPlainTextEdit>(dialog, "Memo1");
          QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(text, first);
          if (!second.isEmpty()) {
            QTest::keyClick(text, Qt::Key_Return);
            QTest::keyClicks(text, second);
          }
          QTest::mouseClick(Child<QPushButton>(dialog, save ? "Button1" : "Button2"), Qt::LeftButton);
        },
        [&] {
          const QRect place = List()->visualItemRect(List()->topLevelItem(row));
          QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, place.center());
        });
  }

  TempDir data;
  desktop::testing::ScriptedDialogs dialogs;
  std::unique_ptr<TLangEdit> editor;
};

// At start: the English texts as a new document, nine windows (no version), the first row selected,
// Save and Translate off.
TEST_F(LangEditTest, StartsWithTheEnglishTexts) {
  EXPECT_EQ(editor->windowTitle(), "Quillbeck Language file Editor - default.lng");
  QStringList groups;
  for (int row = 0; row < List()->topLevelItemCount(); ++row)
    if (HasIcon(row) && (row == 0 || !HasIcon(row - 1)) && !HasIcon(row + 1)) groups << Caption(row);
  EXPECT_EQ(groups, QStringList({"main", "about", "tune", "addedit", "messages", "ftpexplorer", "wizard", "fileeditor",
                                 "importexport"}));
  EXPECT_EQ(List()->topLevelItemCount(), 627 + 9 * 3 - 1);
  EXPECT_EQ(Caption(0), "main");
  EXPECT_TRUE(List()->topLevelItem(0)->isSelected());
  EXPECT_EQ(Caption(2), "Options");
  EXPECT_FALSE(Child<QAction>(*editor, "ToolButton3")->isEnabled());
  EXPECT_FALSE(Child<QAction>(*editor, "ToolButton5")->isEnabled());
  EXPECT_FALSE(Child<QAction>(*editor, "TranslateItem")->isEnabled());
  editor->OpenDocument();  // the file dialog starts in the program's data folder (cancelled here)
  ASSERT_EQ(dialogs.fileDialogs.size(), 1);
  EXPECT_EQ(dialogs.fileDialogs[0].initialFolder.toStdString(), data.path().string() + "/");

  Select(2);
  EXPECT_EQ(Child<QPlainTextEdit>(*editor, "Memo1")->toPlainText(), "Options");
  EXPECT_TRUE(Child<QAction>(*editor, "ToolButton5")->isEnabled());
  WithEditDialog(
      [](TEditTexfForm& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Edit Text");
        EXPECT_EQ(Child<QPlainTextEdit>(dialog, "Memo2")->toPlainText(), "Options");
        EXPECT_EQ(dialog.focusWidget(), Child<QPlainTextEdit>(dialog, "Memo1"));
        QTest::mouseClick(Child<QPushButton>(dialog, "Button2"), Qt::LeftButton);
      },
      [&] { PressShortcut(Qt::Key_E); });
  EXPECT_FALSE(editor->IsModified());
}

// A double click or Ctrl+E on a window's name or a blank row opens nothing and clears the note.
TEST_F(LangEditTest, RowsWithoutTextOpenNoDialog) {
  // Any dialog that opens is noted and closed, so a fault cannot block the test.
  bool opened = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      opened = true;
      dialog->reject();
    }
  });
  watch.start(0);
  for (int row : {0, 1, RowOf("about") - 1}) {
    Select(2);
    ASSERT_FALSE(Child<QPlainTextEdit>(*editor, "Memo1")->toPlainText().isEmpty());
    Select(row);
    const QRect place = List()->visualItemRect(List()->topLevelItem(row));
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, place.center());
    PressShortcut(Qt::Key_E);
    editor->Translate();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(Child<QPlainTextEdit>(*editor, "Memo1")->toPlainText().isEmpty());
  }
  EXPECT_FALSE(editor->IsModified());
}

// An older file is completed on opening; a text edited into two lines is stored with backslash-n
// and only that text changes.
TEST_F(LangEditTest, OpenEditSaveReadBack) {
  const auto file = data / "Spanish.lng";
  const std::string spanish(quil_builtin::Find("Spanish.lng"));
  WriteFile(file, spanish);
  dialogs.fileAnswers = {{QString::fromStdString(file.string())}};
  PressShortcut(Qt::Key_O);
  ASSERT_EQ(dialogs.fileDialogs.size(), 1);
  EXPECT_EQ(dialogs.fileDialogs[0].title, "Open language file...");
  EXPECT_EQ(dialogs.fileDialogs[0].filter, "Language file|*.lng|Any file (*.*)|*");
  EXPECT_TRUE(dialogs.fileDialogs[0].mustExist);
  EXPECT_EQ(editor->windowTitle(), "Quillbeck Language file Editor - " + QString::fromStdString(file.string()));
  EXPECT_NE(RowOf("version"), -1);
  const std::string completed = ReadFile(file);
  ASSERT_NE(completed, spanish);

  const int row = RowOf("Opciones");
  ASSERT_EQ(row, 2);
  QString reference;
  WithEditDialog(
      [&](TEditTexfForm& dialog) {
        reference = Child<QPlainTextEdit>(dialog, "Memo2")->toPlainText();
        QPlainTextEdit* text = Child<QPlainTextEdit>(dialog, "Memo1");
        EXPECT_EQ(text->toPlainText(), "Opciones");
        EXPECT_EQ(text->textCursor().position(), 0);
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(text, "A");
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, "B %d");
        QTest::mouseClick(Child<QPushButton>(dialog, "Button1"), Qt::LeftButton);
      },
      [&] {
        Select(row);
        const QRect place = List()->visualItemRect(List()->topLevelItem(row));
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, place.center());
      });
  EXPECT_EQ(reference, "Options");
  EXPECT_EQ(Caption(row), "A\\nB %d");
  EXPECT_TRUE(editor->IsModified());
  EXPECT_TRUE(Child<QAction>(*editor, "ToolButton3")->isEnabled());

  PressShortcut(Qt::Key_S);
  EXPECT_FALSE(editor->IsModified());
  EXPECT_EQ(dialogs.fileDialogs.size(), 1);  // saved under its own name, no dialog
  std::map<std::string, std::string> expected = TextsOf(completed);
  expected["S1001"] = "A\\nB %d";
  EXPECT_EQ(TextsOf(ReadFile(file)), expected);
  EXPECT_EQ(TextsOf(ReadFile(file)).size(), TextsOf(std::string(quil_builtin::Find("English.lng"))).size());
}

// Translate changes the row's own element: a key that a file holds twice is edited where the row is.
TEST_F(LangEditTest, EditChangesTheRowsOwnElement) {
  const auto file = data / "Twice.lng";
  std::string english(quil_builtin::Find("English.lng"));
  english.replace(english.find("</fileeditor>"), 0, "<S1001>Second</S1001>");
  WriteFile(file, english);
  dialogs.fileAnswers = {{QString::fromStdString(file.string())}};
  editor->OpenDocument();
  EditRow(RowOf("Second"), "Changed", "", true);
  editor->Save();
  const std::string saved = ReadFile(file);
  EXPECT_NE(saved.find("<S1001>Options</S1001>"), std::string::npos);
  EXPECT_NE(saved.find("<S1001>Changed</S1001>"), std::string::npos);
}

// Save honours "Formatted output"; Save As writes one line whatever it shows; both add ".lng".
TEST_F(LangEditTest, FormattedOutputOnlyForSave) {
  EditRow(2, "Choices", "", true);
  QTest::mouseClick(Child<QCheckBox>(*editor, "CheckBox1"), Qt::LeftButton);
  ASSERT_TRUE(Child<QCheckBox>(*editor, "CheckBox1")->isChecked());
  const auto formatted = data / "Formatted.lng";
  dialogs.fileAnswers = {{QString::fromStdString((data / "Formatted").string())}};
  ASSERT_TRUE(editor->Save());
  EXPECT_FALSE(dialogs.fileDialogs[0].open);
  EXPECT_TRUE(dialogs.fileDialogs[0].overwritePrompt);
  EXPECT_EQ(dialogs.fileDialogs[0].filter, "Quillbeck language file (*.lng)|*.lng");
  EXPECT_EQ(editor->windowTitle(), "Quillbeck Language file Editor - " + QString::fromStdString(formatted.string()));
  EXPECT_TRUE(ReadFile(formatted).starts_with("<?xml version=\"1.0\"?>\n<forms>\n\t<main>\n\t\t<S1001>Choices<"));

  const auto plain = data / "Plain.lng";
  dialogs.fileAnswers = {{QString::fromStdString(plain.string())}};
  ASSERT_TRUE(editor->SaveAs());
  EXPECT_TRUE(ReadFile(plain).starts_with("<?xml version=\"1.0\"?>\n<forms><main><S1001>Choices<"));
  EXPECT_EQ(editor->windowTitle(), "Quillbeck Language file Editor - " + QString::fromStdString(plain.string()));
  EXPECT_EQ(TextsOf(ReadFile(plain)), TextsOf(ReadFile(formatted)));
}

// The question before the edits go: Cancel keeps everything; No drops them; Yes saves them; Yes with a
// cancelled save keeps the edits and the document, and New does not go on.
TEST_F(LangEditTest, DiscardQuestion) {
  EditRow(2, "Edited", "", true);
  dialogs.messageAnswers = {IDCANCEL};
  editor->NewDocument();
  EXPECT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, "Do you want to save the changes?");
  EXPECT_EQ(dialogs.messages[0].detail, "Quillbeck Language file Editor");
  EXPECT_EQ(dialogs.messages[0].flags, desktop::MB_YESNOCANCEL | desktop::MB_ICONQUESTION);
  EXPECT_TRUE(editor->IsModified());
  EXPECT_EQ(Caption(2), "Edited");

  dialogs.messageAnswers = {IDYES};  // and the save dialog is cancelled
  editor->NewDocument();
  EXPECT_EQ(dialogs.fileDialogs.size(), 1);
  EXPECT_TRUE(editor->IsModified());
  EXPECT_EQ(Caption(2), "Edited");
  dialogs.messageAnswers = {IDYES};
  editor->close();
  EXPECT_TRUE(editor->isVisible());

  const auto saved = data / "Saved.lng";
  dialogs.messageAnswers = {IDYES};
  dialogs.fileAnswers = {{QString::fromStdString(saved.string())}};
  editor->NewDocument();
  EXPECT_EQ(TextsOf(ReadFile(saved))["S1001"], "Edited");
  EXPECT_FALSE(editor->IsModified());
  EXPECT_EQ(Caption(2), "Options");
  EXPECT_EQ(editor->windowTitle(), "Quillbeck Language file Editor - default.lng");

  EditRow(2, "Again", "", true);
  dialogs.messageAnswers = {IDNO};
  editor->NewDocument();
  EXPECT_FALSE(editor->IsModified());
  EXPECT_EQ(Caption(2), "Options");
  EXPECT_EQ(TextsOf(ReadFile(saved))["S1001"], "Edited");

  EditRow(2, "Again", "", false);  // Cancel in the edit dialog changes nothing
  EXPECT_FALSE(editor->IsModified());
  EXPECT_EQ(Caption(2), "Options");
  EXPECT_EQ(dialogs.messages.size(), 5);
}

// A file that is not a language file is refused with a message, left byte for byte as it was, and
// the document and list stay.
TEST_F(LangEditTest, NonLanguageFileIsRefused) {
  const std::pair<const char*, std::string> files[] = {
      {"settings.xml", std::string(quil_builtin::Find("settings.xml"))},
      {"broken.lng", "<?xml version=\"1.0\"?>\n<forms><main><S1001>x</main>"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    WriteFile(data / name, bytes);
    EditRow(2, "Kept", "", true);
    dialogs.messageAnswers = {IDNO};  // the question about the edit, then the refusal
    dialogs.fileAnswers = {{QString::fromStdString((data / name).string())}};
    dialogs.messages.clear();
    editor->OpenDocument();
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_EQ(dialogs.messages[1].flags, desktop::MB_OK | desktop::MB_ICONERROR);
    EXPECT_TRUE(dialogs.messages[1].detail.contains(QString::fromStdString((data / name).string())));
    EXPECT_EQ(ReadFile(data / name), bytes);
    EXPECT_EQ(Caption(2), "Kept");
    EXPECT_EQ(editor->windowTitle(), "Quillbeck Language file Editor - default.lng");
  }
}

// The caption dump goes to the file the user picks, one row per line; a missing help page is reported.
TEST_F(LangEditTest, DumpCaptionsAndMissingHelp) {
  const auto dump = data / "captions.txt";
  dialogs.fileAnswers = {{QString::fromStdString(dump.string())}};
  Child<QAction>(*editor, "ToolButton6")->trigger();
  ASSERT_EQ(dialogs.fileDialogs.size(), 1);
  EXPECT_FALSE(dialogs.fileDialogs[0].open);
  const std::string lines = ReadFile(dump);
  EXPECT_TRUE(lines.starts_with("main\n\nOptions\nHelp\n"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), List()->topLevelItemCount());

  Child<QAction>(*editor, "HelpItem")->trigger();
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].text, "Helpfile not found or corrupted !.");
  EXPECT_EQ(dialogs.messages[0].detail, "Error");
}

// Line breaks of an edited text, whatever their form, become backslash-n; nothing else changes.
TEST(LineBreaksTest, EveryBreakBecomesBackslashN) {
  EXPECT_EQ(languages::LineBreaksToEscapes("A\nB\r\nC\\nD %s"), "A\\nB\\nC\\nD %s");
  EXPECT_EQ(languages::LineBreaksToEscapes("\n\n"), "\\n\\n");
}

}  // namespace
