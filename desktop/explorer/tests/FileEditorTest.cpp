// The built-in file editor: bytes kept as they are (encoding, line ends, byte-order mark), files it
// cannot show as they are refused, the close question whose save fails, and its "fileeditor" texts.
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "desktop/explorer/EditRoundTrip.h"
#include "desktop/explorer/FileEditorU.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace desktop {
namespace {

using namespace std::string_literals;
using testing::Child;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct EditorFixture : ::testing::Test {
  testsupport::TempDir tmp{"file-editor"};
  testing::ScriptedDialogs dialogs;
  std::string path = (tmp / "notes.txt").string();
  std::unique_ptr<TFileEditor> editor = std::make_unique<TFileEditor>();
  QsciScintilla* Memo() const { return Child<QsciScintilla>(editor.get(), "SE1"); }
  // The Save button on the toolbar.
  QWidget* SaveButton() const {
    return Child<QToolBar>(editor.get(), "ToolBar1")->widgetForAction(Child<QAction>(editor.get(), "ToolButton3"));
  }
  void Load(const std::string& bytes) {
    WriteFile(path, bytes);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    editor->SetFiles("/pub/notes.txt", QString::fromStdString(path));
    ASSERT_EQ(editor->LoadFile(), TFileEditor::LoadResult::Loaded);
    editor->show();
  }
};

// A Latin-1 file with CR LF line ends and a UTF-8 byte-order mark, a UTF-8 one, and UTF-16 and
// UTF-32 files known by their byte-order marks: saved untouched they are the same bytes; a typed
// character lands in the file's own encoding.
TEST_F(EditorFixture, KeepsTheFileByteForByte) {
  struct Case {
    std::string bytes;
    std::string typedAtEnd;  // the bytes of "ü" in the file's encoding
  };
  for (const Case& c : {Case{"\xEF\xBB\xBF"
                             "caf\xE9\r\nna\xEFve\r\nlast",
                             "\xFC"},
                        Case{"gr\xC3\xBC\xC3\x9F"
                             "e\nzeile\n\nend",
                             "\xC3\xBC"},
                        Case{"\xFF\xFEh\0i\0\r\0\n\0\x3D\xD8\x00\xDE\r\0\n\0e\0"s, "\xFC\0"s},
                        Case{"\xFE\xFF\0\xAC\0\n\0z"s, "\0\xFC"s},
                        Case{"\xFF\xFE\0\0\0\xF6\x01\0\r\0\0\0\n\0\0\0z\0\0\0"s, "\xFC\0\0\0"s}}) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    editor = std::make_unique<TFileEditor>();
    Load(c.bytes);
    QSignalSpy saved(editor.get(), &TFileEditor::Saved);
    EXPECT_EQ(editor->windowTitle(), "/pub/notes.txt");
    EXPECT_FALSE(editor->IsModified());
    EXPECT_TRUE(editor->Save());
    EXPECT_EQ(ReadFile(path), c.bytes);
    Memo()->setCursorPosition(Memo()->lines() - 1, Memo()->text(Memo()->lines() - 1).size());
    QTest::sendKeyEvent(QTest::Click, Memo()->viewport(), Qt::Key_Udiaeresis, QString::fromUtf8("\xC3\xBC"),
                        Qt::NoModifier);
    EXPECT_TRUE(editor->IsModified());
    EXPECT_TRUE(SaveButton()->isEnabled());
    QTest::mouseClick(SaveButton(), Qt::LeftButton);
    EXPECT_EQ(ReadFile(path), c.bytes + c.typedAtEnd);
    EXPECT_EQ(saved.size(), 2);
    EXPECT_FALSE(editor->IsModified());
  }
}

// A character that a Latin-1 file cannot hold is kept as typed and put to the user at Save: No
// leaves the file as it was and the change unsaved; Yes saves the whole file as UTF-8.
TEST_F(EditorFixture, LatinOneFileAsksBeforeSavingACharacterItCannotHold) {
  Load("caf\xE9\n");
  Memo()->setCursorPosition(0, 4);
  QTest::sendKeyEvent(QTest::Click, Memo()->viewport(), Qt::Key_unknown, QString::fromUtf8("\xE2\x82\xAC"),
                      Qt::NoModifier);
  ASSERT_TRUE(editor->IsModified());
  dialogs.messageAnswers = {IDNO};
  QTest::mouseClick(SaveButton(), Qt::LeftButton);
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages[0].text.contains(QString::fromUtf8("\"\xE2\x82\xAC\"")))
      << dialogs.messages[0].text.toStdString();
  EXPECT_TRUE(dialogs.messages[0].text.contains("UTF-8"));
  EXPECT_EQ(ReadFile(path), "caf\xE9\n");
  EXPECT_TRUE(editor->IsModified());
  EXPECT_TRUE(SaveButton()->isEnabled());
  dialogs.messageAnswers = {IDYES};
  QTest::mouseClick(SaveButton(), Qt::LeftButton);
  EXPECT_EQ(ReadFile(path), "caf\xC3\xA9\xE2\x82\xAC\n");
  EXPECT_FALSE(editor->IsModified());
  EXPECT_EQ(dialogs.messages.size(), 2);
}

// A file the memo cannot show as it is (NUL bytes, binary data, a UTF-16 file cut in a
// character) is not loaded, so that nothing could ever save it cut or changed.
TEST_F(EditorFixture, RefusesWhatItCannotShowAsItIs) {
  for (const std::string& bytes : {"text\0more"s, "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "\xFF\xFEh\0i"s}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    WriteFile(path, bytes);
    editor->SetFiles({}, QString::fromStdString(path));
    EXPECT_EQ(editor->LoadFile(), TFileEditor::LoadResult::NotText);
    EXPECT_EQ(ReadFile(path), bytes);
  }
  editor->SetFiles({}, QString::fromStdString((tmp / "missing.txt").string()));
  EXPECT_EQ(editor->LoadFile(), TFileEditor::LoadResult::Unreadable);
}

// An edit in the built-in editor of a file it cannot show offers the configured program instead;
// Yes opens it there, with the copy unchanged.
TEST_F(EditorFixture, BinaryFileOffersTheConfiguredProgram) {
  const std::string bytes =
      "\x7F"
      "ELF\0\x01\x02"s;
  WriteFile(path, bytes);
  const std::string seen = (tmp / "seen").string();
  const std::string script = (tmp / "editor.sh").string();
  WriteFile(script, "#!/bin/sh\ncp \"$1\" '" + seen + "'\n");
  ::chmod(script.c_str(), 0755);
  EditContext context;
  context.options.UseDefaultEditor = false;
  context.options.SpecialEditorPath = script;
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    dialogs.messages.clear();
    dialogs.messageAnswers = {yes ? IDYES : IDNO};
    EditSession session(context, "/pub/tool", QString::fromStdString(path), nullptr);
    EXPECT_EQ(session.Open(), yes);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("cannot show")) << dialogs.messages[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages[0].detail.contains(QString::fromStdString(script)));
    EXPECT_EQ(session.Editor(), nullptr);
    if (yes) EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(seen) == bytes; }, testsupport::kEventWaitMs));
  }
  EXPECT_EQ(ReadFile(path), bytes);
}

// Yes on the close question: a save that fails keeps the window (and the changes); No closes.
TEST_F(EditorFixture, CloseQuestion) {
  Load("text\n");
  QTest::keyClicks(Memo()->viewport(), "more ");
  ASSERT_TRUE(editor->IsModified());
  editor->SetFiles("/pub/notes.txt", QString::fromStdString((tmp / "gone/notes.txt").string()));  // cannot be written
  dialogs.messageAnswers = {IDYES, IDOK};
  EXPECT_FALSE(editor->close());
  EXPECT_TRUE(editor->isVisible());
  ASSERT_EQ(dialogs.messages.size(), 2);
  EXPECT_EQ(dialogs.messages[0].text, "File changed. Save changes?");
  EXPECT_EQ(dialogs.messages[0].detail, "Quillbeck file editor");
  EXPECT_EQ(dialogs.messages[1].text, "Unable to save file");
  dialogs.messageAnswers = {IDCANCEL};
  EXPECT_FALSE(editor->close());
  dialogs.messageAnswers = {IDNO};
  EXPECT_TRUE(editor->close());
  EXPECT_EQ(ReadFile(path), "text\n");
}

// The toolbar shows pictures without captions also where no icon theme is installed.
TEST_F(EditorFixture, ToolbarShowsItsOwnPictures) {
  QIcon::setThemeName(QStringLiteral("no-such-theme"));
  TFileEditor fresh;
  QToolBar* toolBar = Child<QToolBar>(&fresh, "ToolBar1");
  for (QAction* action : toolBar->actions()) {
    if (action->isSeparator()) continue;
    SCOPED_TRACE(action->objectName().toStdString());
    EXPECT_FALSE(action->icon().isNull());
    EXPECT_FALSE(action->icon().pixmap(16, 16).isNull());
  }
  EXPECT_EQ(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);
}

// Every key of the "fileeditor" table finds its widget, and the language file's texts arrive.
TEST_F(EditorFixture, FileEditorTexts) {
  const QString source = qEnvironmentVariable("QUIL_SOURCE_DIR");
  ASSERT_FALSE(source.isEmpty());
  EXPECT_EQ(TFileEditor::TranslationTable().size(), 30u);
  for (const TranslationRow& row : TFileEditor::TranslationTable()) {
    if (row.target == TextTarget::Slot) continue;
    const QString object = QString::fromLatin1(row.object);
    if (row.target == TextTarget::AccessibleName)
      EXPECT_NE(editor->findChild<QWidget*>(object), nullptr) << row.key;
    else
      EXPECT_NE(editor->findChild<QAction*>(object), nullptr) << row.key;
  }
  // The close question as a change not saved asks it; Cancel keeps the window.
  editor->setAttribute(Qt::WA_DeleteOnClose, false);
  editor->show();
  QTest::keyClicks(Memo()->viewport(), "x");
  ASSERT_TRUE(editor->IsModified());
  auto closeQuestion = [&] {
    dialogs.messages.clear();
    dialogs.messageAnswers = {IDCANCEL};
    EXPECT_FALSE(editor->close());
    return dialogs.messages.isEmpty() ? MessageBoxRequest{} : dialogs.messages.first();
  };
  editor->Translate(source + "/resources/Deutsch.lng");
  EXPECT_EQ(Child<QAction>(editor.get(), "File1")->text(), "Datei");
  EXPECT_EQ(closeQuestion().detail, QString::fromUtf8("Quillbeck-Dateieditor"));
  editor->Translate(source + "/resources/English.lng");
  EXPECT_EQ(Child<QAction>(editor.get(), "SelectAll11")->text(), "Select All");
  EXPECT_EQ(closeQuestion().text, "File changed. Save changes?");
}

// Which opener a file gets: the configured program for listed types (a type found anywhere in the
// list), never the default application for a file it might run.
TEST(EditorChoice, ByOptionsAndFile) {
  testsupport::TempDir tmp{"editor-choice"};
  WriteFile(tmp / "page.htm", "<p>x</p>");
  WriteFile(tmp / "run.sh", "#!/bin/sh\necho hi\n");
  WriteFile(tmp / "app.desktop", "[Desktop Entry]\nExec=x\n");
  WriteFile(tmp / "data.zip", "PK");
  settings::TuneSettings options;
  options.UseSpecialEditor = true;
  auto choose = [&](const char* name) { return ChooseEditor(options, QString::fromStdString((tmp / name).string())); };
  EXPECT_EQ(choose("page.htm"), EditWith::ConfiguredProgram);  // "htm" inside "html"
  EXPECT_EQ(choose("data.zip"), EditWith::DefaultApplication);
  EXPECT_EQ(choose("run.sh"), EditWith::BuiltInEditor);
  EXPECT_EQ(choose("app.desktop"), EditWith::BuiltInEditor);
  options.UseDefaultEditor = false;
  EXPECT_EQ(choose("page.htm"), EditWith::BuiltInEditor);
}

}  // namespace
}  // namespace desktop
