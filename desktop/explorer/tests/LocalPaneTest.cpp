// The local pane on a temporary folder: navigation by every way in, the history and its hints, the
// view styles and thumbnails, new folder, rename and trash, and what a double click may open.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "desktop/explorer/LocalFolderTree.h"
#include "desktop/explorer/LocalListModel.h"
#include "desktop/explorer/LocalPane.h"
#include "desktop/explorer/RemoteNames.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

namespace desktop::explorer {
namespace {

namespace fs = std::filesystem;
using desktop::testing::Child;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace
}  // namespace desktop::explorer

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace desktop::explorer {
namespace {

class LocalPaneTest : public ::testing::Test {
 protected:
  LocalPaneTest() {
    for (const char* folder : {"alpha", "beta", "gamma", "beta/inner"}) fs::create_directories(dir / folder);
    testsupport::WriteFile(dir / "notes.txt", "hello\n");
    pane.resize(800, 500);
    pane.show();
  }

  // The row of `name` in the shown folder, once the model has listed it.
  QModelIndex Row(const QString& name) {
    QAbstractItemModel* model = Child<QTreeView>(&pane, "DetailView")->model();
    QModelIndex found;
    (void)QTest::qWaitFor(
        [&] {
          const QModelIndex root = Child<QTreeView>(&pane, "DetailView")->rootIndex();
          for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name) {
              found = model->index(row, 0, root);
              return true;
            }
          return false;
        },
        testsupport::kEventWaitMs);
    return found;
  }

  void Select(const QString& name) {
    const QModelIndex row = Row(name);
    Child<QTreeView>(&pane, "DetailView")
        ->selectionModel()
        ->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }

  void DoubleClick(const QString& name) {
    const QModelIndex row = Row(name);
    ASSERT_TRUE(row.isValid()) << name.toStdString();
    Child<QTreeView>(&pane, "DetailView")->scrollTo(row);
    const QPoint at = Child<QTreeView>(&pane, "DetailView")->visualRect(row).center();
    QTest::mouseClick(Child<QTreeView>(&pane, "DetailView")->viewport(), Qt::LeftButton, {},
                      at);  // a double click follows a press
    QTest::mouseDClick(Child<QTreeView>(&pane, "DetailView")->viewport(), Qt::LeftButton, {}, at);
  }

  testsupport::TempDir dir;
  testing::ScriptedDialogs dialogs;
  TLocalPane pane;
};

TEST_F(LocalPaneTest, NavigatesByPathBoxDoubleClickTreeAndUp) {
  QSignalSpy changed(&pane, &TLocalPane::FolderChanged);
  const QString root = Q(dir.path());
  ASSERT_TRUE(pane.SetCurrentFolder(root));
  EXPECT_EQ(pane.CurrentFolder(), root);
  EXPECT_EQ(Child<QComboBox>(&pane, "VirtualExplorerCombobox1")->currentText(), root);
  EXPECT_EQ(Child<QComboBox>(&pane, "VirtualExplorerCombobox1")->maxVisibleItems(), 15);

  // Refused: relative, missing, a file; nothing changes.
  for (const QString& bad : {QStringLiteral("alpha"), root + "/missing", root + "/notes.txt", QString()})
    EXPECT_FALSE(pane.SetCurrentFolder(bad)) << bad.toStdString();
  EXPECT_EQ(pane.CurrentFolder(), root);

  // Path box: a typed path and Enter.
  QLineEdit* edit = Child<QComboBox>(&pane, "VirtualExplorerCombobox1")->lineEdit();
  edit->clear();
  QTest::keyClicks(edit, root + "/gamma");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(pane.CurrentFolder(), root + "/gamma");
  // A typed path that is no folder keeps the folder and shows it again.
  edit->clear();
  QTest::keyClicks(edit, root + "/nothing");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(pane.CurrentFolder(), root + "/gamma");
  EXPECT_EQ(Child<QComboBox>(&pane, "VirtualExplorerCombobox1")->currentText(), root + "/gamma");

  // Up, then double click into beta and inner.
  pane.GoUp();
  EXPECT_EQ(pane.CurrentFolder(), root);
  DoubleClick(QStringLiteral("beta"));
  EXPECT_EQ(pane.CurrentFolder(), root + "/beta");
  DoubleClick(QStringLiteral("inner"));
  EXPECT_EQ(pane.CurrentFolder(), root + "/beta/inner");
  // The folder tree follows.
  EXPECT_EQ(Child<QTreeView>(&pane, "VirtualExplorerTreeview1")->currentIndex().data().toString(),
            QStringLiteral("inner"));

  ASSERT_GE(changed.size(), 4);
  EXPECT_EQ(changed.last().at(0).toString(), root + "/beta/inner");

  // Return on a folder's row opens it, in the list of every view style (Enter of the keypad too).
  const struct {
    int style;
    Qt::Key key;
  } returns[] = {
      {TLocalPane::Detail, Qt::Key_Return}, {TLocalPane::Icons, Qt::Key_Return}, {TLocalPane::Detail, Qt::Key_Enter}};
  for (const auto& r : returns) {
    SCOPED_TRACE(r.style);
    ASSERT_TRUE(pane.SetCurrentFolder(root));
    pane.SetViewStyle(r.style);
    Select(QStringLiteral("alpha"));
    auto* view = Child<QStackedWidget>(&pane, "VirtualExplorerListviewEx1")->currentWidget();
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, r.key, r.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(pane.CurrentFolder(), root + "/alpha");
  }
  pane.SetViewStyle(TLocalPane::Detail);
}

TEST(NavigationHistoryTest, DepthAndDirections) {
  NavigationHistory history;
  for (int i = 0; i < 15; ++i) history.Add(QStringLiteral("/f%1").arg(i));
  ASSERT_EQ(history.Entries().size(), 11);  // depth 10: at most 11 entries
  EXPECT_EQ(history.Entries().first(), QStringLiteral("/f4"));
  EXPECT_EQ(history.Current(), QStringLiteral("/f14"));
  history.Add(QStringLiteral("/f14"));  // the current folder again adds nothing
  EXPECT_EQ(history.Entries().size(), 11);

  EXPECT_FALSE(history.Forward());
  EXPECT_TRUE(history.Back());
  EXPECT_TRUE(history.Back());
  EXPECT_EQ(history.Current(), QStringLiteral("/f12"));
  history.Add(QStringLiteral("/new"));  // drops the way forward
  EXPECT_EQ(history.Entries().last(), QStringLiteral("/new"));
  EXPECT_FALSE(history.CanGoForward());
  EXPECT_EQ(history.Entries().size(), 10);

  for (int i = 0; i < 20; ++i) history.Back();
  EXPECT_EQ(history.Index(), 0);
  EXPECT_FALSE(history.CanGoBack());
  history.Clear();
  EXPECT_EQ(history.Index(), -1);
  EXPECT_FALSE(history.Back());
}

TEST_F(LocalPaneTest, HistoryButtonsAndHints) {
  const QString root = Q(dir.path());
  pane.SetCurrentFolder(root + "/alpha");
  pane.ClearHistory();
  EXPECT_FALSE(Child<QToolButton>(&pane, "ToolButton6")->isEnabled());
  EXPECT_FALSE(Child<QToolButton>(&pane, "ToolButton8")->isEnabled());
  EXPECT_EQ(Child<QToolButton>(&pane, "ToolButton6")->toolTip(), QStringLiteral("Back"));
  EXPECT_EQ(Child<QToolButton>(&pane, "ToolButton8")->toolTip(), QStringLiteral("Forward"));

  pane.SetCurrentFolder(root + "/beta");
  pane.SetCurrentFolder(root + "/gamma");
  QTest::mouseClick(Child<QToolButton>(&pane, "ToolButton6"), Qt::LeftButton, {},
                    QPoint(4, Child<QToolButton>(&pane, "ToolButton6")->height() / 2));
  EXPECT_EQ(pane.CurrentFolder(), root + "/beta");
  EXPECT_EQ(Child<QToolButton>(&pane, "ToolButton6")->toolTip(), QStringLiteral("Back to alpha"));
  EXPECT_EQ(Child<QToolButton>(&pane, "ToolButton8")->toolTip(), QStringLiteral("Forward to gamma"));

  // The history menus: entries before (nearest first) and after the current one.
  emit Child<QMenu>(&pane, "PopupMenu6")->aboutToShow();
  ASSERT_EQ(Child<QMenu>(&pane, "PopupMenu6")->actions().size(), 1);
  emit Child<QMenu>(&pane, "PopupMenu7")->aboutToShow();
  ASSERT_EQ(Child<QMenu>(&pane, "PopupMenu7")->actions().size(), 1);
  Child<QMenu>(&pane, "PopupMenu7")->actions().first()->trigger();
  EXPECT_EQ(pane.CurrentFolder(), root + "/gamma");
  EXPECT_FALSE(Child<QToolButton>(&pane, "ToolButton8")->isEnabled());

  // Translated texts; at most 11 folders are kept.
  pane.SetHistoryTexts(
      {QStringLiteral("Zurück"), QStringLiteral("Zurück zu"), QStringLiteral("Vor"), QStringLiteral("Vor zu")});
  EXPECT_EQ(Child<QToolButton>(&pane, "ToolButton6")->toolTip(), QStringLiteral("Zurück zu beta"));
  EXPECT_EQ(Child<QToolButton>(&pane, "ToolButton8")->toolTip(), QStringLiteral("Vor"));
  for (int i = 0; i < 14; ++i) {
    fs::create_directories(dir / ("many" + std::to_string(i)));
    pane.SetCurrentFolder(root + QStringLiteral("/many%1").arg(i));
  }
  EXPECT_EQ(pane.History().Entries().size(), 11);
}

TEST_F(LocalPaneTest, ViewStylesAndThumbnails) {
  QImage picture(300, 150, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(Q(dir / "picture.png")));
  pane.SetCurrentFolder(Q(dir.path()));

  EXPECT_EQ(pane.ViewStyle(), TLocalPane::Detail);
  EXPECT_TRUE(Child<QAction>(&pane, "Report1")->isChecked());
  EXPECT_EQ(Child<QStackedWidget>(&pane, "VirtualExplorerListviewEx1")->currentWidget(),
            Child<QTreeView>(&pane, "DetailView"));

  struct Case {
    int style;
    QAction* entry;
    QListView::ViewMode mode;
  };
  const Case cases[] = {{1, Child<QAction>(&pane, "Icons1"), QListView::IconMode},
                        {2, Child<QAction>(&pane, "List1"), QListView::ListMode},
                        {3, Child<QAction>(&pane, "Thumbnails1"), QListView::IconMode},
                        {4, Child<QAction>(&pane, "SmallIcon1"), QListView::ListMode}};
  for (const Case& c : cases) {
    pane.SetViewStyle(c.style);
    EXPECT_EQ(pane.ViewStyle(), c.style);
    EXPECT_TRUE(c.entry->isChecked()) << c.style;
    EXPECT_EQ(Child<QStackedWidget>(&pane, "VirtualExplorerListviewEx1")->currentWidget(),
              Child<QListView>(&pane, "IconView"))
        << c.style;
    EXPECT_EQ(Child<QListView>(&pane, "IconView")->viewMode(), c.mode) << c.style;
  }
  // Out of range: ignored.
  for (int bad : {-1, 5, 99}) {
    pane.SetViewStyle(bad);
    EXPECT_EQ(pane.ViewStyle(), 4);
    EXPECT_TRUE(Child<QAction>(&pane, "SmallIcon1")->isChecked());
  }
  // The menu entry sets the view and checks itself alone.
  Child<QAction>(&pane, "Report1")->trigger();
  EXPECT_EQ(pane.ViewStyle(), 0);
  EXPECT_FALSE(Child<QAction>(&pane, "SmallIcon1")->isChecked());
  EXPECT_EQ(Child<QStackedWidget>(&pane, "VirtualExplorerListviewEx1")->currentWidget(),
            Child<QTreeView>(&pane, "DetailView"));

  // Thumbnails: the picture scaled into 96 by 96, only in that style.
  const QModelIndex row = Row(QStringLiteral("picture.png"));
  Child<QAction>(&pane, "Thumbnails1")->trigger();
  const QIcon thumbnail = row.data(Qt::DecorationRole).value<QIcon>();
  ASSERT_FALSE(thumbnail.isNull());
  EXPECT_EQ(thumbnail.availableSizes().value(0), QSize(96, 48));
  pane.SetViewStyle(TLocalPane::Detail);
  EXPECT_NE(row.data(Qt::DecorationRole).value<QIcon>().availableSizes().value(0), QSize(96, 48));
}

// A local name with a direction override shows it written out, as the remote list does, in the
// list, the folder tree, the path box and the rename box; the selection still names the file
// itself, the path box's text goes to the folder, and a rename keeps the characters left alone.
TEST_F(LocalPaneTest, NamesShowWhatReversesThem) {
  const std::string name = "rtl \xE2\x80\xAE txt.exe", folder = "ev\xE2\x80\xAEil";
  testsupport::WriteFile(dir / name, "program");
  fs::create_directories(dir / folder);
  const QString root = Q(dir.path()), shownFolder = root + "/ev\\u202Eil";

  pane.SetCurrentFolder(Q(dir / folder));
  EXPECT_EQ(Child<QTreeView>(&pane, "VirtualExplorerTreeview1")->currentIndex().data().toString(),
            QStringLiteral("ev\\u202Eil"));
  auto* pathBox = Child<QComboBox>(&pane, "VirtualExplorerCombobox1");
  EXPECT_EQ(pathBox->currentText(), shownFolder);
  // The path box completes the folder as shown, and the path as shown, typed in, goes to it.
  pane.SetCurrentFolder(root);
  QCompleter* completer = pathBox->completer();
  (void)QTest::qWaitFor([&] {
    completer->setCompletionPrefix(root + "/ev");
    return completer->completionCount() > 0;
  });
  EXPECT_EQ(completer->currentCompletion(), shownFolder);
  pathBox->lineEdit()->clear();
  QTest::keyClicks(pathBox->lineEdit(), shownFolder);
  QTest::keyClick(pathBox->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(pane.CurrentFolder(), Q(dir / folder));

  pane.SetCurrentFolder(root);
  ASSERT_TRUE(Row(QStringLiteral("rtl \\u202E txt.exe")).isValid());
  Select(QStringLiteral("rtl \\u202E txt.exe"));
  EXPECT_EQ(pane.SelectedPaths(), QStringList{Q(dir / name)});

  // Rename in place: the box shows the override written out; the end edited, the override stays.
  pane.RenameSelected();
  auto* editor = Child<QTreeView>(&pane, "DetailView")->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), QStringLiteral("rtl \\u202E txt.exe"));
  editor->end(false);
  for (int i = 0; i < 3; ++i) QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, QStringLiteral("bin"));
  QTest::keyClick(editor, Qt::Key_Return);
  const fs::path renamed = dir / "rtl \xE2\x80\xAE txt.bin";
  (void)QTest::qWaitFor([&] { return fs::exists(renamed); });
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_FALSE(fs::exists(dir / name));
}

TEST_F(LocalPaneTest, NewFolderRenameAndTrash) {
  const fs::path xdg = dir / "xdg";
  fs::create_directories(xdg);
  const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", xdg.string().c_str());
  pane.SetCurrentFolder(Q(dir.path()));
  Row(QStringLiteral("notes.txt"));

  // New folder: made at once and opened for renaming; a second one gets a number.
  const QString created = pane.NewFolder();
  EXPECT_EQ(created, Q(dir / "New folder"));
  EXPECT_TRUE(fs::is_directory(dir / "New folder"));
  auto* editor = Child<QTreeView>(&pane, "DetailView")->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("fresh"));
  QTest::keyClick(editor, Qt::Key_Return);
  (void)QTest::qWaitFor([&] { return fs::exists(dir / "fresh"); });  // the delegate commits queued
  EXPECT_TRUE(fs::is_directory(dir / "fresh"));
  EXPECT_FALSE(fs::exists(dir / "New folder"));
  EXPECT_EQ(pane.NewFolder(), Q(dir / "New folder"));
  QTest::keyClick(Child<QTreeView>(&pane, "DetailView")->viewport()->findChild<QLineEdit*>(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor goes

  // Rename in place.
  Select(QStringLiteral("notes.txt"));
  pane.RenameSelected();
  editor = Child<QTreeView>(&pane, "DetailView")->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("renamed.txt"));
  QTest::keyClick(editor, Qt::Key_Return);
  (void)QTest::qWaitFor([&] { return fs::exists(dir / "renamed.txt"); });
  EXPECT_TRUE(fs::exists(dir / "renamed.txt"));
  EXPECT_FALSE(fs::exists(dir / "notes.txt"));

  // Delete: to the trash, not gone for good.
  Select(QStringLiteral("renamed.txt"));
  EXPECT_EQ(pane.SelectedPaths(), QStringList{Q(dir / "renamed.txt")});
  EXPECT_TRUE(pane.DeleteSelected());
  EXPECT_FALSE(fs::exists(dir / "renamed.txt"));
  EXPECT_TRUE(fs::exists(xdg / "Trash" / "files" / "renamed.txt"));
  EXPECT_TRUE(dialogs.messages.isEmpty());

  if (oldXdg.isEmpty())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", oldXdg);
}

// A folder holding a name that is not UTF-8 (Latin-1), one with a direction override and plain
// ones shows every row, each name as the remote list shows it. Rename (the shown name edited),
// delete to the trash, a double click into such a folder and a new folder there act on the
// entries' own bytes; a rename never replaces another file, and such a file is not handed to the
// desktop but says why.
TEST_F(LocalPaneTest, NamesThatAreNotUtf8AreListedAndActedOnByTheirBytes) {
  const fs::path xdg = dir / "xdg";
  fs::create_directories(xdg);
  const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", xdg.string().c_str());
  const std::string latin = "lat\xE9.txt", renamed = "lat\xE9.bak", bidi = "b \xE2\x80\xAE txt.doc", folder = "d\xE9p";
  const std::string twin = "lat\xC3\xA9.txt";  // the same name in UTF-8
  testsupport::WriteFile(dir / latin, "latin");
  testsupport::WriteFile(dir / twin, "the UTF-8 twin");
  testsupport::WriteFile(dir / "plain.txt", "plain");
  testsupport::WriteFile(dir / bidi, "bidi");
  testsupport::WriteFile(dir / folder / "inner.txt", "inner");
  const auto shown = [](const std::string& bytes) { return ShownName(RemoteText(bytes)); };
  pane.SetCurrentFolder(Q(dir.path()));
  for (const std::string& name : {latin, twin, std::string("plain.txt"), bidi, folder, std::string("notes.txt")})
    EXPECT_TRUE(Row(shown(name)).isValid()) << name;
  EXPECT_EQ(Child<QTreeView>(&pane, "DetailView")->model()->rowCount(), 10);  // and alpha, beta, gamma, xdg
  // The Latin-1 name and its UTF-8 twin are told apart: the byte that is not UTF-8 is written out.
  EXPECT_EQ(shown(latin), QStringLiteral("lat\\xE9.txt"));
  EXPECT_EQ(shown(twin), QString::fromUtf8(twin));
  EXPECT_EQ(Row(shown(twin)).siblingAtColumn(1).data().toString(), QLocale().formattedDataSize(14));
  Select(shown(latin));
  EXPECT_EQ(RemoteBytes(pane.SelectedPaths().value(0)), (dir / latin).string());

  // Rename in place: the end edited; the Latin-1 byte left alone stays that byte.
  pane.RenameSelected();
  auto* editor = Child<QTreeView>(&pane, "DetailView")->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), shown(latin));
  editor->end(false);
  for (int i = 0; i < 3; ++i) QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, QStringLiteral("bak"));
  QTest::keyClick(editor, Qt::Key_Return);
  (void)QTest::qWaitFor([&] { return fs::exists(dir / renamed); });
  EXPECT_EQ(testsupport::ReadFile(dir / renamed), "latin");
  EXPECT_FALSE(fs::exists(dir / latin));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // A rename onto a name the folder holds: refused with a box, both files as they were.
  Select(shown(renamed));
  pane.RenameSelected();
  editor = Child<QTreeView>(&pane, "DetailView")->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("plain.txt"));
  QTest::keyClick(editor, Qt::Key_Return);
  (void)QTest::qWaitFor([&] { return !dialogs.messages.isEmpty(); });
  ASSERT_EQ(dialogs.messages.size(), 1);
  EXPECT_TRUE(dialogs.messages.first().text.contains(QStringLiteral("already")))
      << dialogs.messages.first().text.toStdString();
  EXPECT_EQ(testsupport::ReadFile(dir / "plain.txt"), "plain");
  EXPECT_EQ(testsupport::ReadFile(dir / renamed), "latin");
  dialogs.messages.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Delete: that file into the trash under its own bytes, its origin written down.
  Select(shown(renamed));
  EXPECT_EQ(RemoteBytes(pane.SelectedPaths().value(0)), (dir / renamed).string());
  EXPECT_TRUE(pane.DeleteSelected());
  EXPECT_FALSE(fs::exists(dir / renamed));
  EXPECT_EQ(testsupport::ReadFile(xdg / "Trash" / "files" / renamed), "latin");
  EXPECT_TRUE(testsupport::ReadFile(xdg / "Trash" / "info" / (renamed + ".trashinfo")).find("/lat%E9.bak\n") !=
              std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "plain.txt"));
  EXPECT_TRUE(dialogs.messages.isEmpty());

  // Opening such a file: not handed to the desktop, and a box says why.
  QList<QUrl> opened;
  const auto oldOpener = UrlOpener;
  UrlOpener = [&opened](const QUrl& url) {
    opened << url;
    return true;
  };
  testsupport::WriteFile(dir / latin, "latin");
  DoubleClick(shown(latin));
  UrlOpener = oldOpener;
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(dialogs.messages.size(), 1);

  // Into the Latin-1 folder by a double click: its rows, its path shown; a new folder made there.
  DoubleClick(shown(folder));
  EXPECT_EQ(RemoteBytes(pane.CurrentFolder()), (dir / folder).string());
  EXPECT_TRUE(Row(QStringLiteral("inner.txt")).isValid());
  EXPECT_EQ(Child<QComboBox>(&pane, "VirtualExplorerCombobox1")->currentText(), shown((dir / folder).string()));
  EXPECT_EQ(RemoteBytes(pane.NewFolder()), (dir / folder / "New folder").string());
  EXPECT_TRUE(fs::is_directory(dir / folder / "New folder"));
  QTest::keyClick(Child<QTreeView>(&pane, "DetailView")->viewport()->findChild<QLineEdit*>(), Qt::Key_Escape);
  pane.GoUp();
  EXPECT_EQ(pane.CurrentFolder(), Q(dir.path()));

  if (oldXdg.isEmpty())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", oldXdg);
}

// The folder tree lists a folder whose name is not UTF-8 (Latin-1), shown as the list shows it, in
// the list's order, and a click on it lists its files by the folder's own bytes. The tree reads
// off the window's thread: while every read of the tree is held, the window goes on (the folder is
// shown and listed, the tree expanded) and the rows come once the reads are let go.
TEST_F(LocalPaneTest, FolderTreeListsFoldersByTheirBytesAndNeverWaitsForItsReads) {
  const std::string latin = "lat\xE9";
  testsupport::WriteFile(dir / latin / "inside.txt", "inside");
  const QString shownLatin = ShownName(RemoteText(latin));

  // Every read the tree starts from here on waits until the gate opens.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Open() {
      {
        std::lock_guard lock(mutex);
        open = true;
      }
      opened.notify_all();
    }
  };
  struct HeldReads {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    decltype(FolderTreeRead) before = FolderTreeRead;
    HeldReads() {
      FolderTreeRead = [gate = gate](const std::string& folder, std::vector<LocalListEntry>& entries) {
        std::unique_lock lock(gate->mutex);
        gate->opened.wait(lock, [&] { return gate->open; });
        return ReadLocalFolder(folder, entries);
      };
    }
    ~HeldReads() {
      FolderTreeRead = before;
      gate->Open();
    }
  } held;

  auto* tree = Child<QTreeView>(&pane, "VirtualExplorerTreeview1");
  QAbstractItemModel* folders = tree->model();
  ASSERT_TRUE(pane.SetCurrentFolder(Q(dir.path())));
  const QModelIndex shown = tree->currentIndex();
  EXPECT_EQ(shown.data().toString(), Q(dir.path().filename()));
  tree->expand(shown);
  EXPECT_TRUE(Row(shownLatin).isValid());  // the list is read meanwhile
  EXPECT_EQ(folders->rowCount(shown), 0);

  held.gate->Open();
  const auto subfolders = [&] {
    QStringList names;
    for (int row = 0; row < folders->rowCount(shown); ++row) names << folders->index(row, 0, shown).data().toString();
    return names;
  };
  (void)QTest::qWaitFor([&] { return subfolders().size() == 4; }, 10000);
  ASSERT_EQ(subfolders(), (QStringList{"alpha", "beta", "gamma", shownLatin}));

  // A folder made or removed in the folder the list shows comes into the tree or leaves it by
  // itself, with no read of the tree's own.
  fs::create_directories(dir / "delta");
  fs::remove_all(dir / "beta");
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return subfolders() == QStringList{"alpha", "delta", "gamma", shownLatin};
  })) << subfolders().join(',').toStdString();
  // The path box offers the subfolders of a folder typed in that the tree has not read.
  fs::create_directories(dir / "gamma" / "deep");
  QCompleter* completer = Child<QComboBox>(&pane, "VirtualExplorerCombobox1")->completer();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    completer->setCompletionPrefix(Q(dir / "gamma") + "/d");
    return completer->completionCount() > 0;
  }));
  EXPECT_EQ(completer->currentCompletion(), Q(dir / "gamma" / "deep"));

  const QModelIndex node = folders->index(3, 0, shown);
  tree->scrollTo(node);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node).center());
  EXPECT_EQ(RemoteBytes(pane.CurrentFolder()), (dir / latin).string());
  EXPECT_TRUE(Row(QStringLiteral("inside.txt")).isValid());
  EXPECT_EQ(Child<QTreeView>(&pane, "DetailView")->model()->rowCount(), 1);
  EXPECT_EQ(tree->currentIndex(), node);
}

// The list's order (folders first, then by name; a click on a title sorts by it),
// typing a name's start goes to its row, and a file made in the folder comes into the list by
// itself while the selection stays on its row.
TEST_F(LocalPaneTest, SortsFindsTypedNamesAndFollowsTheFolder) {
  const fs::path folder = dir / "gamma";
  testsupport::WriteFile(folder / "b.txt", "1");
  testsupport::WriteFile(folder / "c.txt", "12345");
  testsupport::WriteFile(folder / "a.txt", "123");
  fs::create_directories(folder / "zeta");
  pane.SetCurrentFolder(Q(folder));
  auto* view = Child<QTreeView>(&pane, "DetailView");
  const auto names = [&] {
    QStringList shown;
    for (int row = 0; row < view->model()->rowCount(); ++row) shown << view->model()->index(row, 0).data().toString();
    return shown;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return names().size() == 4; }));
  EXPECT_EQ(names(), (QStringList{"zeta", "a.txt", "b.txt", "c.txt"}));
  QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                    QPoint(view->header()->sectionViewportPosition(1) + 5, view->header()->height() / 2));
  EXPECT_EQ(names(), (QStringList{"zeta", "b.txt", "a.txt", "c.txt"}));
  view->sortByColumn(0, Qt::AscendingOrder);

  view->setFocus();
  QTest::keyClicks(view, QStringLiteral("c"));
  EXPECT_EQ(view->currentIndex().data().toString(), QStringLiteral("c.txt"));
  Select(QStringLiteral("b.txt"));
  testsupport::WriteFile(folder / "a0.txt", "new");
  EXPECT_TRUE(Row(QStringLiteral("a0.txt")).isValid());
  EXPECT_EQ(pane.SelectedPaths(), QStringList{Q(folder / "b.txt")});
}

// At the width and the column widths the pane first has in the explorer's window, the list's
// columns all lie in sight (the name gives way to the others), with German titles and dates; a
// column the user widens takes its room from the name too.
TEST_F(LocalPaneTest, ColumnsFitThePanesFirstWidth) {
  pane.resize(561, 500);
  QCoreApplication::processEvents();
  // As the explorer's window applies them once shown, from the settings the program ships with.
  pane.SetListColumnWidths({160, 49, 53, 118, 60, 180, 120, 80, 150});
  pane.SetLocale(QLocale(QLocale::German, QLocale::Germany));
  pane.SetListTexts(
      {QStringLiteral("Name"), QStringLiteral("Größe"), QStringLiteral("Typ"), QStringLiteral("Geändert")},
      QStringLiteral("Ordner"));
  pane.SetCurrentFolder(Q(dir.path()));
  ASSERT_TRUE(Row(QStringLiteral("notes.txt")).isValid());
  auto* view = Child<QTreeView>(&pane, "DetailView");
  QHeaderView* header = view->header();
  const auto inSight = [&] {
    QCoreApplication::processEvents();
    const int right =
        header->sectionViewportPosition(TLocalListModel::kModified) + header->sectionSize(TLocalListModel::kModified);
    return right <= view->viewport()->width() && header->sectionSize(TLocalListModel::kName) >= 40;
  };
  EXPECT_TRUE(inSight()) << header->length() << " in " << view->viewport()->width();
  EXPECT_GE(header->sectionSize(TLocalListModel::kModified),
            static_cast<QAbstractItemView*>(view)->sizeHintForColumn(TLocalListModel::kModified));
  header->resizeSection(TLocalListModel::kSize, header->sectionSize(TLocalListModel::kSize) + 30);
  EXPECT_TRUE(inSight()) << header->length() << " in " << view->viewport()->width();
}

TEST_F(LocalPaneTest, DoubleClickOpensDocumentsButNeverProgramsOrScripts) {
  testsupport::WriteFile(dir / "run.sh", "echo hi\n");
  testsupport::WriteFile(dir / "script", "#!/bin/sh\necho hi\n");
  testsupport::WriteFile(dir / "tool", "plain bytes\n");
  fs::permissions(dir / "tool", fs::perms::owner_exec, fs::perm_options::add);
  testsupport::WriteFile(dir / "launcher.desktop", "[Desktop Entry]\nExec=sh\n");
  testsupport::WriteFile(dir / "Launcher.DESKTOP", "[Desktop Entry]\nExec=sh\n");
  testsupport::WriteFile(dir / "tool.py", "print(1)\n");

  const struct {
    const char* name;
    bool opens;
  } cases[] = {{"notes.txt", true},         {"run.sh", false},           {"script", false},  {"tool", false},
               {"launcher.desktop", false}, {"Launcher.DESKTOP", false}, {"tool.py", false}, {"beta", false}};
  for (const auto& c : cases) EXPECT_EQ(MayOpenWithDefaultApplication(QFileInfo(Q(dir / c.name))), c.opens) << c.name;

  QList<QUrl> opened;
  const auto oldOpener = UrlOpener;
  UrlOpener = [&opened](const QUrl& url) {
    opened << url;
    return true;
  };
  pane.SetCurrentFolder(Q(dir.path()));
  DoubleClick(QStringLiteral("tool"));
  DoubleClick(QStringLiteral("launcher.desktop"));
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(dialogs.messages.size(), 2);
  DoubleClick(QStringLiteral("notes.txt"));
  UrlOpener = oldOpener;
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(Q(dir / "notes.txt"))});
}

TEST_F(LocalPaneTest, PickerModeCollapsesThePane) {
  pane.SetPickerMode(true);
  EXPECT_FALSE(pane.isVisible());
  pane.SetPickerMode(false);
  EXPECT_TRUE(pane.isVisible());
}

}  // namespace
}  // namespace desktop::explorer
