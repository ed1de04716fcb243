// How the engine tells its host and names its kernel objects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "engine/host/CoreEntry.h"
#include "engine/host/CoreManagerU.h"
#include "engine/ipc/CommandChannel.h"
#include "engine/runner/HostServices.h"
#include "engine/runner/ThreadCBCB.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

// Only a program file named exactly "quilsrv" is the service launcher.
TEST(CoreEntry, ServiceLauncherIsKnownByItsFileName) {
  struct Case {
    const char* path;
    bool launcher;
  };
  for (const Case& c :
       {Case{"/usr/lib/quillbeck/quilsrv", true}, Case{"quilsrv", true}, Case{"/opt/q/quilsrv (deleted)", true},
        Case{"/opt/q/QUILSRV", false}, Case{"/opt/q/quilsrv.exe", false}, Case{"/opt/quilsrv/quillbeck", false},
        Case{"/opt/q/quilsrv2", false}, Case{"", false}})
    EXPECT_EQ(host::IsServiceLauncherPath(c.path), c.launcher) << c.path;
}

// Flag 1 names the global namespace; every other value the local one.
TEST(CoreEntry, KernelObjectNames) {
  EXPECT_EQ(MakeKernelObjectName(1, "QUILLBECK_CORE_MUTEX"), "Global\\QUILLBECK_CORE_MUTEX");
  EXPECT_EQ(MakeKernelObjectName(0, "X"), "Local\\X");
  EXPECT_EQ(MakeKernelObjectName(2, "X"), "Local\\X");
  EXPECT_EQ(MakeKernelObjectName(-1, "X"), "Local\\X");
}

// A command that the engine handles after its sender gave up (the engine was slow on it) must not
// answer, clear or swallow the next sender's command.
TEST(CommandChannel, CommandAfterAnAbandonedOneIsHandled) {
  testsupport::TempDir dir{"quilmanager"};
  const std::string data = (dir.path() / "data").string() + "/";
  std::filesystem::create_directories(dir.path() / "run");
  setenv("QUILLBECK_DATA_DIR", data.c_str(), 1);
  setenv("QUILLBECK_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
  // Two on-demand tasks; the first one's connect takes a while and cannot be broken off.
  std::string servers = "<?xml version=\"1.0\"?>\r\n<servers>";
  for (int i = 0; i < 2; ++i)
    servers +=
        "<server><server_ip>fake.example</server_ip><server_status>11</server_status>"
        "<scheduler_type_new>5</scheduler_type_new><relogin_count>0</relogin_count>"
        "<server_log_file_name>t" +
        std::to_string(i) + ".log</server_log_file_name><rules/></server>";
  testsupport::WriteFile(data + "servers.xml", servers + "</servers>");
  auto remote = std::make_shared<testsupport::FakeRemote>();
  std::promise<void> connecting;
  std::promise<void> release;  // the connect goes on until the test has given up on its command
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  remote->on_operation = [&](const std::string& op, const std::string&) {
    if (op != "Connect" || !first.exchange(false)) return;
    connecting.set_value();
    released.wait_for(testsupport::kEventWait);
  };
  {
    TCoreManager manager(false, testsupport::FakeTransportFactory(remote));
    manager.Start();
    ipc::CommandSender channel(false);
    const auto wait = std::chrono::milliseconds(testsupport::kEventWait);
    ASSERT_EQ(channel.Send(ipc::ecRunTaskNow, 0, std::nullopt, wait, wait), ipc::SendResult::Answered);
    connecting.get_future().wait();
    // Deleting the connecting task takes longer than this sender waits.
    EXPECT_EQ(channel.Send(ipc::ecDeleteTask, 0, 777, wait, std::chrono::milliseconds(100)), ipc::SendResult::NoAnswer);
    release.set_value();
    int32_t state = -1;
    EXPECT_EQ(channel.Send(ipc::ecQueryTaskState, 0, -5, wait, wait, &state), ipc::SendResult::Answered);
    EXPECT_EQ(state, 11);  // the second task, now the first one
  }
  unsetenv("QUILLBECK_DATA_DIR");
  unsetenv("QUILLBECK_RUNTIME_DIR");
}
