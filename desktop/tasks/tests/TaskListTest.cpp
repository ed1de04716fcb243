// The task list driven through its actions, keys and notifications: what the engine is sent, and
// what servers.xml holds when each command goes out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <thread>

#include "desktop/shell/testing/Child.h"
#include "desktop/shell/testing/ScriptedDialogs.h"
#include "desktop/tasks/ExportImportForm.h"
#include "desktop/tasks/TaskList.h"
#include "desktop/tasks/tests/FakeHost.h"
#include "engine/profiles/ProfileReader.h"
#include "engine/profiles/ProfileWriter.h"
#include "engine/profiles/ServersFile.h"
#include "tests/support/TempDir.h"

namespace tasks {
namespace {

using profiles::CustomFtpServer;
using namespace tasks::testing;
using desktop::testing::Child;

// Answers the export/import dialog once it is shown: optionally unticks rows and the box, then OK or Cancel.
void AnswerForm(bool ok, std::function<void(TExportImportForm&)> adjust = nullptr) {
  QTimer::singleShot(0, qApp, [ok, adjust] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* form = qobject_cast<TExportImportForm*>(w);
      if (!form || !form->isVisible()) continue;
      if (adjust) adjust(*form);
      QTest::mouseClick(Child<QPushButton>(*form, ok ? "Button1" : "Button2"), Qt::LeftButton);
      return;
    }
    ADD_FAILURE() << "no export/import dialog shown";
  });
}

class TaskListTest : public ::testing::Test {
 protected:
  TaskListTest() : host(dir.path()) {
    list = new QTreeWidget(&window);
    list->setObjectName("ListView1");
    window.resize(800, 400);
    list->resize(780, 380);  // every row of a test in view, so a click lands where a user's would
  }

  // Writes the profiles as servers.xml (none: no file), starts the list and forgets what start-up sent.
  TaskList::LoadResult Start(const std::optional<std::vector<CustomFtpServer>>& profiles) {
    if (profiles) testsupport::WriteFile(ServersPath(), ServersText(*profiles));
    tasks = std::make_unique<TaskList>(
        list, host,
        [this](QWidget*, CustomFtpServer& p, EditKind kind) {
          kinds.push_back(kind);
          return editor ? editor(p) : false;
        },
        &window);
    const TaskList::LoadResult result = tasks->LoadServers();
    tasks->FinishStartUp();
    tasks->UpdateCommandState();
    window.show();
    Drain();
    host.sent.clear();
    host.logs.clear();
    return result;
  }

  std::filesystem::path ServersPath() const { return dir / "servers.xml"; }
  std::string File() const { return testsupport::ReadFile(ServersPath()); }
  const TaskCommands& Do() const { return tasks->Commands(); }

  void Select(int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
    Drain();
    host.sent.clear();
    host.logs.clear();
  }

  std::vector<std::tuple<int32_t, int32_t, int32_t>> Commands() const {
    std::vector<std::tuple<int32_t, int32_t, int32_t>> out;
    for (const Sent& s : host.sent) out.emplace_back(s.command, s.first, s.second);
    return out;
  }

  testsupport::TempDir dir;
  desktop::testing::ScriptedDialogs dialogs;
  FakeHost host;
  QWidget window;
  QTreeWidget* list;
  std::function<bool(CustomFtpServer&)> editor;
  std::vector<EditKind> kinds;
  std::unique_ptr<TaskList> tasks;
};

using Commands3 = std::vector<std::tuple<int32_t, int32_t, int32_t>>;

// New: saved before ecAddTask names the row; the new row is then selected. Cancel sends nothing.
TEST_F(TaskListTest, NewOkAndCancel) {
  Start(std::vector{MakeProfile("a")});
  editor = [](CustomFtpServer& p) {
    p.server_ip = "b";
    p.server_log_file_name = "a.log";  // taken by row 0
    return true;
  };
  Do().newProfile->trigger();
  Drain();
  ASSERT_GE(host.sent.size(), 2u);
  EXPECT_EQ(host.sent[0].command, 12);
  EXPECT_EQ(host.sent[0].first, 1);
  EXPECT_EQ(Hosts(host.sent[0].file), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ReadServers(host.sent[0].file)[1].server_log_file_name, "a_2.log");
  EXPECT_EQ(host.sent.back().command, 15);  // the new row is selected
  EXPECT_EQ(host.sent.back().first, 1);
  EXPECT_EQ(tasks->SelectedRow(), 1);
  EXPECT_TRUE(Do().editProfile->isEnabled() && Do().exportProfiles->isEnabled());

  host.sent.clear();
  const std::string before = File();
  editor = [](CustomFtpServer& p) {
    p.server_ip = "never";
    return false;
  };
  Do().newProfile->trigger();
  Drain();
  for (const Sent& s : host.sent) EXPECT_NE(s.command, 12);
  EXPECT_EQ(File(), before);
  EXPECT_EQ(tasks->RowCount(), 2);
}

// Edit into a manual schedule: saved, reloaded, selected, then the state the editor left (waiting).
TEST_F(TaskListTest, EditToManual) {
  Start(std::vector{MakeProfile("a"), MakeProfile("b")});
  Select(1);
  editor = [](CustomFtpServer& p) {
    p.scheduler_type_new = profiles::skManual;
    p.server_status = profiles::tsWaiting;
    return true;
  };
  tasks->ConnectionNotify(1, profiles::tsConnecting);  // the engine reports while the editor is open
  Do().editProfile->trigger();
  const Commands3 expected = {{14, 1, 0}, {15, 1, 0}, {20, 1, 11}};
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(ReadServers(host.sent[0].file)[1].scheduler_type_new, profiles::skManual);
  EXPECT_EQ(list->topLevelItem(1)->text(3), "Use Run button to execute profile tasks");
  Drain();
  EXPECT_FALSE(Do().pause->isEnabled());
  EXPECT_EQ(kinds, std::vector<EditKind>{EditKind::Edit});

  // An edit that keeps the schedule keeps the state the engine reported meanwhile.
  host.sent.clear();
  editor = [this](CustomFtpServer& p) {
    tasks->ConnectionNotify(0, profiles::tsDownloading);
    p.server_description = "renamed";
    p.scheduler_type_new = profiles::skCrontab;
    return true;
  };
  Select(0);
  Do().editProfile->trigger();
  EXPECT_EQ(Commands(), (Commands3{{14, 0, 0}, {15, 0, 0}}));
  EXPECT_EQ(list->topLevelItem(0)->text(2), "Download");
  EXPECT_EQ(ReadServers(File())[0].server_description, "renamed");
}

// An explorer opened from the editor stores a bookmark on the row; OK in the editor keeps it.
TEST_F(TaskListTest, EditKeepsBookmarksAnExplorerStored) {
  Start(std::vector{MakeProfile("a")});
  editor = [this](CustomFtpServer& p) {
    EXPECT_TRUE(
        tasks->UpdateProfile(0, [](CustomFtpServer& row) { row.bookmarks = {profiles::MakeBookmark("/pub")}; }));
    p.server_description = "edited";
    return true;
  };
  Do().editProfile->trigger();
  const CustomFtpServer saved = ReadServers(File())[0];
  EXPECT_EQ(saved.server_description, "edited");
  ASSERT_EQ(saved.bookmarks.size(), 1u);
  EXPECT_EQ(profiles::BookmarkText(saved.bookmarks[0]), "/pub");
  EXPECT_EQ(tasks->Profile(0).bookmarks.size(), 1u);
}

// Clone: a new last row with its own log name, without the source's bookmarks.
TEST_F(TaskListTest, Clone) {
  CustomFtpServer source = MakeProfile("a");
  source.bookmarks = {profiles::MakeBookmark("/pub")};
  Start(std::vector{source});
  editor = [](CustomFtpServer& p) {
    EXPECT_TRUE(p.bookmarks.empty());
    EXPECT_EQ(p.server_description, "Clone a site");
    return true;
  };
  Do().cloneProfile->trigger();
  ASSERT_FALSE(host.sent.empty());
  EXPECT_EQ(host.sent[0].command, 12);
  EXPECT_EQ(host.sent[0].first, 1);
  const auto saved = ReadServers(host.sent[0].file);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1].server_log_file_name, "a_2.log");
  EXPECT_EQ(saved[0].bookmarks.size(), 1u);
}

// Delete row 0 of 3 after Yes: the file already lacks it; the engine renumbers; row 0 is selected.
TEST_F(TaskListTest, DeleteFirstOfThree) {
  Start(std::vector{MakeProfile("a"), MakeProfile("b"), MakeProfile("c")});
  Select(0);
  dialogs.messageAnswers = {desktop::IDNO};
  Do().deleteProfile->trigger();
  EXPECT_TRUE(host.sent.empty());
  EXPECT_EQ(dialogs.messages.back().flags & desktop::MB_DEFBUTTON2, desktop::MB_DEFBUTTON2);

  dialogs.messageAnswers = {desktop::IDYES};
  Do().deleteProfile->trigger();
  Drain();
  ASSERT_GE(host.sent.size(), 3u);
  EXPECT_EQ(Commands(), (Commands3{{16, 0, 0}, {17, 0, 0}, {17, 1, 0}, {15, 0, 0}}));
  EXPECT_EQ(Hosts(host.sent[0].file), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(tasks->SelectedRow(), 0);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "b:21");
}

// Move down: saved swapped before the swap command; the moved row stays selected.
TEST_F(TaskListTest, MoveDown) {
  Start(std::vector{MakeProfile("a"), MakeProfile("b"), MakeProfile("c")});
  Select(1);
  tasks->ProgressNotify(1, 40);
  Do().moveDown->trigger();
  Drain();
  const Commands3 expected = {{19, 1, 2}, {17, 0, 0}, {17, 1, 0}, {17, 2, 0}, {15, 2, 0}, {15, 2, 0}};
  EXPECT_EQ(Commands(), expected);
  EXPECT_EQ(Hosts(host.sent[0].file), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(tasks->SelectedRow(), 2);
  EXPECT_FALSE(Do().moveDown->isEnabled());
  EXPECT_EQ(list->topLevelItem(2)->data(3, Qt::UserRole + 1).toInt(), -1);  // no bar until the next report
}

// Run now on a paused task, Stop on a connecting one, Resume by schedule kind, and the context
// menu's Resume on a task running while paused.
TEST_F(TaskListTest, RunStopPauseResume) {
  Start(std::vector{MakeProfile("a", profiles::skRepetitive, profiles::tsPaused),
                    MakeProfile("b", profiles::skWatchFolder, profiles::tsPaused)});
  Select(0);
  EXPECT_TRUE(Do().pause->isChecked());
  Do().runStop->trigger();
  EXPECT_EQ(Commands(), (Commands3{{14, 0, 0}, {18, 0, 0}, {20, 0, 7}}));
  EXPECT_EQ(list->topLevelItem(0)->text(2), "Paused");

  host.sent.clear();
  tasks->ConnectionNotify(0, profiles::tsConnecting);
  EXPECT_EQ(Do().runStop->toolTip(), "Abort current transfer and empty queue (Ctrl+S)");
  EXPECT_EQ(Do().runStop->iconText(), "Stop");  // the button's caption and its name for screen readers
  EXPECT_EQ(Do().runStop->text(), "Execute");   // the menu entry keeps its caption
  Do().runStop->trigger();
  EXPECT_EQ(Commands(), (Commands3{{20, 0, 9}}));

  // Resume of a repetitive task also runs it; of a watched folder it does not.
  host.sent.clear();
  tasks->ConnectionNotify(0, profiles::tsPaused);
  Select(0);
  EXPECT_EQ(Do().runStop->iconText(), "Execute");
  Do().pause->trigger();  // up: resume
  EXPECT_EQ(Commands(), (Commands3{{20, 0, 11}, {18, 0, 0}}));
  EXPECT_EQ(ReadServers(host.sent[0].file)[0].server_status, profiles::tsWaiting);
  Select(1);
  Do().pause->trigger();
  EXPECT_EQ(Commands(), (Commands3{{20, 1, 11}}));

  // State 7 counts as paused: the context menu says Resume and resumes.
  Select(0);
  tasks->ConnectionNotify(0, profiles::tsRunWhilePaused);
  emit Do().popupMenu->aboutToShow();
  EXPECT_EQ(Do().suspendResume->text(), "Resume");
  Do().suspendResume->trigger();
  EXPECT_EQ(Commands(), (Commands3{{20, 0, 11}, {18, 0, 0}}));
  emit Do().popupMenu->aboutToShow();
  EXPECT_EQ(Do().suspendResume->text(), "Suspend");
  host.sent.clear();
  Do().suspendResume->trigger();
  EXPECT_EQ(Commands(), (Commands3{{20, 0, 2}}));
  EXPECT_EQ(ReadServers(host.sent[0].file)[0].server_status, profiles::tsPaused);
  EXPECT_TRUE(Do().pause->isChecked());
}

// Holding Down over the rows selects no task until the key is released, then one.
TEST_F(TaskListTest, HeldArrowKeySelectsOnceOnRelease) {
  Start(std::vector{MakeProfile("a"), MakeProfile("b"), MakeProfile("c"), MakeProfile("d")});
  Select(0);
  list->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyPress(list, Qt::Key_Down);
  Drain();
  EXPECT_TRUE(host.sent.empty());
  QTest::keyRelease(list, Qt::Key_Down);
  EXPECT_EQ(Commands(), (Commands3{{15, 3, 0}}));
  EXPECT_EQ(host.logs, std::vector<int>{3});
}

// A save that fails is reported, undone, and sends nothing.
TEST_F(TaskListTest, FailedSaveSendsNothing) {
  Start(std::vector{MakeProfile("a"), MakeProfile("b")});
  Select(1);
  // The data folder becomes a file: no save can succeed, not even as root.
  const std::filesystem::path moved = dir.path().parent_path() / (dir.path().filename().string() + "-moved");
  std::filesystem::rename(dir.path(), moved);
  testsupport::WriteFile(dir.path(), "not a folder");
  const auto onlySelections = [this] {
    for (const Sent& s : host.sent) EXPECT_EQ(s.command, 15) << s.command;
  };

  dialogs.messageAnswers = {desktop::IDYES};
  Do().deleteProfile->trigger();
  Drain();
  onlySelections();
  Select(1);
  Do().moveUp->trigger();
  Drain();
  onlySelections();
  editor = [](CustomFtpServer&) { return true; };
  Do().newProfile->trigger();
  Drain();
  onlySelections();
  EXPECT_EQ(tasks->RowCount(), 2);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "a:21");
  int errors = 0;
  for (const auto& m : dialogs.messages) errors += m.detail == "Error!";
  EXPECT_EQ(errors, 3);

  EXPECT_FALSE(tasks->UpdateProfile(0, [](CustomFtpServer& p) { p.bookmarks = {profiles::MakeBookmark("/x")}; }));
  EXPECT_TRUE(tasks->Profile(0).bookmarks.empty());

  std::filesystem::remove(dir.path());
  std::filesystem::rename(moved, dir.path());
  EXPECT_TRUE(tasks->UpdateProfile(0, [](CustomFtpServer& p) { p.bookmarks = {profiles::MakeBookmark("/x")}; }));
  EXPECT_EQ(ReadServers(File())[0].bookmarks.size(), 1u);
}

// Start-up with a servers.xml that is missing, empty, no XML, another file or no file at all:
// only a missing one is written and gives the offer. One that was read but holds no profiles is kept
// under a name that says so, the list starts empty and New writes a new file; one that cannot be
// read stays as it is, also after New.
TEST(TaskListLoad, LoadSafety) {
  enum Kind { Missing, Empty, NotXml, OtherRoot, Folder, Unreadable };
  for (Kind kind : {Missing, Empty, NotXml, OtherRoot, Folder, Unreadable}) {
    SCOPED_TRACE(kind);
    if (kind == Unreadable && ::geteuid() == 0) continue;  // root reads mode-000 files
    testsupport::TempDir dir;
    const auto path = dir / "servers.xml";
    switch (kind) {
      case Missing: break;
      case Empty: testsupport::WriteFile(path, ""); break;
      case NotXml: testsupport::WriteFile(path, "profiles: none\n"); break;
      case OtherRoot: testsupport::WriteFile(path, "<?xml version=\"1.0\"?><settings><server/></settings>"); break;
      case Folder: std::filesystem::create_directory(path); break;
      case Unreadable:
        testsupport::WriteFile(path, "<servers/>");
        ::chmod(path.c_str(), 0);
        break;
    }
    const std::string before = testsupport::ReadFile(path);
    desktop::testing::ScriptedDialogs dialogs;
    dialogs.messageAnswers = {desktop::IDYES};  // the offer, when made
    FakeHost host(dir.path());
    QWidget window;
    auto* view = new QTreeWidget(&window);
    std::vector<EditKind> kinds;
    TaskList tasks(
        view, host,
        [&](QWidget*, CustomFtpServer& p, EditKind k) {
          kinds.push_back(k);
          p.server_ip = "demo";
          return true;
        },
        &window);
    const TaskList::LoadResult result = tasks.LoadServers();
    const bool setAside = kind == Empty || kind == NotXml || kind == OtherRoot;
    EXPECT_EQ(result, kind == Missing ? TaskList::LoadResult::Missing
                      : setAside      ? TaskList::LoadResult::SetAside
                                      : TaskList::LoadResult::Unreadable);
    if (kind != Missing) {
      EXPECT_FALSE(tasks.LoadError().isEmpty());
    }
    if (setAside) {
      std::vector<std::filesystem::path> kept;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("servers.unreadable-")) kept.push_back(entry.path());
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(testsupport::ReadFile(kept[0]), before);
      EXPECT_TRUE(tasks.LoadError().contains(QString::fromStdString(kept[0].string())));
      EXPECT_FALSE(std::filesystem::exists(path));
      tasks.FinishStartUp();
      Drain();
      EXPECT_TRUE(kinds.empty());  // no offer
      tasks.NewProfile();
      Drain();
      EXPECT_EQ(Hosts(testsupport::ReadFile(path)), std::vector<std::string>{"demo"});
      EXPECT_EQ(tasks.RowCount(), 1);
      continue;
    }
    tasks.FinishStartUp();
    Drain();
    if (kind == Missing) {
      ASSERT_FALSE(dialogs.messages.empty());
      EXPECT_EQ(dialogs.messages[0].text, "text 22 text 23 text 24 text 25");
      EXPECT_EQ(dialogs.messages[0].detail, "text 26");
      EXPECT_EQ(kinds, std::vector<EditKind>{EditKind::Demo});
      EXPECT_EQ(Hosts(testsupport::ReadFile(path)), std::vector<std::string>{"demo"});
      continue;
    }
    EXPECT_TRUE(kinds.empty());  // no offer
    tasks.NewProfile();
    Drain();
    EXPECT_EQ(testsupport::ReadFile(path), before);
    EXPECT_EQ(std::filesystem::is_directory(path), kind == Folder);
    EXPECT_TRUE(host.sent.empty() || host.sent.front().command != 12);
    EXPECT_EQ(tasks.RowCount(), 0);
    ::chmod(path.c_str(), 0600);
  }
}

// State notifications handed over from another thread: row texts, the Run/Stop face of the
// selected row only, and values that name no row or no state are ignored.
TEST_F(TaskListTest, ConnectionNotifications) {
  Start(std::vector{MakeProfile("a"), MakeProfile("b")});
  Select(0);
  std::thread engine([this] {
    for (auto [task, state] : {std::pair{0, 3}, {1, 12}, {5, 3}, {-1, 3}, {1, 9}, {1, 99}})
      QMetaObject::invokeMethod(
          tasks.get(), [this, task, state] { tasks->ConnectionNotify(task, state); }, Qt::QueuedConnection);
  });
  engine.join();
  Drain();
  EXPECT_EQ(list->topLevelItem(0)->text(2), "Download");
  EXPECT_EQ(list->topLevelItem(1)->text(2), "Success");
  EXPECT_EQ(Do().runStop->toolTip(), "Abort current transfer and empty queue (Ctrl+S)");
  EXPECT_EQ(tasks->Profile(1).server_status, profiles::tsSuccess);

  tasks->ConnectionNotify(1, profiles::tsConnecting);  // not the selected row: the face stays
  EXPECT_EQ(Do().runStop->toolTip(), "Abort current transfer and empty queue (Ctrl+S)");
  tasks->ConnectionNotify(0, profiles::tsFailed);
  EXPECT_EQ(Do().runStop->toolTip(), "Perform immediately. (Ctrl+R)");

  // Reports on the selected row keep Abort in step with its transfer.
  tasks->ProgressNotify(0, 37);
  tasks->ConnectionNotify(0, profiles::tsDownloading);
  EXPECT_TRUE(Do().abort->isEnabled());
  tasks->ProgressNotify(1, 50);  // another row: no change
  EXPECT_TRUE(Do().abort->isEnabled());
  Do().abort->trigger();
  EXPECT_EQ(Commands().back(), std::make_tuple(22, 0, 0));
}

// The drawn rows: odd rows light grey, the selected row in the highlight colour, and the bar of a
// transfer in place of the schedule text.
TEST_F(TaskListTest, DrawnRows) {
  Start(std::vector{MakeProfile("a"), MakeProfile("b"), MakeProfile("c")});
  Select(2);
  tasks->ProgressNotify(0, 100);
  const QImage image = list->viewport()->grab().toImage();
  const auto at = [&](int row, int column, int dx) {
    const QRect cell = list->visualRect(list->model()->index(row, column));
    return QColor(image.pixel(cell.right() - dx, cell.center().y()));
  };
  EXPECT_EQ(at(0, 1, 2), list->palette().color(QPalette::Base));
  EXPECT_EQ(at(1, 1, 2), QColor(245, 245, 245));
  const QColor selected = at(2, 1, 2);
  EXPECT_TRUE(selected == list->palette().color(QPalette::Highlight) || selected == QColor(128, 128, 128));
  EXPECT_EQ(at(0, 3, 1), QColor(128, 128, 128));  // the bar's frame
  EXPECT_EQ(at(0, 3, 6), QColor(50, 205, 50));    // its fill
}

// Service mode asks the engine for every task's state; -1 (a task the engine lacks) changes nothing.
TEST_F(TaskListTest, ServiceModeAsksForStates) {
  host.service = true;
  host.engineState = [](int index) { return index == 0 ? profiles::tsUploading : -1; };
  Start(std::vector{MakeProfile("a"), MakeProfile("b")});
  EXPECT_EQ(list->topLevelItem(0)->text(2), "Upload");
  EXPECT_EQ(list->topLevelItem(1)->text(2), "Waiting");
}

// Completion: balloon and sound by the options; a bad index does nothing.
TEST_F(TaskListTest, CompletionNotifications) {
  CustomFtpServer sftp = MakeProfile("sftp.example.org");
  sftp.protocol_type = profiles::ptSftp;
  sftp.server_port = 22;
  Start(std::vector{sftp});
  host.options = {true, false, "/sounds/done.wav"};
  tasks->SoundNotify(0, 2, 10, 7);
  ASSERT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.balloons[0].first, "sftp://sftp.example.org:22/ (sftp.example.org site)");
  EXPECT_EQ(host.balloons[0].second,
            " The Task #2 complete. Processed 10 file(s). Failed: 3 file(s), Success: 7 file(s).");
  EXPECT_EQ(host.sounds, QStringList{"/sounds/done.wav"});

  host.options = {false, true, "/sounds/done.wav"};
  tasks->SoundNotify(0, 1, 1, 1);
  EXPECT_EQ(host.melodies, 1);
  EXPECT_EQ(host.balloons.size(), 1u);

  host.options = {false, false, ""};
  tasks->SoundNotify(0, 1, 1, 1);
  tasks->SoundNotify(3, 1, 1, 1);
  EXPECT_EQ(host.balloons.size(), 1u);
  EXPECT_EQ(host.melodies, 1);
  EXPECT_EQ(host.sounds.size(), 1);
}

// Export keeps secrets out unless the box is unticked; the file is the owner's only. Importing it
// again adds paused rows with their own log names, one ecAddTask each.
TEST_F(TaskListTest, ExportAndImport) {
  CustomFtpServer a = MakeProfile("a");
  a.server_user_name = "alice";
  a.server_user_password = "secret";
  a.proxy_user_password = "proxy-secret";
  a.server_port = 2121;
  Start(std::vector{a, MakeProfile("b")});

  const auto exported = dir / "export.xml";
  dialogs.fileAnswers = {{QString::fromStdString(exported.string())}};
  AnswerForm(true);
  Do().exportProfiles->trigger();
  std::string text = testsupport::ReadFile(exported);
  auto read = ReadServers(text);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].server_user_name, "anonymous");
  EXPECT_EQ(read[0].server_user_password, profiles::kPlaceholderPassword);
  EXPECT_EQ(read[0].proxy_user_password, "");
  EXPECT_EQ(dialogs.fileDialogs.back().fileName, "quillbeck-export");
  EXPECT_EQ(host.sections, (QStringList{"read importexport", "write importexport"}));
  struct stat st {};
  ASSERT_EQ(::stat(exported.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  dialogs.fileAnswers = {{QString::fromStdString(exported.string())}};
  AnswerForm(true, [](TExportImportForm& form) {
    QTest::mouseClick(Child<QCheckBox>(form, "CheckBox1"), Qt::LeftButton);  // export the secrets too
    Child<QTreeWidget>(form, "ListView1")->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  });
  Do().exportProfiles->trigger();
  read = ReadServers(testsupport::ReadFile(exported));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].server_user_password, "secret");
  EXPECT_EQ(read[0].proxy_user_password, "proxy-secret");

  host.sent.clear();
  dialogs.fileAnswers = {{QString::fromStdString(exported.string())}};
  QStringList shown;
  AnswerForm(true, [&shown](TExportImportForm& form) {
    const QTreeWidget* list = Child<QTreeWidget>(form, "ListView1");
    for (int i = 0; i < list->topLevelItemCount(); ++i) shown << list->topLevelItem(i)->text(0);
  });
  Do().importProfiles->trigger();
  Drain();
  EXPECT_EQ(shown, QStringList{"a:2121"});
  ASSERT_EQ(tasks->RowCount(), 3);
  EXPECT_EQ(tasks->Profile(2).server_status, profiles::tsPaused);
  EXPECT_EQ(tasks->Profile(2).server_log_file_name, "a_2.log");
  EXPECT_EQ(host.sent.front().command, 12);
  EXPECT_EQ(host.sent.front().first, 2);
  EXPECT_EQ(Hosts(host.sent.front().file), (std::vector<std::string>{"a", "b", "a"}));
  int adds = 0;
  for (const Sent& s : host.sent) adds += s.command == 12;
  EXPECT_EQ(adds, 1);
}

// A file of another kind is refused with the message; a log name that points elsewhere, with
// clearing on, deletes nothing.
TEST_F(TaskListTest, ImportRefusesOtherFilesAndTouchesNoLog) {
  Start(std::vector<CustomFtpServer>{});
  const auto settings = dir / "settings.xml";
  testsupport::WriteFile(settings, "<?xml version=\"1.0\"?><settings><server/></settings>");
  dialogs.fileAnswers = {{QString::fromStdString(settings.string())}};
  Do().importProfiles->trigger();
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().text, "This file is not valid Quillbeck server profile file!");
  EXPECT_EQ(tasks->RowCount(), 0);
  EXPECT_TRUE(host.sections.isEmpty());  // the dialog was never shown

  testsupport::TempDir outside;
  const auto victim = outside / "victim";
  testsupport::WriteFile(victim, "keep");
  CustomFtpServer hostile = MakeProfile("h");
  hostile.server_log_file_name = "../../" + (outside.path().filename() / "victim").string();
  hostile.server_log_clear = true;
  testsupport::WriteFile(dir / "LOG" / "h.log", "keep");
  const auto file = dir / "hostile.xml";
  testsupport::WriteFile(file, ServersText({hostile}));
  dialogs.fileAnswers = {{QString::fromStdString(file.string())}};
  AnswerForm(true);
  Do().importProfiles->trigger();
  Drain();
  ASSERT_EQ(tasks->RowCount(), 1);
  EXPECT_EQ(tasks->Profile(0).server_log_file_name.find('/'), std::string::npos);
  EXPECT_EQ(testsupport::ReadFile(victim), "keep");
  EXPECT_EQ(testsupport::ReadFile(dir / "LOG" / "h.log"), "keep");
}

}  // namespace
}  // namespace tasks

using desktop::testing::Child;

// Every key of the "importexport" table reaches its widget, in both modes of the dialog.
TEST(ExportImportForm, LanguageFileTextsReachEveryWidget) {
  const QString source = qEnvironmentVariable("QUIL_SOURCE_DIR");
  ASSERT_FALSE(source.isEmpty());
  for (const auto mode : {tasks::TExportImportForm::Mode::Import, tasks::TExportImportForm::Mode::Export}) {
    tasks::TExportImportForm form(nullptr, mode);
    form.Translate(source + "/resources/Deutsch.lng");
    form.show();
    const bool import = mode == tasks::TExportImportForm::Mode::Import;
    EXPECT_EQ(form.windowTitle(), import ? "Serverprofile importieren" : "Serverprofile exportieren");
    EXPECT_EQ(Child<QLabel>(form, "Label1")->text(),
              import ? QString::fromUtf8("Wählen Sie die Profile, die Sie importieren möchten")
                     : QString::fromUtf8("Wählen Sie die Profile, die Sie exportieren möchten"));
    EXPECT_EQ(Child<QPushButton>(form, "Button1")->text(), import ? "Importieren" : "Exportieren...");
    EXPECT_EQ(Child<QPushButton>(form, "Button2")->text(), "Abbrechen");
    const QTreeWidgetItem* header = Child<QTreeWidget>(form, "ListView1")->headerItem();
    EXPECT_EQ(header->text(0), "Serveradresse");
    EXPECT_EQ(header->text(1), "Beschreibung");
    EXPECT_EQ(header->text(2), "Anzahl Aufgaben");
    EXPECT_EQ(Child<QCheckBox>(form, "CheckBox1")->text(),
              QString::fromUtf8("Benutzernamen und Kennwörter nicht exportieren"));
    form.close();
  }
}

// In German, long server addresses and the column titles are shown whole: the columns fit what
// they show and the window holds them side by side.
TEST(ExportImportForm, GermanColumnsShowTheirTextsWhole) {
  const QString source = qEnvironmentVariable("QUIL_SOURCE_DIR");
  ASSERT_FALSE(source.isEmpty());
  tasks::TExportImportForm form(nullptr, tasks::TExportImportForm::Mode::Import);
  form.Translate(source + "/resources/Deutsch.lng");
  form.AddRow("sftp.partner-exchange.example.com", "Partner", 2, 3);
  form.AddRow("ftp.example.com", "Nightly backup", 12, 0);
  form.show();
  QTreeWidget* list = Child<QTreeWidget>(form, "ListView1");
  const QFontMetrics metrics(list->font());
  EXPECT_GE(list->columnWidth(0), metrics.horizontalAdvance("sftp.partner-exchange.example.com"));
  EXPECT_GE(list->columnWidth(2), metrics.horizontalAdvance(QString::fromUtf8("Anzahl Aufgaben")));
  EXPECT_LE(list->columnWidth(0) + list->columnWidth(1) + list->columnWidth(2), list->viewport()->width());
  form.close();
}
