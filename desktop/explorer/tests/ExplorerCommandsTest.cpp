// The explorer window on the fake transport, for what real servers will not show on demand:
// hostile names reach the server exactly as listed, empty and unchanged names are not sent, the
// keys, and the folder picker's answer.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "desktop/explorer/Bookmarks.h"
#include "desktop/explorer/LocalPane.h"
#include "desktop/explorer/RemoteDialogs.h"
#include "desktop/explorer/tests/ExplorerTestSupport.h"
#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/TempDir.h"

using namespace desktop::explorer;
using namespace explorertest;
namespace fs = std::filesystem;

namespace {

class ExplorerCommandsTest : public ::testing::Test {
 protected:
  ExplorerCommandsTest() : remote_(std::make_shared<testsupport::FakeRemote>()) {}

  std::unique_ptr<TFTPExplorer> Open(bool picker = false, const QString& languageFile = {}) {
    ExplorerContext context;
    context.dataFolder = Q(data_.path().string()) + u'/';
    context.languageFile = languageFile;
    context.folderPicker = picker;
    context.fillProfile = [this](profiles::CustomFtpServer& profile) { profile = profile_; };
    context.transportFactory = [remote = remote_](int32_t) {
      return std::make_unique<testsupport::FakeTransport>(remote);
    };
    auto window = std::make_unique<TFTPExplorer>(context);
    window->show();
    return window;
  }

  bool Called(const std::string& call) const {
    const std::vector<std::string> calls = remote_->Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  std::shared_ptr<testsupport::FakeRemote> remote_;
  testsupport::TempDir data_{"quilexplorer"};
  profiles::CustomFtpServer profile_;
  desktop::testing::ScriptedDialogs dialogs_;
};

// Names with blanks, quotes and shell characters are shown and used exactly as the server listed
// them: a rename and a delete send them unchanged.
TEST_F(ExplorerCommandsTest, HostileNamesAreUsedExactly) {
  const std::vector<std::string> names = {" lead", "trail ", "x; touch y", "$(id)", "a\"b'c", "-rf", "semi;colon|pipe"};
  for (const std::string& name : names) remote_->AddFile("/" + name, "data");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/"));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(RowNames(*window).contains(Q(name)));
    ClickRow(*window, Q(name));
    AnswerNextDialog([](QDialog* dialog) {
      auto* form = qobject_cast<TRenameForm*>(dialog);
      Child<QLineEdit>(form, "Edit1")->setText(Child<QLineEdit>(form, "Edit1")->text() + "2");
      Child<QPushButton>(form, "Button1")->click();
    });
    QTest::keyClick(RemoteList(*window), Qt::Key_F2);
    ASSERT_TRUE(ShowsRow(*window, Q(name + "2")));
    EXPECT_TRUE(Called("Rename /" + name + " -> /" + name + "2"));
    ClickRow(*window, Q(name + "2"));
    dialogs_.messageAnswers = {desktop::IDYES};
    QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
    ASSERT_TRUE(ShowsRow(*window, Q(name + "2"), false));
    EXPECT_TRUE(Called("DeleteFile /" + name + "2"));
  }
  EXPECT_TRUE(dialogs_.messages.size() == static_cast<qsizetype>(names.size()));
}

// A name with a direction override (a program that would read as a text file) shows the override
// written out in the list, the path box and the Delete question; Delete still sends the name's own
// bytes. The session starts where the server put it at login, and the rows act there, not on the
// file of the same name at the top.
TEST_F(ExplorerCommandsTest, NamesShowWhatReversesThem) {
  const std::string folder = "/ev\xE2\x80\xAEil", name = "rtl \xE2\x80\xAE txt.exe";
  remote_->home = folder;
  remote_->AddFile(folder + "/" + name, "program");
  remote_->AddFile("/" + name, "decoy");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/ev\\u202Eil")) << RemotePathBox(*window)->currentText().toStdString();
  const QString shown = "rtl \\u202E txt.exe";
  ASSERT_TRUE(ShowsRow(*window, shown)) << RowNames(*window).join(", ").toStdString();
  ClickRow(*window, shown);
  dialogs_.messageAnswers = {desktop::IDYES};
  QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
  ASSERT_TRUE(ShowsRow(*window, shown, false));
  EXPECT_TRUE(dialogs_.messages.last().text.endsWith(" " + shown)) << dialogs_.messages.last().text.toStdString();
  EXPECT_TRUE(Called("DeleteFile " + folder + "/" + name));
  EXPECT_FALSE(remote_->Exists(folder + "/" + name));
  EXPECT_EQ(remote_->Content("/" + name), "decoy");
}

// Runs `whileAsked` while a message box is open, as the real box's event loop lets the window
// go on (a finished transfer lists the folder anew), then answers as the scripted dialogs do.
class BoxThatWaits final : public desktop::DialogResponder {
 public:
  BoxThatWaits(desktop::testing::ScriptedDialogs& answers, std::function<void()> whileAsked)
      : answers_(answers), whileAsked_(std::move(whileAsked)) {
    desktop::SetDialogResponder(this);
  }
  ~BoxThatWaits() override { desktop::SetDialogResponder(&answers_); }
  int MessageBox(QWidget* owner, const desktop::MessageBoxRequest& request) override {
    whileAsked_();
    return answers_.MessageBox(owner, request);
  }
  bool FileDialog(QWidget* owner, const desktop::FileDialogRequest& request, QStringList& chosen) override {
    return answers_.FileDialog(owner, request, chosen);
  }
  bool FolderDialog(QWidget* owner, const QString& title, QString& folder) override {
    return answers_.FolderDialog(owner, title, folder);
  }
  bool FontDialog(QWidget* owner, QFont& font) override { return answers_.FontDialog(owner, font); }
  bool ColorDialog(QWidget* owner, QColor& color) override { return answers_.ColorDialog(owner, color); }

 private:
  desktop::testing::ScriptedDialogs& answers_;
  std::function<void()> whileAsked_;
};

// Delete removes the rows that were selected when it asked, though the folder was listed anew
// while the question was open and a new name now stands on their rows.
TEST_F(ExplorerCommandsTest, DeleteRemovesTheRowsItAskedAbout) {
  remote_->AddFile("/b.txt", "b");
  remote_->AddFile("/c.txt", "c");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/"));
  ClickRow(*window, "b.txt");
  BoxThatWaits box(dialogs_, [&] {
    remote_->AddFile("/a.txt", "a");
    window->RefreshClick();
    EXPECT_TRUE(ShowsRow(*window, "a.txt"));
  });
  dialogs_.messageAnswers = {desktop::IDYES};
  QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
  ASSERT_TRUE(ShowsRow(*window, "b.txt", false));
  EXPECT_TRUE(Called("DeleteFile /b.txt"));
  EXPECT_FALSE(Called("DeleteFile /a.txt"));
  EXPECT_EQ(RowNames(*window), (QStringList{"..", "a.txt", "c.txt"}));
}

// Holds the worker in each listing until the test lets it go on, so that the window can be driven
// in the gap between a listing and its hand-over. Set on the remote before the window opens; it
// lets everything through until Hold.
class ListingGate {
 public:
  explicit ListingGate(testsupport::FakeRemote& remote) : state_(std::make_shared<State>()) {
    remote.on_operation = [state = state_](const std::string& op, const std::string&) {
      if (op != "ListDirectory") return;
      const int mine = ++state->arrived;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      while (state->admitted < mine && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
  }
  ~ListingGate() { Release(); }
  void Hold() {
    state_->arrived = 0;
    state_->admitted = 0;
  }
  int Arrived() const { return state_->arrived; }
  void Admit(int listings) { state_->admitted = listings; }
  void Release() { state_->admitted = std::numeric_limits<int>::max(); }

 private:
  struct State {
    std::atomic<int> arrived{0};
    std::atomic<int> admitted{std::numeric_limits<int>::max()};
  };
  std::shared_ptr<State> state_;
};

// A change of folder served between a listing and its hand-over leaves the rows of the folder
// listed on screen while the session is already in the other one: the list and the path box name
// the folder the rows came from, and a command on a row acts there, not on the same-named file in
// the folder the session moved to.
TEST_F(ExplorerCommandsTest, CommandsActInTheFolderShown) {
  struct Case {
    const char* what;
    std::function<void(TFTPExplorer&)> act;
    std::string call;  // the call the server must receive
  };
  const std::vector<Case> cases = {
      {"delete",
       [this](TFTPExplorer& window) {
         dialogs_.messageAnswers = {desktop::IDYES};
         QTest::keyClick(RemoteList(window), Qt::Key_Delete);
       },
       "DeleteFile /x.txt"},
      {"rename",
       [](TFTPExplorer& window) {
         AnswerNextDialog([](QDialog* dialog) {
           auto* form = qobject_cast<TRenameForm*>(dialog);
           Child<QLineEdit>(form, "Edit1")->setText("y.txt");
           Child<QPushButton>(form, "Button1")->click();
         });
         QTest::keyClick(RemoteList(window), Qt::Key_F2);
       },
       "Rename /x.txt -> /y.txt"},
      {"properties",
       [](TFTPExplorer& window) {
         AnswerNextDialog([](QDialog* dialog) {
           auto* form = qobject_cast<TPropForm*>(dialog);
           Child<QCheckBox>(form, "CheckBox2")->click();  // group write
           Child<QPushButton>(form, "Button1")->click();
         });
         Child<QAction>(&window, "Propertys1")->trigger();
       },
       "ChangeMode /x.txt 664"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remote_ = std::make_shared<testsupport::FakeRemote>();
    remote_->AddFile("/x.txt", "shown");
    remote_->AddFile("/sub/x.txt", "other");
    ListingGate gate(*remote_);
    auto window = Open();
    const auto letGoFirst = qScopeGuard([&] { gate.Release(); });  // the window's worker may be held
    ASSERT_TRUE(WaitForFolder(*window, "/"));

    gate.Hold();
    window->RefreshClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() == 1; }, kWaitMs));
    DoubleClickRow(*window, "sub");  // served before the listing of "/" is handed over
    gate.Admit(1);
    // The rows of "/" are shown; the listing of "/sub" is held back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived() == 2 && DownloadButton(*window)->isEnabled(); }, kWaitMs));
    ASSERT_EQ(RowNames(*window), (QStringList{"..", "sub", "x.txt"}));
    EXPECT_EQ(RemotePathBox(*window)->currentText().toStdString(), "/");

    ClickRow(*window, "x.txt");
    c.act(*window);
    gate.Release();
    const std::string op = c.call.substr(0, c.call.find(' '));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const std::vector<std::string> calls = remote_->Calls();
          return std::any_of(calls.begin(), calls.end(),
                             [&](const std::string& call) { return call.rfind(op, 0) == 0; });
        },
        kWaitMs));
    EXPECT_TRUE(Called(c.call));
    EXPECT_EQ(remote_->Content("/sub/x.txt"), "other");
  }
}

// An empty new-folder name and an empty or unchanged rename send nothing; ".." alone is never
// deleted and asks nothing.
TEST_F(ExplorerCommandsTest, EmptyAndUnchangedNamesAreNotSent) {
  remote_->AddFile("/keep.txt", "k");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/"));
  for (const char* typed : {"", "keep.txt"}) {
    ClickRow(*window, "keep.txt");
    AnswerNextDialog([typed](QDialog* dialog) {
      auto* form = qobject_cast<TRenameForm*>(dialog);
      Child<QLineEdit>(form, "Edit1")->setText(QString::fromLatin1(typed));
      Child<QPushButton>(form, "Button1")->click();
    });
    QTest::keyClick(RemoteList(*window), Qt::Key_F2);
  }
  AnswerNextDialog([](QDialog* dialog) { Child<QPushButton>(qobject_cast<TRenameForm*>(dialog), "Button1")->click(); });
  Child<QAction>(window.get(), "Folder2")->trigger();
  ClickRow(*window, "..");
  QTest::keyClick(RemoteList(*window), Qt::Key_Delete);
  window->RefreshClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return DownloadButton(*window)->isEnabled(); }, kWaitMs));
  for (const std::string& call : remote_->Calls()) {
    EXPECT_EQ(call.rfind("Rename", 0), std::string::npos) << call;
    EXPECT_EQ(call.rfind("MakeDir", 0), std::string::npos) << call;
    EXPECT_EQ(call.rfind("Delete", 0), std::string::npos) << call;
  }
  EXPECT_TRUE(dialogs_.messages.isEmpty());
}

// Closing the explorer while its rename dialog is open cancels the dialog first: nothing is sent.
TEST_F(ExplorerCommandsTest, ClosingCancelsAnOpenDialog) {
  remote_->AddFile("/keep.txt", "k");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/"));
  ClickRow(*window, "keep.txt");
  bool dialogOpen = false;
  AnswerNextDialog([&](QDialog* dialog) {
    Child<QLineEdit>(qobject_cast<TRenameForm*>(dialog), "Edit1")->setText("other.txt");
    dialogOpen = dialog->isVisible();
    window->reject();
  });
  QTest::keyClick(RemoteList(*window), Qt::Key_F2);
  EXPECT_TRUE(dialogOpen);
  EXPECT_FALSE(window->isVisible());
  for (const std::string& call : remote_->Calls()) EXPECT_EQ(call.rfind("Rename", 0), std::string::npos) << call;
}

// Ctrl+R runs the command line (NOOP when empty); Ctrl+A selects every row but ".."; a refused
// change of folder by double click adds nothing to the history.
TEST_F(ExplorerCommandsTest, KeysAndRefusedFolder) {
  remote_->AddFile("/a.txt", "a");
  remote_->AddFolder("/shut");
  remote_->refuse_folders.insert("/shut");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/"));
  Child<QLineEdit>(window.get(), "Edit1")->setText("SITE HELP");
  QTest::keyClick(RemoteList(*window), Qt::Key_R, Qt::ControlModifier);
  Child<QLineEdit>(window.get(), "Edit1")->clear();
  QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return remote_->Commands().size() == 2; }, kWaitMs));
  EXPECT_EQ(remote_->Commands(), (std::vector<std::string>{"SITE HELP", "NOOP"}));
  EXPECT_EQ(RemotePathBox(*window)->currentText(), "/");

  ASSERT_TRUE(QTest::qWaitFor([&] { return DownloadButton(*window)->isEnabled(); }, kWaitMs));
  RemoteList(*window)->setFocus();
  QTest::keyClick(RemoteList(*window), Qt::Key_A, Qt::ControlModifier);
  const QModelIndexList selected = RemoteList(*window)->selectionModel()->selectedRows();
  EXPECT_EQ(selected.size(), RemoteList(*window)->model()->rowCount() - 1);
  for (const QModelIndex& index : selected) EXPECT_NE(index.row(), 0);

  DoubleClickRow(*window, "shut");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Called("ChangeDirectory /shut"); }, kWaitMs));
  QTest::qWait(50);
  EXPECT_TRUE(Child<QMenu>(window.get(), "PopupMenu1")->actions().isEmpty());
  EXPECT_EQ(RemotePathBox(*window)->currentText(), "/");
}

// The remote list answers keys as a list does: Home and End go to the first and the last row
// (from any column), Left and Right leave the row as it is, Tab moves on to the next control.
TEST_F(ExplorerCommandsTest, ListKeys) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) remote_->AddFile(std::string("/") + name, "x");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/"));
  QTableView* list = RemoteList(*window);
  ClickRow(*window, "b.txt");
  list->setCurrentIndex(list->model()->index(2, 3));
  const auto currentName = [&] { return list->model()->index(list->currentIndex().row(), 0).data().toString(); };
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(currentName(), "c.txt");
  QTest::keyClick(list, Qt::Key_Left);
  QTest::keyClick(list, Qt::Key_Right);
  EXPECT_EQ(currentName(), "c.txt");
  QTest::keyClick(list, Qt::Key_Home);
  EXPECT_EQ(currentName(), "..");
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(currentName(), "a.txt");
  EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
  list->setFocus();
  ASSERT_EQ(window->focusWidget(), list);
  QTest::keyClick(list, Qt::Key_Tab);
  EXPECT_NE(window->focusWidget(), list);
  EXPECT_EQ(currentName(), "a.txt");
}

// The folder picker answers the current folder or the selected row's path; OK is disabled while
// ".." is selected.
TEST_F(ExplorerCommandsTest, FolderPickerAnswer) {
  remote_->AddFile("/pub/f.txt", "f");
  remote_->AddFolder("/pub/x");
  remote_->home = "/pub";
  struct Case {
    const char* row;
    const char* answer;
  };
  for (const Case c : {Case{"", "/pub/"}, Case{"x", "/pub/x/"}, Case{"f.txt", "/pub/f.txt"}}) {
    auto window = Open(true);
    ASSERT_TRUE(WaitForFolder(*window, "/pub"));
    EXPECT_TRUE(Child<QPushButton>(window.get(), "Button1")->isVisible());
    ClickRow(*window, "..");
    EXPECT_FALSE(Child<QPushButton>(window.get(), "Button1")->isEnabled());
    RemoteList(*window)->clearSelection();
    if (*c.row) ClickRow(*window, c.row);
    Child<QPushButton>(window.get(), "Button1")->setEnabled(true);
    QTest::mouseClick(Child<QPushButton>(window.get(), "Button1"), Qt::LeftButton);
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(window->SelectedPath(), QString::fromLatin1(c.answer));
  }
}

// Every key of the "ftpexplorer" table finds its widget, action or text slot; the built-in English
// file gives the designed texts, German replaces them.
TEST_F(ExplorerCommandsTest, TranslationTableFindsEveryWidget) {
  auto window = Open();
  for (const desktop::TranslationRow& row : ExplorerTranslationRows()) {
    if (row.target == desktop::TextTarget::Slot) continue;
    EXPECT_NE(window->findChild<QObject*>(QString::fromLatin1(row.object)), nullptr) << row.key << " " << row.object;
  }
  const QString resources = QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources/";
  desktop::TextSlots texts;
  ASSERT_TRUE(desktop::TranslateForm(window.get(), resources + "English.lng", "ftpexplorer", ExplorerTranslationRows(),
                                     &texts));
  for (const desktop::TranslationRow& row : ExplorerTranslationRows())
    if (row.target == desktop::TextTarget::Slot) EXPECT_TRUE(texts.contains(row.key)) << row.key;
  EXPECT_EQ(texts.value("S1478"), "Site Explorer");
  EXPECT_EQ(RemoteList(*window)->model()->headerData(0, Qt::Horizontal).toString(), "        Name");
  EXPECT_EQ(RemoteList(*window)->model()->headerData(4, Qt::Horizontal).toString(), "Attributes");
  EXPECT_EQ(Child<QToolButton>(window.get(), "ToolButton13")->toolTip(), "Run command (Ctrl+R)");
  EXPECT_EQ(Child<QAction>(window.get(), "Delete1")->text(), "Delete");
  EXPECT_EQ(Child<QLabel>(window.get(), "Label2")->text(), "Enter a command and press Run button:");

  ASSERT_TRUE(desktop::TranslateForm(window.get(), resources + "Deutsch.lng", "ftpexplorer", ExplorerTranslationRows(),
                                     &texts));
  EXPECT_NE(Child<QAction>(window.get(), "Delete1")->text(), "Delete");
  EXPECT_NE(texts.value("S1210"), "Are you sure you want delete");
  EXPECT_TRUE(RemoteList(*window)->model()->headerData(0, Qt::Horizontal).toString().startsWith("        "));
}

// In German: the remote list's sizes and times in the German locale, not the system's; the local
// toolbar and the text fields inside both path boxes carry their names from the language file.
TEST_F(ExplorerCommandsTest, GermanNumbersDatesAndNames) {
  remote_->AddFile("/big.bin", std::string(1234567, 'b'), platform::DateTime::Encode(2024, 3, 14, 9, 26));
  const QString resources = QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources/";
  auto window = Open(false, resources + "Deutsch.lng");
  ASSERT_TRUE(ShowsRow(*window, "big.bin"));
  const QModelIndex row = RowIndex(*window, "big.bin");
  EXPECT_EQ(row.siblingAtColumn(2).data().toString(), "1.234.567");
  EXPECT_EQ(row.siblingAtColumn(3).data().toString(),
            QLocale(QLocale::German).toString(QDateTime(QDate(2024, 3, 14), QTime(9, 26)), QLocale::ShortFormat));
  EXPECT_EQ(Child<QToolBar>(window.get(), "ToolBar3")->accessibleName(), "Lokal");
  for (const char* box : {"ComboBox2", "VirtualExplorerCombobox1"})
    EXPECT_EQ(Child<QComboBox>(window.get(), box)->lineEdit()->accessibleName(), "Pfad:") << box;
}

// Choosing a bookmark puts the folder left behind on the Back history; the Bookmarks button itself
// adds the current folder (its arrow opens the menu).
TEST_F(ExplorerCommandsTest, BookmarksButtonAndBackHistory) {
  remote_->AddFolder("/pub");
  remote_->AddFile("/pub/in.txt", "i");
  remote_->AddFile("/top.txt", "t");
  auto window = Open();
  ASSERT_TRUE(WaitForFolder(*window, "/"));
  EXPECT_EQ(Child<QToolButton>(window.get(), "ToolButton19")->popupMode(), QToolButton::MenuButtonPopup);
  AnswerNextDialog([](QDialog* dialog) { Child<QPushButton>(qobject_cast<TEditBook*>(dialog), "Button1")->click(); });
  Child<QToolButton>(window.get(), "ToolButton19")->click();
  EXPECT_EQ(Child<TBookmarkMenu>(window.get(), "Bookmarks")->Bookmarks(), QStringList{"/"});

  Child<TBookmarkMenu>(window.get(), "Bookmarks")->SetBookmarks({"/pub"});
  QAction* entry = Child<TBookmarkMenu>(window.get(), "Bookmarks")->Menu()->actions().last();
  ASSERT_EQ(entry->data().toString(), "/pub");
  entry->trigger();
  ASSERT_TRUE(WaitForFolder(*window, "/pub"));
  ASSERT_FALSE(Child<QMenu>(window.get(), "PopupMenu1")->actions().isEmpty());
  EXPECT_EQ(Child<QMenu>(window.get(), "PopupMenu1")->actions().first()->data().toString(), "/");
  EXPECT_TRUE(Child<QToolButton>(window.get(), "ToolButton1")->isEnabled());
  window->BackClick();
  EXPECT_TRUE(WaitForFolder(*window, "/"));
}

// The local list takes its column titles, the type of folders and its menu's texts from the
// explorer's language texts, and its Size and Type columns are wide enough for what they show; the folder tree closes
// with its own button and comes back with the toolbar's.
TEST_F(ExplorerCommandsTest, LocalListTextsAndFolderTree) {
  testsupport::TempDir local("quillocal");
  fs::create_directories(local.path() / "Unterordner");
  testsupport::WriteFile(local / "leer.txt", "");
  const QString resources = QString::fromLocal8Bit(qgetenv("QUIL_SOURCE_DIR")) + "/resources/";
  auto window = Open(false, resources + "Deutsch.lng");
  ASSERT_TRUE(LocalPaneOf(*window)->SetCurrentFolder(Q(local.path().string())));
  QTreeView* list = Child<QTreeView>(window.get(), "DetailView");
  QAbstractItemModel* model = list->model();
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Gr\xC3\xB6\xC3\x9F"
                                                                               "e"));
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Typ");
  EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QString::fromUtf8("Ge\xC3\xA4ndert"));
  QModelIndex folder, file;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
          const QModelIndex name = model->index(row, 0, root);
          if (name.data().toString() == "Unterordner") folder = name;
          if (name.data().toString() == "leer.txt") file = name;
        }
        return folder.isValid() && file.isValid();
      },
      kWaitMs));
  EXPECT_EQ(folder.siblingAtColumn(2).data().toString(), "Ordner");
  // Sizes and times in the interface language's locale, not the system's.
  const QLocale german(QLocale::German);
  EXPECT_EQ(file.siblingAtColumn(1).data().toString(), german.formattedDataSize(0));
  EXPECT_EQ(file.siblingAtColumn(3).data().toString(),
            german.toString(QFileInfo(Q((local / "leer.txt").string())).lastModified(), QLocale::ShortFormat));
  QTest::qWait(50);
  for (int column : {1, 2, 3}) {
    SCOPED_TRACE(column);
    const QFontMetrics metrics(list->font());
    const int needed = metrics.horizontalAdvance(file.siblingAtColumn(column).data().toString());
    EXPECT_GT(list->columnWidth(column), needed);
  }

  // The list's menu and the tree's close button take the texts the language file holds for them.
  EXPECT_EQ(Child<QAction>(window.get(), "LocalDelete1")->text(), QString::fromUtf8("L\xC3\xB6schen"));
  EXPECT_EQ(Child<QAction>(window.get(), "LocalRename1")->text(), "Umbenennen");
  EXPECT_EQ(Child<QToolButton>(window.get(), "SpeedButton3")->toolTip(), QString::fromUtf8("Schlie\xC3\x9F"
                                                                                           "en"));

  ASSERT_TRUE(Child<QWidget>(window.get(), "Panel4")->isVisible());
  QTest::mouseClick(Child<QToolButton>(window.get(), "SpeedButton3"), Qt::LeftButton);
  EXPECT_FALSE(Child<QWidget>(window.get(), "Panel4")->isVisible());
  EXPECT_FALSE(Child<QToolButton>(window.get(), "ToolButton11")->isChecked());
  QTest::mouseClick(Child<QToolButton>(window.get(), "ToolButton11"), Qt::LeftButton);
  EXPECT_TRUE(Child<QWidget>(window.get(), "Panel4")->isVisible());
}

}  // namespace
