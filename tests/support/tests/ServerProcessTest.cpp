// The process plumbing under the server fixtures: a failed start-up says why (with the log), a lost
// port race is retried, and stopping a server takes its detached session children with it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {
namespace {
using namespace std::chrono_literals;

// Alive = exists and is not a zombie waiting for its new parent to reap it.
bool Alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  return stat.substr(stat.rfind(')') + 2, 1) != "Z";
}

std::string ListenScript(int port) {
  return "import socket, time\ns = socket.socket()\ns.bind(('127.0.0.1', " + std::to_string(port) +
         "))\ns.listen()\ntime.sleep(60)\n";
}

TEST(ServerProcess, StartUpFailureCarriesTheLog) {
  TempDir dir;
  try {
    StartServer("broken", [&] {
      return LaunchPlan{
          {{"/bin/sh", "-c", "echo 'unrecognised variable in config file: X'; exit 2"}, dir / "log", false, {}},
          {FreePort()},
          {}};
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("broken exited during start-up"), std::string::npos) << what;
    EXPECT_NE(what.find("unrecognised variable in config file: X"), std::string::npos) << what;
  }
}

TEST(ServerProcess, RetriesWhenThePortWasTaken) {
  TempDir dir;
  int attempts = 0, port = 0;
  auto server = StartServer("python", [&] {
    port = FreePort();
    std::string script = ++attempts == 1 ? "print('OSError: [Errno 98] Address already in use'); raise SystemExit(1)"
                                         : ListenScript(port);
    return LaunchPlan{{{"/usr/bin/python3", "-c", script}, dir / "log", false, {}}, {port}, {}};
  });
  EXPECT_EQ(attempts, 2);
  EXPECT_TRUE(server->Running());
}

TEST(ServerProcess, StopTakesDetachedDescendants) {
  TempDir dir;
  std::string pidFile = (dir / "child.pid").string();
  auto p = ServerProcess::Launch(
      {{"/bin/sh", "-c", "setsid sleep 300 & echo $! > " + pidFile + "; exec sleep 300"}, dir / "log", false, {}});
  pid_t child = 0;
  testsupport::WaitUntil([&] { return static_cast<bool>(std::ifstream(pidFile) >> child) && child > 0; });
  ASSERT_GT(child, 0);
  ASSERT_TRUE(Alive(child));
  p->Stop();
  EXPECT_FALSE(p->Running());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Alive(child); }));
}

TEST(ServerProcess, ServerDoesNotOutliveACrashedTest) {
  TempDir dir;
  std::string pidFile = (dir / "server.pid").string();
  // A child test process starts a server and dies without running any destructor.
  pid_t test = fork();
  if (test == 0) {
    auto p =
        ServerProcess::Launch({{"/bin/sh", "-c", "echo $$ > " + pidFile + "; exec sleep 300"}, dir / "log", false, {}});
    // The file exists before the shell has written the pid into it: wait for the pid itself.
    testsupport::WaitUntil([&] {
      pid_t written = 0;
      return std::ifstream(pidFile) >> written && written > 0;
    });
    _exit(0);
  }
  int status;
  waitpid(test, &status, 0);
  pid_t server = 0;
  std::ifstream(pidFile) >> server;
  ASSERT_GT(server, 0);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Alive(server); }));
}

TEST(ServerProcess, RunCommandPassesArgumentsAsIsAndStopsAtTheTimeOut) {
  auto r = RunCommand({"printf", "[%s]", "a b", "'q'", "$(x);`y`"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "[a b]['q'][$(x);`y`]");
  RunOptions input;
  input.input = "through stdin";
  EXPECT_EQ(RunCommand({"cat"}, input).output, "through stdin");
  EXPECT_EQ(RunCommand({"sh", "-c", "exit 7"}).exitCode, 7);
  RunOptions quick;
  quick.timeout = 200ms;
  EXPECT_EQ(RunCommand({"sleep", "infinity"}, quick).exitCode, -1);  // ends only by the time-out
  EXPECT_NE(RunCommand({"/nonexistent/program"}).exitCode, 0);
}

}  // namespace
}  // namespace testsupport
