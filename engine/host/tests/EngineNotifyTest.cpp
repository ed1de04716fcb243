// Notifications of a real run (a download from vsftpd) reach the desktop program's listener while
// it is attached, all four task kinds of them, and none while it is detached.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/host/tests/HostTestSupport.h"
#include "tests/support/FtpServers.h"
#include "tests/support/TempDir.h"

using namespace hosttest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Waits (bounded) until the task log holds the summary block of `runs` runs: every record of a
// run is sent before its summary block is written.
bool WaitForRunsLogged(const std::string& log, int runs) {
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventWait;
  for (;;) {
    const std::string text = ReadFile(log);
    int found = 0;
    for (size_t at = text.find(" The Task #1 is done."); at != std::string::npos;
         at = text.find(" The Task #1 is done.", at + 1))
      ++found;
    if (found >= 2 * runs) return true;  // the rule's line and its copy in the run's summary block
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

TEST(EngineNotify, RunNotificationsOnlyWhileAttached) {
  auto ftp = testsupport::VsftpdServer::Start(testsupport::FtpTls::None);
  ftp->PutFile("in/a.txt", std::string(200000, 'a'));
  TempDir dir;
  const std::string data = (dir.path() / "data").string() + "/";
  const std::string local = (dir.path() / "local").string() + "/";
  std::filesystem::create_directories(dir.path() / "run");
  std::filesystem::create_directories(data);
  setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  WriteFile(data + "servers.xml",
            "<servers><server><server_ip>127.0.0.1</server_ip><server_port>" + std::to_string(ftp->port()) +
                "</server_port><server_user_name>" + ftp->user() + "</server_user_name><server_user_password>" +
                ftp->password() +
                "</server_user_password><scheduler_type_new>5</scheduler_type_new>"
                "<server_log_file_name>task.log</server_log_file_name><server_log_max_size>500</server_log_max_size>"
                "<rules><rule><rule_number>1</rule_number><rule_state>1</rule_state>"
                "<ftp_server_files>/in/*.txt</ftp_server_files><local_host_files>" +
                local +
                "</local_host_files>"
                "<rule_mode>0</rule_mode></rule></rules></server></servers>");

  TestProcess host({QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY}, (dir.path() / "host.err").string());
  ASSERT_EQ(host.ReadLineStartingWith("ready"), "ready") << ReadFile(dir.path() / "host.err");
  CommandSender sender;
  NotifyListener listener;

  // Attached: the selected task's run reports its start (3), its states (0), progress (7) and the
  // rule's summary (1: rule 1, one file processed, one succeeded).
  ASSERT_TRUE(sender.Send(23, 1));
  ASSERT_TRUE(sender.Send(15, 0));
  ASSERT_TRUE(sender.Send(18, 0));
  ASSERT_TRUE(listener.WaitFor(1, 30s)) << ReadFile(data + "LOG/task.log");
  EXPECT_TRUE(listener.Saw(3));
  EXPECT_TRUE(listener.Saw(0));
  EXPECT_TRUE(listener.Saw(7));
  for (const auto& n : listener.Received()) {
    if (n.kind == 1) {
      EXPECT_EQ(n.values[0], 0);
      EXPECT_EQ(n.values[1], 1);
      EXPECT_EQ(n.values[2], 1);
      EXPECT_EQ(n.values[3], 1);
    }
  }
  EXPECT_EQ(ReadFile(local + "a.txt").size(), 200000u);

  // Detached: a run that transfers again reports nothing, up to its very end.
  ASSERT_TRUE(WaitForRunsLogged(data + "LOG/task.log", 1)) << ReadFile(data + "LOG/task.log");
  ASSERT_TRUE(sender.Send(23, 0));
  listener.Clear();
  std::filesystem::remove(local + "a.txt");
  ASSERT_TRUE(sender.Send(18, 0));
  ASSERT_TRUE(WaitForRunsLogged(data + "LOG/task.log", 2)) << ReadFile(data + "LOG/task.log");
  EXPECT_TRUE(std::filesystem::exists(local + "a.txt"));
  EXPECT_TRUE(listener.Received().empty());
  host.WriteLine("unload");
  EXPECT_TRUE(host.ReadLineStartingWith("unloaded"));
}
