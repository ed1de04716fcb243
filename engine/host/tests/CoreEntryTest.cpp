// How the engine tells its host and names its kernel objects.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

#include "engine/host/CoreEntry.h"
#include "engine/host/EngineCommandChannel.h"
#include "engine/runner/HostServices.h"
#include "tests/support/TempDir.h"

// Only a program file named exactly "quilsrv" is the service launcher.
TEST(CoreEntry, ServiceLauncherIsKnownByItsFileName) {
  struct Case {
    const char* path;
    bool launcher;
  };
  for (const Case& c : {Case{"/usr/lib/quillbeck/quilsrv", true}, Case{"quilsrv", true},
                        Case{"/opt/q/quilsrv (deleted)", true}, Case{"/opt/q/QUILSRV", false},
                        Case{"/opt/q/quilsrv.exe", false}, Case{"/opt/quilsrv/quillbeck", false},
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

// An engine that answers a command after its sender gave up must not answer the next command:
// that sender would take its command as done while no engine has read it.
TEST(CommandChannel, LateDoneDoesNotAnswerTheNextCommand) {
  testsupport::TempDir dir{"quilcommand"};
  setenv("QUILLBECK_RUNTIME_DIR", dir.path().c_str(), 1);
  host::EngineCommandChannel channel = host::EngineCommandChannel::Open(false);
  ASSERT_TRUE(channel.mutex && channel.post && channel.done && channel.record);
  const auto slice = std::chrono::milliseconds(100);
  EXPECT_FALSE(host::SendEngineCommand(channel, host::ecQueryTaskState, 0, 0, slice, slice));
  channel.done->Set();  // the slow engine answers the withdrawn command late
  int32_t answer = -1;
  EXPECT_FALSE(host::SendEngineCommand(channel, host::ecQueryTaskState, 0, 0, slice, slice, &answer));
  EXPECT_EQ(answer, -1);
  unsetenv("QUILLBECK_RUNTIME_DIR");
}
