// Bookmarks: the menu's entries and their data, the edit dialog and the manager driven like a user,
// and where the texts are stored: nowhere for an empty task list, the row's profile and servers.xml,
// or the task editor's working list while it edits a new task.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "desktop/explorer/Bookmarks.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "desktop/tasks/TaskList.h"
#include "desktop/tasks/tests/FakeHost.h"
#include "tests/support/TempDir.h"

namespace desktop::explorer {
namespace {

using tasks::testing::FakeHost;

// 40 characters longer than the 260 a bookmark may have, so a text cut at the limit can be told
// from one that was kept whole.
const QString kLong = QString(300, QLatin1Char('x'));

using testing::Child;

// Runs `answer` on the modal dialog of type Dialog once it is shown.
template <typename Dialog>
void WhenShown(std::function<void(Dialog&)> answer) {
  // Must be called before the action that opens the dialog, because that action does not return
  // until the dialog closes. The zero timer then fires inside the dialog's own event loop. The
  // answer is captured by copy, since this function has returned by that time.
  QTimer::singleShot(0, qApp, [answer] {
    // The cast gives null both when no modal dialog is open and when one of another type is, and
    // either case fails the test.
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      ADD_FAILURE() << "no dialog shown";
      return;
    }
    // The answer has to close the dialog, usually by clicking a button, or the call that opened it
    // never returns.
    answer(*dialog);
  });
}

QLineEdit* Edit(TEditBook& d) { return Child<QLineEdit>(&d, "Edit1"); }
QPushButton* Button(QDialog& d, const char* name) { return Child<QPushButton>(&d, name); }

TEST(BookmarksTest, ProposedFolder) {
  // An empty selection or ".." proposes the current folder itself. Otherwise the name is appended
  // with a single slash, and repeated slashes collapse: "//a///b" with "c" gives "/a/b/c".
  const struct {
    const char* current;
    const char* selected;
    const char* proposed;
  } cases[] = {{"/", "pub", "/pub"},     {"/pub", "", "/pub"},       {"/pub", "..", "/pub"},
               {"/pub/", "a", "/pub/a"}, {"//a///b", "c", "/a/b/c"}, {"/", "", "/"}};
  for (const auto& c : cases)
    EXPECT_EQ(ProposedBookmark(QString::fromLatin1(c.current), QString::fromLatin1(c.selected)),
              QString::fromLatin1(c.proposed))
        << c.current << " + " << c.selected;
}

TEST(BookmarksTest, MenuEntriesKeepTheRawTextInTheirData) {
  QWidget explorer;
  TBookmarkMenu menu(&explorer);
  // Two commands and a separator always come first, so bookmark entries start at index 3 here and
  // in the tests below.
  const QList<QAction*> fixed = menu.Menu()->actions();
  ASSERT_EQ(fixed.size(), 3);
  EXPECT_EQ(fixed[0]->text(), QStringLiteral("Add to bookmark"));
  EXPECT_EQ(fixed[1]->text(), QStringLiteral("Manage bookmark"));
  EXPECT_TRUE(fixed[2]->isSeparator());
  // The menu is never popped up, so its signal is sent by hand; the enabled state of the manage
  // command is checked after it.
  emit menu.Menu()->aboutToShow();
  EXPECT_FALSE(Child<QAction>(menu.Menu(), "Managebookmark1")->isEnabled());  // no bookmarks

  // The repeated entry is deliberate: duplicates are kept, in order, which makes three fixed
  // actions plus three bookmarks.
  menu.SetBookmarks({QStringLiteral("/R&D/in"), kLong, QStringLiteral("/R&D/in")});
  const QList<QAction*> items = menu.Menu()->actions();
  ASSERT_EQ(items.size(), 6);
  // Qt reads a single ampersand in an action's text as a hot key mark, so the text doubles it
  // while the data keeps the bookmark as it was.
  EXPECT_EQ(items[3]->text(), QStringLiteral("/R&&D/in"));  // shown as typed, no hot key
  EXPECT_EQ(items[3]->data().toString(), QStringLiteral("/R&D/in"));
  EXPECT_EQ(items[4]->data().toString().size(), kMaxBookmarkChars);
  EXPECT_EQ(menu.Bookmarks(), (QStringList{QStringLiteral("/R&D/in"), kLong.left(260), QStringLiteral("/R&D/in")}));
  emit menu.Menu()->aboutToShow();
  EXPECT_TRUE(Child<QAction>(menu.Menu(), "Managebookmark1")->isEnabled());

  // The signal has to carry the raw text from the entry's data, not the shown text with its
  // doubled ampersand.
  QSignalSpy chosen(&menu, &TBookmarkMenu::BookmarkChosen);
  items[3]->trigger();
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0][0].toString(), QStringLiteral("/R&D/in"));
  // Neither filling the menu nor choosing an entry counts as a change to be stored.
  EXPECT_FALSE(menu.BookmarksChanged);
}

// A bookmark holding a direction override or a control shows it written out in the menu, the
// manager's list and the edit dialog, and keeps its own characters wherever the user left them.
TEST(BookmarksTest, NamesThatReverseAreWrittenOut) {
  // The raw text has 12 characters. The override is written out as six characters and the escape
  // control as four, so the shown text has 20.
  const QString raw = QStringLiteral("/in\u202Etxt.exe\x1B"), shown = QStringLiteral("/in\\u202Etxt.exe\\x1B");
  QWidget explorer;
  TBookmarkMenu menu(&explorer);
  menu.SetBookmarks({raw});
  EXPECT_EQ(menu.Menu()->actions().at(3)->text(), shown);

  // The manager shows it so, and its OK (with an edit that leaves the text alone) keeps it.
  WhenShown<TBookmarkManager>([&](TBookmarkManager& manager) {
    auto* list = Child<QListWidget>(&manager, "ListView1");
    EXPECT_EQ(list->item(0)->text(), shown);
    list->setCurrentRow(0);
    // Set up from inside the manager's answer, just before Ctrl+E opens the second dialog on top
    // of it. Capturing by reference works because both answers run before the trigger below
    // returns.
    WhenShown<TEditBook>([&](TEditBook& d) {
      EXPECT_EQ(Edit(d)->text(), shown);
      // Moves the cursor to the end and drops any selection, so the typed text is appended instead
      // of replacing what is there.
      Edit(d)->end(false);
      QTest::keyClicks(Edit(d), QStringLiteral("/x"));
      QTest::mouseClick(Button(d, "Button1"), Qt::LeftButton);
    });
    QTest::keyClick(&manager, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(list->item(0)->text(), shown + QStringLiteral("/x"));
    QTest::mouseClick(Button(manager, "Button1"), Qt::LeftButton);
  });
  Child<QAction>(menu.Menu(), "Managebookmark1")->trigger();
  // Just the two typed characters are new: the written-out escapes have gone back to the
  // characters they stand for, not into the bookmark as backslash texts.
  EXPECT_EQ(menu.Bookmarks(), QStringList{raw + QStringLiteral("/x")});
  EXPECT_EQ(menu.Menu()->actions().at(3)->text(), shown + QStringLiteral("/x"));
}

TEST(BookmarksTest, AddToBookmarkProposesAndCaps) {
  QWidget explorer;
  TBookmarkMenu menu(&explorer);
  // Stands in for the explorer: current folder "/" with "pub" selected, which makes the proposal
  // "/pub".
  menu.SetProposeFolder([] { return ProposedBookmark(QStringLiteral("/"), QStringLiteral("pub")); });

  // Cancel adds nothing.
  WhenShown<TEditBook>([](TEditBook& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Add folder to bookmarks"));
    EXPECT_EQ(Child<QLabel>(&d, "Label1")->text(), QStringLiteral("Folder name:"));
    EXPECT_EQ(Edit(d)->text(), QStringLiteral("/pub"));
    QTest::mouseClick(Button(d, "Button2"), Qt::LeftButton);
  });
  Child<QAction>(menu.Menu(), "Addtobookmark1")->trigger();
  EXPECT_TRUE(menu.Bookmarks().isEmpty());
  EXPECT_FALSE(menu.BookmarksChanged);

  // OK adds the proposal; a typed text stops at 260 characters.
  WhenShown<TEditBook>([](TEditBook& d) { QTest::mouseClick(Button(d, "Button1"), Qt::LeftButton); });
  Child<QAction>(menu.Menu(), "Addtobookmark1")->trigger();
  WhenShown<TEditBook>([](TEditBook& d) {
    // The proposal is cleared first, so the 300 keystrokes alone meet the limit. They are sent as
    // keys because a user's typing is what has to stop at 260.
    Edit(d)->clear();
    QTest::keyClicks(Edit(d), kLong);
    QTest::mouseClick(Button(d, "Button1"), Qt::LeftButton);
  });
  Child<QAction>(menu.Menu(), "Addtobookmark1")->trigger();
  // The first OK took the proposal untouched and the second the cut text; the cancelled dialog
  // left no trace.
  EXPECT_EQ(menu.Bookmarks(), (QStringList{QStringLiteral("/pub"), kLong.left(260)}));
  EXPECT_TRUE(menu.BookmarksChanged);
}

TEST(BookmarksTest, ManagerCommands) {
  testing::ScriptedDialogs dialogs;
  // Shown directly instead of being opened from the menu, so the test can go on driving it between
  // commands, and the edit dialogs are the modal ones WhenShown finds.
  TBookmarkManager manager(nullptr, BookmarkTexts{},
                           {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
  manager.show();
  EXPECT_EQ(manager.windowTitle(), QStringLiteral("Bookmark manager"));
  EXPECT_EQ(Child<QAction>(&manager, "ToolButton1")->toolTip(), QStringLiteral("Add bookmark (Ctrl+A)"));

  // Ctrl+N adds at the end (Shift held too).
  WhenShown<TEditBook>([](TEditBook& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Add folder to bookmarks"));
    QTest::keyClicks(Edit(d), QStringLiteral("/d"));
    QTest::mouseClick(Button(d, "Button1"), Qt::LeftButton);
  });
  QTest::keyClick(&manager, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(manager.Bookmarks(), (QStringList{"/a", "/b", "/c", "/d"}));

  // Edit without a selection edits row 0.
  Child<QListWidget>(&manager, "ListView1")->clearSelection();
  WhenShown<TEditBook>([](TEditBook& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit bookmark"));
    EXPECT_EQ(Edit(d)->text(), QStringLiteral("/a"));
    Edit(d)->setText(QStringLiteral("/a2"));
    QTest::mouseClick(Button(d, "Button1"), Qt::LeftButton);
  });
  QTest::keyClick(&manager, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(manager.Bookmarks(), (QStringList{"/a2", "/b", "/c", "/d"}));

  // Delete asks (No as default); No keeps, Yes deletes row 0 when nothing is selected.
  Child<QListWidget>(&manager, "ListView1")->clearSelection();
  // The answers are used in order: No for the Ctrl+D below, Yes for the toolbar button after it.
  dialogs.messageAnswers = {IDNO, IDYES};
  QTest::keyClick(&manager, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(manager.Bookmarks().size(), 4);
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("Quillbeck Professional"));
  EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Are you sure you want to delete selected bookmark?"));
  EXPECT_EQ(dialogs.messages[0].detail, QStringLiteral("Confirm bookmark delete"));
  // MB_DEFBUTTON2 makes No the default button, so pressing Enter by reflex deletes nothing.
  EXPECT_EQ(dialogs.messages[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TASKMODAL));
  Child<QAction>(&manager, "ToolButton3")->trigger();
  EXPECT_EQ(manager.Bookmarks(), (QStringList{"/b", "/c", "/d"}));

  // Moves: the moved row stays selected; nothing past the ends.
  Child<QListWidget>(&manager, "ListView1")->setCurrentRow(0);
  // ToolButton6 moves a row up, and row 0 has nowhere to go, so the order stays.
  Child<QAction>(&manager, "ToolButton6")->trigger();
  EXPECT_EQ(manager.Bookmarks(), (QStringList{"/b", "/c", "/d"}));
  // ToolButton5 moves a row down: "/b" goes from row 0 to row 1 and remains the current row, which
  // lets the next moves act on it without selecting again.
  Child<QAction>(&manager, "ToolButton5")->trigger();
  EXPECT_EQ(manager.Bookmarks(), (QStringList{"/c", "/b", "/d"}));
  EXPECT_EQ(Child<QListWidget>(&manager, "ListView1")->currentRow(), 1);
  // The first of these takes "/b" to the last row, 2; the second finds no row below and changes
  // nothing.
  Child<QAction>(&manager, "ToolButton5")->trigger();
  Child<QAction>(&manager, "ToolButton5")->trigger();
  EXPECT_EQ(manager.Bookmarks(), (QStringList{"/c", "/d", "/b"}));
  EXPECT_EQ(Child<QListWidget>(&manager, "ListView1")->currentRow(), 2);
  Child<QAction>(&manager, "ToolButton6")->trigger();
  EXPECT_EQ(manager.Bookmarks(), (QStringList{"/c", "/b", "/d"}));
  EXPECT_TRUE(Child<QListWidget>(&manager, "ListView1")->item(1)->isSelected());

  // Empty list: Edit and Delete do nothing and ask nothing.
  Child<QListWidget>(&manager, "ListView1")->clear();
  Child<QAction>(&manager, "ToolButton2")->trigger();
  Child<QAction>(&manager, "ToolButton3")->trigger();
  // Still the two questions from the deletes above, so the empty list added none.
  EXPECT_EQ(dialogs.messages.size(), 2);
}

TEST(BookmarksTest, ManagerOkReplacesCancelKeeps) {
  testing::ScriptedDialogs dialogs;
  // Lets the delete inside the cancelled manager go through, so there is a real change for Cancel
  // to throw away.
  dialogs.defaultAnswer = IDYES;
  QWidget explorer;
  TBookmarkMenu menu(&explorer);
  menu.SetBookmarks({QStringLiteral("/a"), QStringLiteral("/b")});

  WhenShown<TBookmarkManager>([](TBookmarkManager& m) {
    Child<QListWidget>(&m, "ListView1")->setCurrentRow(1);
    // "/b" moves up to row 0 and stays selected, so the delete that follows removes it and leaves
    // the manager with "/a" alone. Cancel must then leave the menu's own list and its changed flag
    // as they were.
    Child<QAction>(&m, "ToolButton6")->trigger();
    Child<QAction>(&m, "ToolButton3")->trigger();
    QTest::mouseClick(Button(m, "Button2"), Qt::LeftButton);
  });
  Child<QAction>(menu.Menu(), "Managebookmark1")->trigger();
  EXPECT_EQ(menu.Bookmarks(), (QStringList{"/a", "/b"}));
  EXPECT_FALSE(menu.BookmarksChanged);

  WhenShown<TBookmarkManager>([](TBookmarkManager& m) {
    Child<QListWidget>(&m, "ListView1")->setCurrentRow(1);
    Child<QAction>(&m, "ToolButton6")->trigger();
    QTest::mouseClick(Button(m, "Button1"), Qt::LeftButton);
  });
  Child<QAction>(menu.Menu(), "Managebookmark1")->trigger();
  // The same move, confirmed with OK this time, replaces the menu's list and sets the flag.
  EXPECT_EQ(menu.Bookmarks(), (QStringList{"/b", "/a"}));
  EXPECT_TRUE(menu.BookmarksChanged);
}

// Runs a real task list over a servers file in a temporary folder. Members are destroyed in
// reverse order, so the task list goes before the editor callback, the window and the host it was
// given. The temporary folder comes first because the host is built from its path.
class BookmarkStoreTest : public ::testing::Test {
 protected:
  // The tree widget is a child of the window, which deletes it; the plain pointer does not own it.
  BookmarkStoreTest() : host(dir.path()) { list = new QTreeWidget(&window); }

  // The file has to be written before LoadServers reads it. With no profiles no file is written at
  // all, and the empty list test relies on that when it checks that none exists afterwards.
  void Start(const std::vector<profiles::CustomFtpServer>& profiles) {
    if (!profiles.empty()) testsupport::WriteFile(host.ServersPath(), tasks::testing::ServersText(profiles));
    // The callback looks at the editor member when it is called, not now, so a test may set it
    // after Start. While it is unset the answer is false, the same as a cancelled edit.
    taskList = std::make_unique<tasks::TaskList>(
        list, host,
        [this](QWidget*, profiles::CustomFtpServer& p, tasks::EditKind) { return editor ? editor(p) : false; },
        &window);
    taskList->LoadServers();
    taskList->UpdateCommandState();
    tasks::testing::Drain();
  }

  std::string File() const { return testsupport::ReadFile(host.ServersPath()); }

  testsupport::TempDir dir;
  testing::ScriptedDialogs dialogs;
  FakeHost host;
  QWidget window;
  QTreeWidget* list;
  std::function<bool(profiles::CustomFtpServer&)> editor;
  std::unique_ptr<tasks::TaskList> taskList;
};

TEST_F(BookmarkStoreTest, EmptyTaskListStoresNothing) {
  Start({});
  QWidget explorer;
  TBookmarkMenu menu(&explorer);
  // The empty braces give the store no editor functions, so it works on the task list's rows.
  BookmarkStore store{taskList.get(), {}};
  menu.Fill(store);
  EXPECT_TRUE(menu.Bookmarks().isEmpty());
  menu.SetBookmarks({QStringLiteral("/x")});
  // Set by hand so that the false below comes from having no row to store into, not from an
  // unchanged list.
  menu.BookmarksChanged = true;
  EXPECT_FALSE(menu.StoreIfChanged(store));
  EXPECT_FALSE(std::filesystem::exists(host.ServersPath()));
}

TEST_F(BookmarkStoreTest, RowStoreRewritesServersFile) {
  profiles::CustomFtpServer first = tasks::testing::MakeProfile("one.example");
  first.bookmarks.push_back(profiles::MakeBookmark("/old"));
  // The second profile is there to show that storing into row 0 leaves the other row's bookmarks
  // empty.
  Start({first, tasks::testing::MakeProfile("two.example")});
  QWidget explorer;
  TBookmarkMenu menu(&explorer);
  BookmarkStore store{taskList.get(), {}};

  // No row selected: row 0.
  menu.Fill(store);
  EXPECT_EQ(menu.Bookmarks(), QStringList{QStringLiteral("/old")});
  // The whole text is kept, so the comparison below notices any rewriting of the file, not just
  // changed bookmarks.
  const std::string before = File();
  EXPECT_FALSE(menu.StoreIfChanged(store));  // unchanged: nothing written
  EXPECT_EQ(File(), before);

  menu.SetBookmarks({QStringLiteral("/R&D <new>"), kLong, QStringLiteral("/old")});
  menu.BookmarksChanged = true;
  ASSERT_TRUE(menu.StoreIfChanged(store));
  const std::string file = File();
  // Checked in the raw text, because reading the file back would undo the escaping and hide how it
  // was written.
  EXPECT_NE(file.find("<bookmark>/R&amp;D &lt;new&gt;</bookmark>"), std::string::npos) << file;
  const auto stored = tasks::testing::ReadServers(file);
  ASSERT_EQ(stored.size(), 2u);
  ASSERT_EQ(stored[0].bookmarks.size(), 3u);
  EXPECT_EQ(profiles::BookmarkText(stored[0].bookmarks[0]), "/R&D <new>");
  // The 300 characters were cut to 260 on their way to the file.
  EXPECT_EQ(profiles::BookmarkText(stored[0].bookmarks[1]), std::string(260, 'x'));
  EXPECT_EQ(profiles::BookmarkText(stored[0].bookmarks[2]), "/old");
  EXPECT_TRUE(stored[1].bookmarks.empty());
  // The profile in memory has to match the file, or a later save from the task list could bring
  // the old bookmarks back.
  EXPECT_EQ(taskList->Profile(0).bookmarks.size(), 3u);
}

TEST_F(BookmarkStoreTest, NewTaskStoresIntoTheEditorsWorkingList) {
  Start({tasks::testing::MakeProfile("one.example")});
  const std::string before = File();
  QStringList loaded;
  bool stored = false;
  // Runs inside NewProfile below, while the new task is being edited. The results are copied out
  // to be checked afterwards, which also shows that the callback ran: without it, loaded would
  // stay empty and stored false.
  editor = [&](profiles::CustomFtpServer&) {
    QStringList workingList = {QStringLiteral("/work")};
    // With a getter and a setter given, Load reads the working list and Store writes to it, in
    // place of any row's profile.
    BookmarkStore store{taskList.get(),
                        {[&] { return workingList; }, [&](const QStringList& marks) { workingList = marks; }}};
    EXPECT_TRUE(store.UsesEditorList());
    loaded = store.Load();
    stored = store.Store({QStringLiteral("/a"), QString(300, 'x')});
    EXPECT_EQ(workingList, (QStringList{"/a", QString(kMaxBookmarkChars, 'x')}));  // capped
    return false;                                                                  // cancel the new task
  };
  taskList->NewProfile();
  EXPECT_EQ(loaded, QStringList{QStringLiteral("/work")});
  EXPECT_TRUE(stored);
  EXPECT_EQ(File(), before);  // servers.xml untouched
}

}  // namespace
}  // namespace desktop::explorer
