// Window positions and column widths between settings.xml and the widgets, and the program folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "desktop/settings/OptionsHelpers.h"
#include "desktop/settings/WindowSettings.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace desktop {
namespace {

// A stored place is taken; a window without one (top or left 0) is centred at its stored size.
TEST(WindowSettings, PlacementAndCentring) {
  QWidget window;
  ApplyWindowPlacement(&window, {40, 135, 300, 400});
  EXPECT_EQ(WindowPlacement(&window).top, 40);
  EXPECT_EQ(WindowPlacement(&window).left, 135);
  EXPECT_EQ(WindowPlacement(&window).width, 400);
  EXPECT_EQ(WindowPlacement(&window).height, 300);
  ApplyWindowPlacement(&window, {0, 135, 300, 400});
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  EXPECT_EQ(WindowPlacement(&window).left, desktop.left() + desktop.width() / 2 - 200);
  EXPECT_EQ(WindowPlacement(&window).top, desktop.top() + desktop.height() / 2 - 150);
}

// The stored size is the outer one: a window placed before it is first shown, when its frame is not
// known yet, still opens at that size once shown, so a size read and written back never grows.
TEST(WindowSettings, StoredSizeIsTheOuterOneFromTheFirstShow) {
  QWidget window;
  ApplyWindowPlacement(&window, {40, 135, 300, 400});
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(WindowPlacement(&window).width, 400);
  EXPECT_EQ(WindowPlacement(&window).height, 300);
}

// A window's section read and written back: the other sections stay.
TEST(WindowSettings, SectionRoundTrip) {
  testsupport::TempDir dir;
  desktop::testing::ScriptedDialogs dialogs;
  const QString path = SettingsFilePath(QString::fromStdString(dir.path().string()));
  QWidget window;
  ApplyWindowPlacement(&window, {46, 147, 300, 500});
  ASSERT_TRUE(SaveSettingsSection(
      &window, path, settings::SectionValues("terminal").Geometry("terminal_form_", WindowPlacement(&window)), false));
  ASSERT_TRUE(
      SaveSettingsSection(&window, path, settings::SectionValues("intlang").Text("lang_file_name", "Korean"), false));
  const SettingsSectionRead read = ReadSettingsSection(&window, path, "terminal");
  ASSERT_TRUE(read.section);
  EXPECT_EQ(read.section.Geometry("terminal_form_").left, 147);
  EXPECT_EQ(read.section.Geometry("terminal_form_").width, 500);
  EXPECT_EQ(read.document.Find("intlang").Text("lang_file_name"), "Korean");
  EXPECT_FALSE(ReadSettingsSection(&window, path, "main").section);
  EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A settings file that cannot be read takes no window's place: the user is told so once, and the
// windows' closes that follow raise no box of their own; the file stays as it was.
TEST(WindowSettings, UnreadableFileRefusesPlacesWithoutABoxEachTime) {
  testsupport::TempDir dir;
  desktop::testing::ScriptedDialogs dialogs;
  const QString path = SettingsFilePath(QString::fromStdString(dir.path().string()));
  const std::string broken = "<?xml version=\"1.0\"?>\r\n<settings><terminal>";
  testsupport::WriteFile(path.toStdString(), broken);
  QWidget window;
  const settings::SectionValues place =
      settings::SectionValues("terminal").Geometry("terminal_form_", WindowPlacement(&window));
  EXPECT_FALSE(ReadSettingsSection(&window, path, "terminal").section);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_FALSE(SaveSettingsSection(&window, path, place, false));
  EXPECT_FALSE(SaveSettingsSection(&window, path, place, false));
  EXPECT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(testsupport::ReadFile(path.toStdString()), broken);
}

// Widths go to the columns there are, of a tree or a table; further entries are ignored.
TEST(WindowSettings, ColumnWidthsIgnoreExtraEntries) {
  QTreeWidget list;
  list.setColumnCount(4);
  ApplyColumnWidths(&list, {161, 160, 67, 144, 99});
  EXPECT_EQ(ColumnWidths(&list), (std::vector<int32_t>{161, 160, 67, 144}));
  QTableWidget table(0, 3);
  ApplyColumnWidths(&table, {61, 60, 67, 44});
  EXPECT_EQ(ColumnWidths(&table), (std::vector<int32_t>{61, 60, 67}));
}

// The data folder is made where the mode says; one that cannot be made is reported, not replaced.
TEST(WindowSettings, ProgramFolders) {
  testsupport::TempDir dir;
  setenv("QUILLBECK_DATA_DIR", (dir.path() / "data").c_str(), 1);
  ProgramFolders folders;
  QString error;
  ASSERT_TRUE(ResolveProgramFolders(false, folders, &error)) << error.toStdString();
  EXPECT_EQ(folders.data.toStdString(), (dir.path() / "data").string() + "/");
  EXPECT_TRUE(folders.desktop.endsWith('/'));
  EXPECT_TRUE(folders.temp.endsWith('/'));
  testsupport::WriteFile(dir / "file", "x");
  setenv("QUILLBECK_DATA_DIR", (dir.path() / "file" / "data").c_str(), 1);
  EXPECT_FALSE(ResolveProgramFolders(false, folders, &error));
  EXPECT_TRUE(error.contains("file/data")) << error.toStdString();
  unsetenv("QUILLBECK_DATA_DIR");
}

}  // namespace
}  // namespace desktop
