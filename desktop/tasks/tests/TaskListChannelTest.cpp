// The task list over the real channels: commands reach an engine-side listener of the command
// channel in order, each after the save it depends on; state and completion reports sent by the
// engine's notification writer from another thread reach the rows; and a profile made with New is
// loaded by the real engine library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QTest>
#include <QTreeWidget>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "desktop/shell/testing/ScriptedDialogs.h"
#include "desktop/tasks/TaskList.h"
#include "desktop/tasks/tests/FakeHost.h"
#include "engine/host/tests/HostTestSupport.h"
#include "engine/ipc/CommandChannel.h"
#include "engine/ipc/NotifyChannel.h"
#include "engine/runner/NotifyChannel.h"

namespace tasks {
namespace {

using namespace std::chrono_literals;
using profiles::CustomFtpServer;
using namespace tasks::testing;

// Sends every command over the command channel, as the main window's sender does (here on the
// calling thread: the engine side answers at once), and hands a refusal back to the list later.
class ChannelHost : public FakeHost {
 public:
  using FakeHost::FakeHost;
  void SendEngineCommand(int32_t command, int32_t first, int32_t second, int32_t taskTag = 0) override {
    int32_t answer = 0;
    if (sender.Send(command, first, second, 2s, 2s, &answer, taskTag) != ipc::SendResult::Answered)
      ++unanswered;
    else if (taskTag != ipc::kNoTaskTag && answer == ipc::kTaskNotAtRow && list)
      QMetaObject::invokeMethod(
          list, [list = list, first] { list->TaskCommandRefused(first); }, Qt::QueuedConnection);
  }
  ipc::CommandSender sender{false};
  int unanswered = 0;
  TaskList* list = nullptr;
};

// The engine's end of the command channel: records each command with the servers.xml it would read.
class CommandRecorder {
 public:
  explicit CommandRecorder(std::filesystem::path servers) : servers_(std::move(servers)) {
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const std::optional<ipc::Command> command = receiver_.Next(20ms);
        if (!command) continue;
        Sent s{command->code, command->first, command->second, testsupport::ReadFile(servers_)};
        {
          std::lock_guard lock(mutex_);
          received_.push_back(s);
        }
        receiver_.Answer(*command, command->second);
      }
    });
  }
  bool Ok() const { return receiver_.CanWait(); }
  std::vector<Sent> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(received_, {});
  }

 private:
  std::filesystem::path servers_;
  ipc::CommandReceiver receiver_{false};
  std::mutex mutex_;
  std::vector<Sent> received_;
  std::jthread thread_;
};

// The desktop program's notification listener: hands each record to the list on the main thread.
class NotifyHandOver {
 public:
  explicit NotifyHandOver(TaskList& list) {
    thread_ = std::jthread([this, &list](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const std::optional<ipc::Notification> record = listener_.Next(20ms);
        if (!record) continue;
        const int32_t kind = record->kind;
        const auto [v1, v2, v3, v4] = record->values;
        QMetaObject::invokeMethod(
            &list,
            [&list, kind, v1, v2, v3, v4] {
              if (kind == 0) list.ConnectionNotify(v1, v2);
              if (kind == 1) list.SoundNotify(v1, v2, v3, v4);
            },
            Qt::QueuedConnection);
        ++received;
      }
    });
  }
  std::atomic<int> received{0};

 private:
  ipc::NotifyListener listener_;
  std::jthread thread_;
};

class TaskListChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::create_directories(data());
    setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    setenv("QUILLBECK_DATA_DIR", data().c_str(), 1);
    host = std::make_unique<ChannelHost>(data());
    view = new QTreeWidget(&window);
  }
  void TearDown() override {
    tasks.reset();
    host.reset();
    unsetenv("QUILLBECK_RUNTIME_DIR");
    unsetenv("QUILLBECK_DATA_DIR");
  }
  std::filesystem::path data() const { return dir.path() / "data"; }

  void Start(const std::vector<CustomFtpServer>& profiles) {
    if (!profiles.empty()) testsupport::WriteFile(data() / "servers.xml", ServersText(profiles));
    tasks = std::make_unique<TaskList>(
        view, *host, [this](QWidget*, CustomFtpServer& p, EditKind) { return editor ? editor(p) : false; }, &window);
    host->list = tasks.get();
    tasks->LoadServers();
    tasks->FinishStartUp();
    window.show();
    Drain();
  }
  void Select(int row) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(view->topLevelItem(row)).center());
    Drain();
  }

  testsupport::TempDir dir;
  desktop::testing::ScriptedDialogs dialogs;
  std::unique_ptr<ChannelHost> host;
  QWidget window;
  QTreeWidget* view;
  std::function<bool(CustomFtpServer&)> editor;
  std::unique_ptr<TaskList> tasks;
};

using Records = std::vector<std::tuple<int32_t, int32_t, int32_t>>;
Records Of(const std::vector<Sent>& sent) {
  Records out;
  for (const Sent& s : sent) out.emplace_back(s.command, s.first, s.second);
  return out;
}

// New, Delete, Move, Run now and a refused save, as the engine's end of the channel sees them.
TEST_F(TaskListChannelTest, SequencesOverTheCommandChannel) {
  CommandRecorder engine(data() / "servers.xml");
  ASSERT_TRUE(engine.Ok());
  Start({MakeProfile("a", profiles::skRepetitive, profiles::tsPaused), MakeProfile("b"), MakeProfile("c")});
  engine.Take();

  editor = [](CustomFtpServer& p) {
    p.server_ip = "d";
    return true;
  };
  tasks->Commands().newProfile->trigger();
  Drain();
  std::vector<Sent> sent = engine.Take();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(Of(sent).front(), std::make_tuple(12, 3, 0));
  EXPECT_EQ(Hosts(sent.front().file), (std::vector<std::string>{"a", "b", "c", "d"}));

  Select(0);
  engine.Take();
  tasks->Commands().runStop->trigger();
  EXPECT_EQ(Of(engine.Take()), (Records{{14, 0, 0}, {18, 0, 0}, {20, 0, 7}}));

  Select(1);
  engine.Take();
  tasks->Commands().moveDown->trigger();
  Drain();
  sent = engine.Take();
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(Of(sent), (Records{{19, 1, 2}, {17, 0, 0}, {17, 1, 0}, {17, 2, 0}, {17, 3, 0}, {15, 2, 0}, {15, 2, 0}}));
  EXPECT_EQ(Hosts(sent.front().file), (std::vector<std::string>{"a", "c", "b", "d"}));

  Select(0);
  engine.Take();
  dialogs.messageAnswers = {desktop::IDYES};
  tasks->Commands().deleteProfile->trigger();
  Drain();
  sent = engine.Take();
  ASSERT_GE(sent.size(), 4u);
  const Records records = Of(sent);
  EXPECT_EQ(Records(records.begin(), records.begin() + 4), (Records{{16, 0, 0}, {17, 0, 0}, {17, 1, 0}, {17, 2, 0}}));
  EXPECT_EQ(Hosts(sent.front().file), (std::vector<std::string>{"c", "b", "d"}));

  // A save that cannot be written: nothing reaches the engine but selections.
  std::filesystem::rename(data() / "servers.xml", data() / "kept.xml");
  std::filesystem::create_directory(data() / "servers.xml");
  std::filesystem::create_directory(data() / "servers.xml" / "blocker");
  engine.Take();
  tasks->Commands().newProfile->trigger();
  Drain();
  for (const Sent& s : engine.Take()) EXPECT_EQ(s.command, 15);
  EXPECT_EQ(tasks->RowCount(), 3);
  EXPECT_EQ(host->unanswered, 0);
}

// Kinds 0 and 1 written by the engine's notification writer on another thread reach the rows and the tray.
TEST_F(TaskListChannelTest, NotificationsFromTheEngineWriter) {
  CustomFtpServer ftps = MakeProfile("ftp.example.org");
  ftps.protocol_type = profiles::ptFtpsImplicit;
  ftps.server_port = 990;
  Start({ftps, MakeProfile("b")});
  Select(0);
  NotifyHandOver listener(*tasks);
  NotifyChannel writer(false);
  writer.done_timeout = testsupport::kEventWait;  // the listener's thread may be slow to run
  writer.Open();
  writer.SetAttached(true);
  std::thread worker([&writer] {
    writer.Send(0, {0, profiles::tsUploading});
    writer.Send(0, {7, profiles::tsUploading});  // no such row
    writer.Send(0, {1, 42});                     // no such state
    writer.Send(1, {0, 3, 5, 5});
  });
  worker.join();
  testsupport::WaitUntil([&] { return listener.received >= 4; });
  Drain();
  writer.Close();
  EXPECT_EQ(listener.received, 4);
  EXPECT_EQ(view->topLevelItem(0)->text(2), "Upload");
  EXPECT_EQ(view->topLevelItem(1)->text(2), "Waiting");
  EXPECT_EQ(tasks->Commands().runStop->toolTip(), "Abort current transfer and empty queue (Ctrl+S)");
  ASSERT_EQ(host->balloons.size(), 1u);
  EXPECT_EQ(host->balloons[0].first, "ftps://ftp.example.org:990/ (ftp.example.org site)");
  EXPECT_EQ(host->balloons[0].second,
            " The Task #3 complete. Processed 5 file(s). Failed: 0 file(s), Success: 5 file(s).");
}

// A profile made with New is loaded by the real engine: it answers the new row's state, and the
// file holds exactly the row's profile.
TEST_F(TaskListChannelTest, EngineLoadsTheNewProfile) {
  hosttest::TestProcess engine({QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY},
                               (dir.path() / "host.err").string());
  ASSERT_EQ(engine.ReadLineStartingWith("ready"), "ready") << testsupport::ReadFile(dir.path() / "host.err");
  Start({});
  editor = [](CustomFtpServer& p) {
    p.server_ip = "127.0.0.1";
    p.server_port = 1;
    p.scheduler_type_new = profiles::skManual;
    p.server_log_file_name = "new.log";
    p.rules.resize(1);
    p.rules[0].rule_number = 1;
    p.rules[0].ftp_server_files = "/in/*.txt";
    p.rules[0].local_host_files = (std::filesystem::temp_directory_path() / "*").string();
    p.server_rule_cout = 1;
    return true;
  };
  tasks->Commands().newProfile->trigger();
  Drain();
  ASSERT_EQ(tasks->RowCount(), 1);
  EXPECT_EQ(host->unanswered, 0);

  hosttest::CommandSender sender;
  ASSERT_TRUE(sender.Ok());
  EXPECT_EQ(sender.QueryState(0), profiles::tsWaiting);
  EXPECT_EQ(sender.QueryState(1), -1);  // no such task: a value no task state has

  const std::vector<CustomFtpServer> saved = ReadServers(testsupport::ReadFile(data() / "servers.xml"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0] == tasks->Profile(0));
  engine.WriteLine("unload");
  EXPECT_TRUE(engine.ReadLineStartingWith("unloaded"));
}

// servers.xml edited by hand after the list read it (a task put in front), then a task deleted in
// the list: the file keeps the hand-made task, and the real engine's workers end as the file's rows
// (the deleted task's worker ends, no other).
TEST_F(TaskListChannelTest, EngineFollowsADeleteCarriedOntoAHandEditedFile) {
  const auto servers = data() / "servers.xml";
  testsupport::WriteFile(servers,
                         ServersText({MakeProfile("a", profiles::skManual), MakeProfile("b", profiles::skManual)}));
  hosttest::TestProcess engine({QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY},
                               (dir.path() / "host.err").string());
  ASSERT_EQ(engine.ReadLineStartingWith("ready"), "ready") << testsupport::ReadFile(dir.path() / "host.err");
  Start({});
  tasks->UpdateCommandState();  // the commands a list with rows has
  Drain();
  Select(1);
  testsupport::WriteFile(servers,
                         ServersText({MakeProfile("x", profiles::skManual), MakeProfile("a", profiles::skManual),
                                      MakeProfile("b", profiles::skManual)}));
  dialogs.messageAnswers = {desktop::IDYES};
  tasks->Commands().deleteProfile->trigger();
  Drain();
  EXPECT_EQ(Hosts(testsupport::ReadFile(servers)), (std::vector<std::string>{"x", "a"}));
  EXPECT_EQ(host->unanswered, 0);

  hosttest::CommandSender sender;
  ASSERT_TRUE(sender.Ok());
  EXPECT_EQ(sender.QueryState(0), profiles::tsWaiting);
  EXPECT_EQ(sender.QueryState(1), profiles::tsWaiting);
  EXPECT_EQ(sender.QueryState(2), -1);  // no worker beyond the file's rows
  engine.WriteLine("unload");
  EXPECT_TRUE(engine.ReadLineStartingWith("unloaded"));
}

// Another member's desktop program changes the tasks after this one listed a, b, c; here the user
// then runs or aborts "b" by its row. The real engine does nothing to the task now at that
// row, and this list shows the file as it is and says why, once.
TEST_F(TaskListChannelTest, CommandOnATaskAnotherDesktopMovedIsRefusedAndTold) {
  const CustomFtpServer a = MakeProfile("a", profiles::skManual), b = MakeProfile("b", profiles::skManual),
                        c = MakeProfile("c", profiles::skManual), d = MakeProfile("d", profiles::skManual);
  using Sends = std::vector<std::array<int32_t, 3>>;  // code, first, second
  const struct {
    const char* what;
    std::vector<CustomFtpServer> rows;  // servers.xml as the other desktop program saved it
    Sends other;                        // what it sent the engine
    QAction* TaskCommands::*command;    // what the user here does on b's row
    std::vector<std::string> shown;     // the rows this list shows afterwards
  } cases[] = {
      {"b deleted, run", {a, c}, {{ipc::ecDeleteTask, 1, 0}}, &TaskCommands::runStop, {"a", "c"}},
      {"b moved down, run", {a, c, b}, {{ipc::ecSwapTasks, 1, 2}}, &TaskCommands::runStop, {"a", "c", "b"}},
      {"b deleted, abort", {a, c}, {{ipc::ecDeleteTask, 1, 0}}, &TaskCommands::abort, {"a", "c"}},
      {"b and c deleted, d added, abort",
       {a, d},
       {{ipc::ecDeleteTask, 2, 0}, {ipc::ecDeleteTask, 1, 0}, {ipc::ecAddTask, 1, 0}},
       &TaskCommands::abort,
       {"a", "d"}},
  };
  const auto servers = data() / "servers.xml";
  for (const auto& world : cases) {
    SCOPED_TRACE(world.what);
    testsupport::WriteFile(servers, ServersText({a, b, c}));
    const auto errors = dir.path() / "host.err";
    hosttest::TestProcess engine({QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY}, errors.string());
    ASSERT_EQ(engine.ReadLineStartingWith("ready"), "ready") << testsupport::ReadFile(errors);
    dialogs.messages.clear();
    Start({});
    tasks->UpdateCommandState();
    Drain();
    Select(1);
    tasks->ProgressNotify(1, 40);  // as the engine reports b's transfer: Abort is offered

    testsupport::WriteFile(servers, ServersText(world.rows));
    ipc::CommandSender other(false);
    for (const auto& [code, first, second] : world.other)
      ASSERT_EQ(other.Send(code, first, second, 2s, 2s), ipc::SendResult::Answered);

    (tasks->Commands().*world.command)->trigger();
    Drain();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("row 2 holds another task now"))
        << dialogs.messages[0].text.toStdString();
    std::vector<std::string> shown;
    for (int row = 0; row < tasks->RowCount(); ++row) shown.push_back(tasks->Profile(row).server_ip);
    EXPECT_EQ(shown, world.shown);
    // The task now at b's old row was not touched: its worker waits, as on-demand tasks do.
    hosttest::CommandSender sender;
    ASSERT_TRUE(sender.Ok());
    EXPECT_EQ(sender.QueryState(1), profiles::tsWaiting);
    engine.WriteLine("unload");
    EXPECT_TRUE(engine.ReadLineStartingWith("unloaded"));
    EXPECT_NE(testsupport::ReadFile(errors).find("is for another task than row 1 holds now"), std::string::npos);
    EXPECT_EQ(host->unanswered, 0);
    tasks.reset();
  }
}

}  // namespace
}  // namespace tasks
