// servers.xml changed by another writer (by hand, or by another member's desktop program on the
// service's shared file) after the task list read it: each command's save carries only its own
// change onto the file as it is, or refuses it and says so; the list then shows the file.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "desktop/shell/testing/ScriptedDialogs.h"
#include "desktop/tasks/TaskList.h"
#include "desktop/tasks/tests/FakeHost.h"
#include "tests/support/TempDir.h"

namespace tasks {
namespace {

using namespace tasks::testing;
using Commands3 = std::vector<std::tuple<int32_t, int32_t, int32_t>>;

// One desktop program's task list on the data folder, driven as its user drives it.
struct ListWindow {
  explicit ListWindow(const std::filesystem::path& data) : host(data) {
    view = new QTreeWidget(&window);
    window.resize(800, 400);
    view->resize(780, 380);
    tasks = std::make_unique<TaskList>(
        view, host, [this](QWidget*, CustomFtpServer& p, EditKind) { return editor && editor(p); }, &window);
    tasks->LoadServers();
    tasks->FinishStartUp();
    tasks->UpdateCommandState();
    window.show();
    Drain();
    host.sent.clear();
  }

  void Select(int row) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->topLevelItem(row)).center());
    Drain();
    host.sent.clear();
  }
  const TaskCommands& Do() const { return tasks->Commands(); }
  // The hosts of the rows shown, in order.
  std::vector<std::string> Shown() const {
    std::vector<std::string> hosts;
    for (int row = 0; row < tasks->RowCount(); ++row) {
      hosts.push_back(tasks->Profile(row).server_ip);
      EXPECT_TRUE(view->topLevelItem(row)->text(0).startsWith(QString::fromStdString(hosts.back())));
    }
    EXPECT_EQ(view->topLevelItemCount(), tasks->RowCount());
    return hosts;
  }
  Commands3 Commands() const {
    Commands3 out;
    for (const Sent& s : host.sent) out.emplace_back(s.command, s.first, s.second);
    return out;
  }

  FakeHost host;
  QWidget window;
  QTreeWidget* view;
  std::function<bool(CustomFtpServer&)> editor;
  std::unique_ptr<TaskList> tasks;
};

CustomFtpServer Theirs(const std::string& host) {
  CustomFtpServer p = MakeProfile(host);
  p.server_description = "theirs";
  return p;
}

const CustomFtpServer* Task(const std::vector<CustomFtpServer>& rows, const std::string& host) {
  for (const CustomFtpServer& p : rows)
    if (p.server_ip == host) return &p;
  return nullptr;
}

class OtherWriterTest : public ::testing::Test {
 protected:
  std::filesystem::path ServersPath() const { return dir / "servers.xml"; }
  std::string File() const { return testsupport::ReadFile(ServersPath()); }
  QList<desktop::MessageBoxRequest> Errors() const {
    QList<desktop::MessageBoxRequest> errors;
    for (const auto& m : dialogs.messages)
      if (m.detail == "Error!") errors << m;
    return errors;
  }

  testsupport::TempDir dir;
  desktop::testing::ScriptedDialogs dialogs;
};

// The other writer put a task in front and changed another task than the one the command is for:
// the file written keeps both changes, the list shows it, and the engine is told the file's rows.
TEST_F(OtherWriterTest, EachCommandCarriesItsChangeOntoTheFileAsItIsNow) {
  struct Case {
    const char* command;
    std::function<void(ListWindow&)> act;
    std::vector<std::string> rows;                                 // the file's rows afterwards
    Commands3 told;                                                // the engine's first commands
    std::function<bool(const CustomFtpServer& b)> ours = nullptr;  // this command's change of b
  };
  const std::vector<Case> cases = {
      {"new",
       [](ListWindow& w) {
         w.editor = [](CustomFtpServer& p) {
           p = MakeProfile("n");
           return true;
         };
         w.Do().newProfile->trigger();
       },
       {"x", "a", "b", "c", "n"},
       {{12, 4, 0}}},
      {"edit",
       [](ListWindow& w) {
         w.editor = [](CustomFtpServer& p) {
           p.server_description = "ours";
           return true;
         };
         w.Do().editProfile->trigger();
       },
       {"x", "a", "b", "c"},
       {{14, 2, 0}, {15, 2, 0}},
       [](const CustomFtpServer& b) { return b.server_description == "ours"; }},
      {"delete",
       [this](ListWindow& w) {
         dialogs.messageAnswers = {desktop::IDYES};
         w.Do().deleteProfile->trigger();
       },
       {"x", "a", "c"},
       {{14, 0, 0}}},
      {"move up", [](ListWindow& w) { w.Do().moveUp->trigger(); }, {"x", "b", "a", "c"}, {{19, 2, 1}}},
      {"move down", [](ListWindow& w) { w.Do().moveDown->trigger(); }, {"x", "a", "c", "b"}, {{19, 2, 3}}},
      {"suspend",
       [](ListWindow& w) { w.Do().pause->trigger(); },
       {"x", "a", "b", "c"},
       {{14, 2, 0}, {20, 2, profiles::tsPaused}},
       [](const CustomFtpServer& b) { return b.server_status == profiles::tsPaused; }},
      {"bookmark stored by the explorer",
       [](ListWindow& w) {
         EXPECT_TRUE(
             w.tasks->UpdateProfile(1, [](CustomFtpServer& b) { b.bookmarks = {profiles::MakeBookmark("/pub")}; }));
       },
       {"x", "a", "b", "c"},
       {{14, 2, 0}},
       [](const CustomFtpServer& b) { return b.bookmarks.size() == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    testsupport::WriteFile(ServersPath(), ServersText({MakeProfile("a"), MakeProfile("b"), MakeProfile("c")}));
    dialogs.messages.clear();
    ListWindow w(dir.path());
    w.Select(1);
    testsupport::WriteFile(ServersPath(),
                           ServersText({MakeProfile("x"), MakeProfile("a"), MakeProfile("b"), Theirs("c")}));
    c.act(w);
    Drain();

    const std::vector<CustomFtpServer> saved = ReadServers(File());
    EXPECT_EQ(Hosts(File()), c.rows);
    ASSERT_NE(Task(saved, "c"), nullptr);
    EXPECT_EQ(Task(saved, "c")->server_description, "theirs");
    if (c.ours) EXPECT_TRUE(c.ours(*Task(saved, "b")));
    EXPECT_EQ(w.Shown(), c.rows);
    EXPECT_TRUE(Errors().isEmpty());
    const Commands3 told = w.Commands();
    ASSERT_GE(told.size(), c.told.size());
    EXPECT_EQ(Commands3(told.begin(), told.begin() + c.told.size()), c.told);
  }
}

// The other writer changed or removed the very task the command is for, or left a file that cannot
// be read: the file stays as the other writer left it, the user is told that the change was not
// saved, and no engine command but the re-reading of the rows goes out.
TEST_F(OtherWriterTest, RefusesAChangeWhoseTaskTheOtherWriterChanged) {
  const std::string changedB = ServersText({MakeProfile("a"), Theirs("b"), MakeProfile("c")});
  const std::string removedB = ServersText({MakeProfile("a"), MakeProfile("c")});
  const auto edit = [](ListWindow& w) {
    w.editor = [](CustomFtpServer& p) {
      p.server_description = "ours";
      return true;
    };
    w.Do().editProfile->trigger();
  };
  struct Case {
    const char* what;
    std::string other;  // the file the other writer left
    std::function<void(ListWindow&)> act;
    std::vector<std::string> shown;  // the rows the list shows afterwards
    const char* says;
  };
  const char* kTaskChanged = "and the task this change is for was changed or removed there";
  const std::vector<Case> cases = {
      {"edit of a task changed there", changedB, edit, {"a", "b", "c"}, kTaskChanged},
      {"delete of a task changed there",
       changedB,
       [this](ListWindow& w) {
         dialogs.messageAnswers = {desktop::IDYES};
         w.Do().deleteProfile->trigger();
       },
       {"a", "b", "c"},
       kTaskChanged},
      {"suspend of a task changed there",
       changedB,
       [](ListWindow& w) { w.Do().pause->trigger(); },
       {"a", "b", "c"},
       kTaskChanged},
      {"edit of a task removed there", removedB, edit, {"a", "c"}, kTaskChanged},
      {"move of a task removed there",
       removedB,
       [](ListWindow& w) { w.Do().moveDown->trigger(); },
       {"a", "c"},
       kTaskChanged},
      {"edit onto a file that is no XML now", "profiles: none\n", edit, {"a", "b", "c"}, "and it cannot be read now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::WriteFile(ServersPath(), ServersText({MakeProfile("a"), MakeProfile("b"), MakeProfile("c")}));
    dialogs.messages.clear();
    ListWindow w(dir.path());
    w.Select(1);
    testsupport::WriteFile(ServersPath(), c.other);
    c.act(w);
    Drain();

    EXPECT_EQ(File(), c.other);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].text.contains(QString::fromStdString(ServersPath().string())))
        << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains(c.says)) << errors[0].text.toStdString();
    EXPECT_TRUE(errors[0].text.contains("Your change was not saved"));
    EXPECT_EQ(w.Shown(), c.shown);
    for (int row = 0; row < w.tasks->RowCount(); ++row) EXPECT_NE(w.tasks->Profile(row).server_description, "ours");
    for (const auto& [command, first, second] : w.Commands())
      EXPECT_TRUE(command == 15 || (command == 14 && first == 0)) << command << " " << first;
  }
}

// Two desktop programs on one file (two members on the service's data folder), each working from
// what it read: every change of each ends in the file, and each list shows the file after its save.
TEST_F(OtherWriterTest, TwoProgramsOnOneFileKeepEachOthersChanges) {
  testsupport::WriteFile(ServersPath(), ServersText({MakeProfile("a"), MakeProfile("b")}));
  ListWindow first(dir.path());
  ListWindow second(dir.path());

  first.editor = [](CustomFtpServer& p) {
    p = MakeProfile("n");
    return true;
  };
  first.Do().newProfile->trigger();
  Drain();
  EXPECT_EQ(Hosts(File()), (std::vector<std::string>{"a", "b", "n"}));

  second.Select(0);
  second.editor = [](CustomFtpServer& p) {
    p.server_description = "by the second";
    return true;
  };
  second.Do().editProfile->trigger();
  Drain();
  EXPECT_EQ(second.Shown(), (std::vector<std::string>{"a", "b", "n"}));

  first.Select(0);
  first.Do().moveDown->trigger();
  Drain();
  EXPECT_EQ(first.Shown(), (std::vector<std::string>{"b", "a", "n"}));

  second.Select(2);
  dialogs.messageAnswers = {desktop::IDYES};
  second.Do().deleteProfile->trigger();
  Drain();
  EXPECT_EQ(second.Shown(), (std::vector<std::string>{"b", "a"}));

  first.Select(1);
  first.editor = [](CustomFtpServer& p) {
    p.server_user_name = "by the first";
    return true;
  };
  first.Do().editProfile->trigger();
  Drain();

  const std::vector<CustomFtpServer> saved = ReadServers(File());
  EXPECT_EQ(Hosts(File()), (std::vector<std::string>{"b", "a"}));
  ASSERT_NE(Task(saved, "a"), nullptr);
  EXPECT_EQ(Task(saved, "a")->server_description, "by the second");
  EXPECT_EQ(Task(saved, "a")->server_user_name, "by the first");
  EXPECT_EQ(first.Shown(), (std::vector<std::string>{"b", "a"}));
  for (const auto& m : dialogs.messages) EXPECT_NE(m.detail, "Error!") << m.text.toStdString();
}

}  // namespace
}  // namespace tasks
