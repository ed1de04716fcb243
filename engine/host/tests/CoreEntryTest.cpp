// How the engine tells its host and names its kernel objects.
#include <gtest/gtest.h>

#include "engine/host/CoreEntry.h"
#include "engine/runner/HostServices.h"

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
