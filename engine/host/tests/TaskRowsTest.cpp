// servers.xml edited by hand while the engine runs: whatever its rows become, each row's task runs
// in one worker, and a run asked for by a row index that may now name another task is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/host/CoreManagerU.h"
#include "engine/ipc/Channels.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int32_t kPaused = 2, kWaiting = 11;

// An on-demand task told apart from the others by its log name and its state.
std::string Server(const std::string& log, int32_t state) {
  return "<server><server_ip>fake.example</server_ip><server_status>" + std::to_string(state) +
         "</server_status><scheduler_type_new>5</scheduler_type_new><relogin_count>0</relogin_count>"
         "<server_log_file_name>" +
         log + "</server_log_file_name><rules/></server>";
}

std::string Servers(const std::vector<std::string>& servers) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<servers>";
  for (const auto& s : servers) text += s;
  return text + "</servers>";
}

class TaskRows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(data_);
    std::filesystem::create_directories(dir_.path() / "run");
    setenv("QUILLBECK_DATA_DIR", data_.c_str(), 1);
    setenv("QUILLBECK_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLBECK_DATA_DIR");
    unsetenv("QUILLBECK_RUNTIME_DIR");
  }
  void WriteServers(const std::vector<std::string>& servers) {
    testsupport::WriteFile(data_ + "servers.xml", Servers(servers));
  }
  static int32_t Command(TCoreManager& manager, int32_t code, int32_t first, int32_t second = 0,
                         int32_t taskTag = ipc::kNoTaskTag) {
    manager.HandleCommand(code, first, second, taskTag);
    return second;
  }
  // Each worker's state, in order.
  static std::vector<int32_t> States(TCoreManager& manager) {
    std::vector<int32_t> states;
    for (size_t row = 0; row < manager.TaskCount(); ++row)
      states.push_back(Command(manager, ipc::ecQueryTaskState, static_cast<int32_t>(row)));
    return states;
  }

  testsupport::TempDir dir_;
  std::string data_ = (dir_.path() / "data").string() + "/";
  std::shared_ptr<testsupport::FakeRemote> remote_ = std::make_shared<testsupport::FakeRemote>();
};

}  // namespace

// Tasks a, b, c (told apart by their states where it matters); the rows change by hand, then the
// desktop program re-reads row 0 and runs it, as its Run button does. The workers follow the file,
// one per row, and the run, whose row may now be another task, is refused.
TEST_F(TaskRows, HandEditedRowsBringEveryWorkerIntoLine) {
  const std::string a = Server("a.log", kWaiting), b = Server("b.log", kPaused), c = Server("c.log", kWaiting),
                    d = Server("d.log", kPaused);
  const struct {
    const char* what;
    std::vector<std::string> rows;
    std::vector<int32_t> states;
  } cases[] = {
      {"first row removed", {b, c}, {kPaused, kWaiting}},
      {"rows moved", {b, a, c}, {kPaused, kWaiting, kWaiting}},
      {"row added at the end", {a, b, c, d}, {kWaiting, kPaused, kWaiting, kPaused}},
      {"row added in the middle", {a, d, b, c}, {kWaiting, kPaused, kPaused, kWaiting}},
      {"all rows removed", {}, {}},
  };
  for (const auto& edit : cases) {
    SCOPED_TRACE(edit.what);
    WriteServers({a, b, c});
    TCoreManager manager(false, testsupport::FakeTransportFactory(remote_));
    ASSERT_EQ(States(manager), (std::vector<int32_t>{kWaiting, kPaused, kWaiting}));
    WriteServers(edit.rows);
    ::testing::internal::CaptureStderr();
    Command(manager, ipc::ecReloadTask, 0);
    EXPECT_EQ(Command(manager, ipc::ecRunTaskNow, 0), ipc::kTaskNotAtRow);
    const std::string journal = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(States(manager), edit.states);
    EXPECT_NE(journal.find("servers.xml was changed outside the program (engine command 14"), std::string::npos)
        << journal;
    EXPECT_NE(journal.find("Engine command 18 runs task 0, but servers.xml was changed outside the program"),
              std::string::npos)
        << journal;
    // In line now: the next commands by row act on the file's rows, with nothing more to say.
    ::testing::internal::CaptureStderr();
    if (!edit.rows.empty()) Command(manager, ipc::ecReloadTask, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// Another desktop program adds, deletes or moves tasks after this one listed a, b, c; this one then
// resumes, stops, aborts or runs "b" by the row it saw, naming b: the engine acts only where the
// row still holds b, and refuses (answer and journal) where it holds another task or none.
TEST_F(TaskRows, CommandNamingATaskActsOnlyWhereItsRowHoldsIt) {
  const std::string a = Server("a.log", kWaiting), b = Server("b.log", kPaused), c = Server("c.log", kPaused),
                    d = Server("d.log", kPaused);
  using Sends = std::vector<std::array<int32_t, 3>>;  // code, first, second
  const struct {
    const char* what;
    std::vector<std::string> rows;  // servers.xml as the other desktop program saved it
    Sends other;                    // what it sent the engine
    std::array<int32_t, 3> mine;    // this desktop program's command on b's old row
    bool refused;
    std::vector<int32_t> states;
  } cases[] = {
      {"b deleted, resume b",
       {a, c},
       {{ipc::ecDeleteTask, 1, 0}},
       {ipc::ecSetTaskState, 1, kWaiting},
       true,
       {kWaiting, kPaused}},
      {"b deleted, run b", {a, c}, {{ipc::ecDeleteTask, 1, 0}}, {ipc::ecRunTaskNow, 1, 0}, true, {kWaiting, kPaused}},
      {"b moved down, resume b at its old row",
       {a, c, b},
       {{ipc::ecSwapTasks, 1, 2}},
       {ipc::ecSetTaskState, 1, kWaiting},
       true,
       {kWaiting, kPaused, kPaused}},
      {"b and c deleted, abort b",
       {a},
       {{ipc::ecDeleteTask, 2, 0}, {ipc::ecDeleteTask, 1, 0}},
       {ipc::ecAbortTask, 1, 0},
       true,
       {kWaiting}},
      {"b moved down, resume b at its new row",
       {a, c, b},
       {{ipc::ecSwapTasks, 1, 2}},
       {ipc::ecSetTaskState, 2, kWaiting},
       false,
       {kWaiting, kPaused, kWaiting}},
      {"d added at the end, resume b",
       {a, b, c, d},
       {{ipc::ecAddTask, 3, 0}},
       {ipc::ecSetTaskState, 1, kWaiting},
       false,
       {kWaiting, kWaiting, kPaused, kPaused}},
  };
  for (const auto& world : cases) {
    SCOPED_TRACE(world.what);
    WriteServers({a, b, c});
    TCoreManager manager(false, testsupport::FakeTransportFactory(remote_));
    WriteServers(world.rows);
    for (const auto& [code, first, second] : world.other) Command(manager, code, first, second);
    const auto [code, row, second] = world.mine;
    ::testing::internal::CaptureStderr();
    const int32_t answer = Command(manager, code, row, second, ipc::TaskTag("b.log"));
    const std::string journal = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer == ipc::kTaskNotAtRow, world.refused) << answer;
    EXPECT_EQ(journal.find("is for another task than row " + std::to_string(row)) != std::string::npos, world.refused)
        << journal;
    EXPECT_EQ(States(manager), world.states);
  }
}

// The desktop program saves its rows before it deletes or swaps one: a delete or swap that leaves
// the workers unlike the file (its view was older than a hand edit) ends with the workers as the
// file has them, so that a task deleted from the file runs no more.
TEST_F(TaskRows, DeleteOrSwapEndsWithTheFilesRows) {
  const std::string a = Server("a.log", kWaiting), b = Server("b.log", kPaused), c = Server("c.log", kWaiting);
  {
    WriteServers({a, b, c});
    TCoreManager manager(false, testsupport::FakeTransportFactory(remote_));
    // By hand: a removed. The desktop program, started since, shows b, c and deletes its row 0 (b).
    WriteServers({c});
    ::testing::internal::CaptureStderr();
    Command(manager, ipc::ecDeleteTask, 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("servers.xml was changed outside the program"),
              std::string::npos);
    EXPECT_EQ(States(manager), (std::vector<int32_t>{kWaiting}));
  }
  {
    WriteServers({a, b, c});
    TCoreManager manager(false, testsupport::FakeTransportFactory(remote_));
    WriteServers({b, a, c});  // as the desktop program saves a swap of rows 0 and 1
    ::testing::internal::CaptureStderr();
    Command(manager, ipc::ecSwapTasks, 0, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(States(manager), (std::vector<int32_t>{kPaused, kWaiting, kWaiting}));
    WriteServers({c, a, b});  // by hand; then a desktop program with an older view swaps rows 1 and 2
    Command(manager, ipc::ecSwapTasks, 1, 2);
    // The workers were b, a, c; swapped they are b, c, a: unlike the file, so they follow it.
    EXPECT_EQ(States(manager), (std::vector<int32_t>{kWaiting, kWaiting, kPaused}));
  }
}

namespace {

// Waits (bounded) until the file holds `text`.
bool WaitForText(const std::string& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testsupport::ReadFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

// A task pasted twice (two rows with one log), in the file when the engine starts or pasted by hand
// while it runs: the later row's task is refused with a line naming both rows, and runs only once
// an edit gives it a log of its own.
TEST_F(TaskRows, TheLaterOfTwoRowsWithOneLogDoesNotRun) {
  const std::string a = Server("a.log", kWaiting), b = Server("b.log", kWaiting), c = Server("c.log", kWaiting);
  const struct {
    const char* what;
    std::vector<std::string> start;
  } cases[] = {
      {"pasted before the engine started", {a, a, b}},
      {"pasted while the engine runs", {a, b}},
  };
  for (const auto& world : cases) {
    SCOPED_TRACE(world.what);
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    WriteServers(world.start);
    ::testing::internal::CaptureStderr();
    TCoreManager manager(false, testsupport::FakeTransportFactory(remote_));
    WriteServers({a, a, b});
    Command(manager, ipc::ecReloadTask, 1);  // brings the workers into line where rows were added by hand
    Command(manager, ipc::ecReloadTask, 1);
    Command(manager, ipc::ecRunTaskNow, 1);
    const std::string refusal = "Task 2 is not run: task 1 has the same log file a.log";
    EXPECT_TRUE(WaitForText(data_ + "LOG/a.log", refusal)) << testsupport::ReadFile(data_ + "LOG/a.log");
    const std::string journal = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(journal.find("servers.xml has the log file a.log in the tasks of rows 1 and 2"), std::string::npos)
        << journal;
    EXPECT_NE(journal.find(refusal), std::string::npos) << journal;
    // An edit gives the second row a log of its own: its task runs.
    WriteServers({a, c, b});
    Command(manager, ipc::ecReloadTask, 1);
    Command(manager, ipc::ecRunTaskNow, 1);
    EXPECT_TRUE(WaitForText(data_ + "LOG/c.log", "Beginning task(s) execution"))
        << testsupport::ReadFile(data_ + "LOG/c.log");
  }
}
