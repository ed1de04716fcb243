// The engine library in real processes: a host process loads libquilcore.so through the platform
// loader; this test process plays the desktop program (command sender, notification listener).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/host/tests/HostTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/Waiting.h"

using namespace hosttest;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A profile that never runs by itself (on-demand schedule) and, when told to run, fails to
// connect at once (nothing listens on port 1).
std::string Server(int state, const std::string& log) {
  return "<server><server_ip>127.0.0.1</server_ip><server_port>1</server_port>"
         "<server_status>" +
         std::to_string(state) +
         "</server_status>"
         "<scheduler_type_new>5</scheduler_type_new><relogin_count>0</relogin_count>"
         "<server_log_file_name>" +
         log +
         "</server_log_file_name><server_log_max_size>1000</server_log_max_size>"
         "<rules/></server>";
}

// Waits (bounded) until the file holds `text` at least `count` times.
bool WaitForLogCount(const std::string& path, const std::string& text, int count) {
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventWait;
  for (;;) {
    const std::string content = ReadFile(path);
    int found = 0;
    for (size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) ++found;
    if (found >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::string Servers(const std::vector<std::string>& servers) {
  std::string text = "<?xml version=\"1.0\"?>\r\n<servers>";
  for (const auto& s : servers) text += s;
  return text + "</servers>";
}

constexpr int kPaused = 2, kWaiting = 11;

// One test's world: its own data folder and kernel-object roots, shared with its children
// through the environment.
class EngineHost : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUILLBECK_DATA_DIR", data().c_str(), 1);
    setenv("QUILLBECK_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(dir_.path() / "run");
  }
  std::string data() const { return (dir_.path() / "data").string() + "/"; }
  std::unique_ptr<TestProcess> StartHost() {
    return std::make_unique<TestProcess>(std::vector<std::string>{QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY},
                                         (dir_.path() / "host.err").string());
  }
  std::string HostErrors() const { return ReadFile(dir_.path() / "host.err"); }

  TempDir dir_;
};

}  // namespace

// Start-up writes the language files and settings.xml only where they are missing (beside the
// start, so they are waited for), keeps a settings file it cannot read, makes LOG/, and consumes
// intlang.ilg.
TEST_F(EngineHost, StartUpWritesOnlyMissingFiles) {
  WriteFile(data() + "French.lng", "edited by the user");
  WriteFile(data() + "settings.xml", "<settings><tune>");  // not well-formed
  WriteFile(data() + "intlang.ilg", "French");
  auto host = StartHost();
  ASSERT_EQ(host->ReadLineStartingWith("ready"), "ready") << HostErrors();
  const std::vector<std::string> written = {"English.lng", "Spanish.lng", "Korean.lng", "Deutsch.lng", "Italian.lng"};
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    for (const std::string& name : written)
      if (!std::filesystem::exists(data() + name)) return false;
    return true;
  }));
  EXPECT_EQ(ReadFile(data() + "French.lng"), "edited by the user");
  for (const std::string& name : written) EXPECT_GT(std::filesystem::file_size(data() + name), 1000u) << name;
  EXPECT_EQ(ReadFile(data() + "settings.xml"), "<settings><tune>");
  EXPECT_NE(HostErrors().find("settings.xml"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(data() + "intlang.ilg"));
  EXPECT_TRUE(std::filesystem::is_directory(data() + "LOG"));
  EXPECT_FALSE(std::filesystem::exists(data() + "servers.xml"));  // read, never written

  // Command 24 writes a deleted language file again, and still leaves the user's file alone.
  std::filesystem::remove(data() + "Korean.lng");
  CommandSender sender;
  ASSERT_TRUE(sender.Send(24));
  EXPECT_TRUE(std::filesystem::exists(data() + "Korean.lng"));
  EXPECT_EQ(ReadFile(data() + "French.lng"), "edited by the user");
  host->WriteLine("unload");
  EXPECT_TRUE(host->ReadLineStartingWith("unloaded"));
}

// Every command code over the channel, against three workers told apart by their states.
TEST_F(EngineHost, CommandsOverTheChannel) {
  WriteFile(data() + "servers.xml",
            Servers({Server(kWaiting, "a.log"), Server(kPaused, "b.log"), Server(kWaiting, "c.log")}));
  auto host = StartHost();
  const auto before = host->ReadLineStartingWith("threads");
  ASSERT_EQ(host->ReadLineStartingWith("ready"), "ready") << HostErrors();
  // Missing: written beside the start, which reads it meanwhile as the built-in file it will be.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(data() + "settings.xml"); }));
  EXPECT_EQ(HostErrors().find("settings"), std::string::npos) << HostErrors();
  CommandSender sender;
  ASSERT_TRUE(sender.Ok());
  // The channel's objects are no one's but their owner's (and, when global, the quillbeck group's).
  int objects = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() / "run")) {
    if (!entry.is_regular_file()) continue;
    ++objects;
    EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::others_all, std::filesystem::perms::none)
        << entry.path();
  }
  EXPECT_GE(objects, 5);

  // 25 answers each worker's state; an index without a worker answers -1, which no state is.
  EXPECT_EQ(sender.QueryState(0), kWaiting);
  EXPECT_EQ(sender.QueryState(1), kPaused);
  EXPECT_EQ(sender.QueryState(2), kWaiting);
  EXPECT_EQ(sender.QueryState(3), -1);
  EXPECT_EQ(sender.QueryState(-1), -1);

  // Codes without a handler, and bad indexes for every indexed command, are answered and do nothing.
  for (int32_t code : {13, 99, 0, -5}) EXPECT_TRUE(sender.Send(code, 0, 0)) << code;
  for (int32_t code : {14, 15, 16, 17, 18, 20, 22}) {
    EXPECT_TRUE(sender.Send(code, 7, kPaused)) << code;
    EXPECT_TRUE(sender.Send(code, -3, kPaused)) << code;
  }
  EXPECT_TRUE(sender.Send(19, 0, 9));
  EXPECT_TRUE(sender.Send(12, 1));  // not the next row
  EXPECT_EQ(sender.QueryState(0), kWaiting);
  EXPECT_EQ(sender.QueryState(1), kPaused);
  EXPECT_EQ(sender.QueryState(2), kWaiting);
  EXPECT_EQ(sender.QueryState(3), -1);

  // 20 sets a state; 19 swaps two workers (after the desktop program has saved the rows swapped).
  ASSERT_TRUE(sender.Send(20, 2, kPaused));
  EXPECT_EQ(sender.QueryState(2), kPaused);
  ASSERT_TRUE(sender.Send(20, 2, kWaiting));
  WriteFile(data() + "servers.xml",
            Servers({Server(kPaused, "b.log"), Server(kWaiting, "a.log"), Server(kWaiting, "c.log")}));
  ASSERT_TRUE(sender.Send(19, 0, 1));
  EXPECT_EQ(sender.QueryState(0), kPaused);
  EXPECT_EQ(sender.QueryState(1), kWaiting);
  WriteFile(data() + "servers.xml",
            Servers({Server(kWaiting, "a.log"), Server(kPaused, "b.log"), Server(kWaiting, "c.log")}));
  ASSERT_TRUE(sender.Send(19, 0, 1));

  // 12 adds the next task from servers.xml; 14 re-reads one.
  WriteFile(data() + "servers.xml", Servers({Server(kPaused, "a.log"), Server(kPaused, "b.log"),
                                             Server(kWaiting, "c.log"), Server(kPaused, "d.log")}));
  ASSERT_TRUE(sender.Send(12, 3));
  EXPECT_EQ(sender.QueryState(3), kPaused);
  EXPECT_EQ(sender.QueryState(0), kWaiting);  // not re-read yet
  ASSERT_TRUE(sender.Send(14, 0));
  EXPECT_EQ(sender.QueryState(0), kPaused);

  // 16 deletes a worker (after the desktop program has saved the rows without it) and the later
  // ones move up; a repeated POST with no new record does not delete again: each record is handled
  // once.
  WriteFile(data() + "servers.xml", Servers({Server(kWaiting, "a.log"), Server(kPaused, "b.log"),
                                             Server(kWaiting, "c.log"), Server(kPaused, "d.log")}));
  ASSERT_TRUE(sender.Send(14, 0));
  WriteFile(data() + "servers.xml",
            Servers({Server(kPaused, "b.log"), Server(kWaiting, "c.log"), Server(kPaused, "d.log")}));
  ASSERT_TRUE(sender.Send(16, 0));
  EXPECT_EQ(sender.RecordCommand(), 0);
  ASSERT_TRUE(sender.PostOnly());
  ASSERT_TRUE(sender.PostOnly());
  EXPECT_EQ(sender.QueryState(0), kPaused);
  EXPECT_EQ(sender.QueryState(1), kWaiting);
  EXPECT_EQ(sender.QueryState(2), kPaused);
  EXPECT_EQ(sender.QueryState(3), -1);

  // 15, 17, 22, 23, 26 and 18 are answered (their effects on notifications: NotificationsFollowAttachment).
  for (int32_t code : {15, 17, 22, 26}) EXPECT_TRUE(sender.Send(code, 1)) << code;
  EXPECT_TRUE(sender.Send(23, 1));
  EXPECT_TRUE(sender.Send(23, 0));

  // 21 ends the command loop: it is answered, later commands are not, and the workers go on
  // until the unload, which still stops and joins every one of them.
  EXPECT_TRUE(sender.Send(21));
  EXPECT_FALSE(sender.Send(25, 0, 0, nullptr, 600ms));
  host->WriteLine("unload");
  const auto after = host->ReadLineStartingWith("unloaded threads");
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->substr(8), after->substr(17)) << "threads before the load and after the unload";
  EXPECT_EQ(host->Wait(), 0);
}

// A second engine is refused while one runs (its host learns it and the journal/stderr gets the
// text); the running engine goes on serving. After the first unload, an engine can start again.
TEST_F(EngineHost, SecondEngineIsRefused) {
  WriteFile(data() + "servers.xml", Servers({Server(kPaused, "a.log")}));
  auto first = StartHost();
  ASSERT_EQ(first->ReadLineStartingWith("ready"), "ready") << HostErrors();
  auto second = StartHost();
  const auto refused = second->ReadLineStartingWith("refused");
  ASSERT_TRUE(refused) << HostErrors();
  EXPECT_EQ(second->Wait(), 3);
  EXPECT_NE(
      HostErrors().find("Only one instance of Quillbeck Core DLL allowed!\n Please close Quillbeck and try again."),
      std::string::npos);
  CommandSender sender;
  EXPECT_EQ(sender.QueryState(0), kPaused);

  first->WriteLine("unload");
  ASSERT_TRUE(first->ReadLineStartingWith("unloaded"));
  auto third = StartHost();
  EXPECT_EQ(third->ReadLineStartingWith("ready"), "ready") << HostErrors();
}

// An engine that a desktop program loads with another channel folder (so it sees no engine there)
// is refused on a data folder that an engine already works in, and names that one. The running
// engine goes on; once it is unloaded, the data folder takes an engine again.
TEST_F(EngineHost, SecondEngineOnOneDataFolderIsRefused) {
  WriteFile(data() + "servers.xml", Servers({Server(kPaused, "a.log")}));
  // A longer record of an engine that ended: the new one replaces it whole.
  WriteFile(data() + "engine.lock", "4194303\nservice\n" + std::string(300, 'x') + "\nmore\n");
  auto first = StartHost();
  ASSERT_EQ(first->ReadLineStartingWith("ready"), "ready") << HostErrors();
  EXPECT_EQ(ReadFile(data() + "engine.lock"),
            std::to_string(first->Pid()) + "\nprogram\n" + QUIL_HOST_TEST_HELPER + "\n");
  setenv("QUILLBECK_RUNTIME_DIR", (dir_.path() / "other-run").c_str(), 1);
  std::filesystem::create_directories(dir_.path() / "other-run");
  auto second = StartHost();
  ASSERT_TRUE(second->ReadLineStartingWith("refused")) << HostErrors();
  EXPECT_EQ(second->Wait(), 3);
  EXPECT_NE(HostErrors().find("Another Quillbeck engine runs on the data folder " + data() + ": process " +
                              std::to_string(first->Pid()) + " (" + QUIL_HOST_TEST_HELPER + "), not the service"),
            std::string::npos)
      << HostErrors();
  // The lock file's name removed by hand while the first engine runs: the folder stays locked.
  ASSERT_TRUE(std::filesystem::remove(data() + "engine.lock"));
  auto fourth = StartHost();
  ASSERT_TRUE(fourth->ReadLineStartingWith("refused")) << HostErrors();
  EXPECT_EQ(fourth->Wait(), 3);
  EXPECT_NE(HostErrors().find("Another Quillbeck engine runs on the data folder " + data() + ": "), std::string::npos)
      << HostErrors();

  setenv("QUILLBECK_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
  CommandSender sender;
  EXPECT_EQ(sender.QueryState(0), kPaused);
  first->WriteLine("unload");
  ASSERT_TRUE(first->ReadLineStartingWith("unloaded"));
  setenv("QUILLBECK_RUNTIME_DIR", (dir_.path() / "other-run").c_str(), 1);
  auto third = StartHost();
  EXPECT_EQ(third->ReadLineStartingWith("ready"), "ready") << HostErrors();
}

// Without a runtime folder of the session, the engine's channel folder is /tmp/quillbeck-<uid>.
// One that another user made first is refused, and the host is told so and what to do, not that
// another engine runs.
TEST_F(EngineHost, ChannelFolderOfAnotherUserIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant the folder as another user and run the engine as a third";
  constexpr int kUser = 65531;
  const std::filesystem::path planted = "/tmp/quillbeck-" + std::to_string(kUser);
  std::filesystem::remove_all(planted);
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  ASSERT_EQ(chown(dir_.path().c_str(), kUser, kUser), 0);
  ASSERT_EQ(chown(data().c_str(), kUser, kUser), 0);
  TestProcess host({"/usr/bin/setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
                    "--clear-groups", "/usr/bin/env", "-u", "QUILLBECK_RUNTIME_DIR", "-u", "XDG_RUNTIME_DIR",
                    QUIL_HOST_TEST_HELPER, "load", QUIL_ENGINE_LIBRARY},
                   (dir_.path() / "host.err").string());
  EXPECT_TRUE(host.ReadLineStartingWith("refused")) << HostErrors();
  EXPECT_EQ(host.Wait(), 3);
  std::filesystem::remove_all(planted);
  EXPECT_NE(HostErrors().find("The engine does not start: Unable to use " + planted.string() +
                              ": it belongs to user 0, not to this user (" + std::to_string(kUser) +
                              "), who made it first. Have it removed (sudo rm -r " + planted.string() + ")"),
            std::string::npos)
      << HostErrors();
  EXPECT_EQ(HostErrors().find("Only one instance"), std::string::npos) << HostErrors();
}

// A profile field that reaches the journal and stderr (here a log name that is no plain file
// name) cannot forge a line of its own nor carry terminal controls or a reversing override: every
// control character in it is written out.
TEST_F(EngineHost, JournalLinesWriteOutControlCharacters) {
  const std::string forged =
      "a/\x1b[2J\nsshd[1]: Accepted password for root\x9b\xc2\x9b\xe2\x80\xae"
      "gol.exe";
  WriteFile(data() + "servers.xml", Servers({Server(kPaused, forged)}));
  auto host = StartHost();
  ASSERT_EQ(host->ReadLineStartingWith("ready"), "ready") << HostErrors();
  host->WriteLine("unload");
  ASSERT_TRUE(host->ReadLineStartingWith("unloaded"));
  const std::string errors = HostErrors();
  EXPECT_NE(errors.find("a/\\x1B[2J\\x0Asshd[1]: Accepted password for root\\x9B\\u009B\\u202Egol.exe"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("\nsshd"), std::string::npos);
  for (const char* raw : {"\x1b", "\x9b", "\xe2\x80\xae"}) EXPECT_EQ(errors.find(raw), std::string::npos);
}

// Task notifications (kinds 0 and 3 of a run that cannot connect) reach a listener only while
// the desktop program is attached; a listener killed while attached does not freeze the engine.
TEST_F(EngineHost, NotificationsFollowAttachment) {
  WriteFile(data() + "servers.xml",
            Servers({Server(kWaiting, "gone.log"), Server(kWaiting, "a.log"), Server(kWaiting, "b.log")}));
  auto host = StartHost();
  ASSERT_EQ(host->ReadLineStartingWith("ready"), "ready") << HostErrors();
  CommandSender sender;
  // The first task is deleted (servers.xml rewritten first, as the desktop program does): its
  // followers move up, and their notifications carry their new rows.
  WriteFile(data() + "servers.xml", Servers({Server(kWaiting, "a.log"), Server(kWaiting, "b.log")}));
  ASSERT_TRUE(sender.Send(16, 0));
  {
    NotifyListener listener;
    ASSERT_TRUE(sender.Send(23, 1));
    ASSERT_TRUE(sender.Send(15, 1));
    ASSERT_TRUE(sender.Send(18, 1));
    EXPECT_TRUE(listener.WaitFor(3)) << "the selected task's run starts";
    EXPECT_TRUE(listener.WaitFor(0)) << "state changes";
    for (const auto& n : listener.Received())
      if (n.kind == 0) {
        EXPECT_EQ(n.values[0], 1) << "kind 0 carries the task's row";
      }

    // Each run ends with its "Unable connect" line, written after its last record was sent.
    const std::string log = data() + "LOG/b.log";
    ASSERT_TRUE(WaitForLogCount(log, " Unable connect to ", 1)) << ReadFile(log);
    ASSERT_TRUE(sender.Send(23, 0));
    listener.Clear();
    ASSERT_TRUE(sender.Send(18, 1));
    ASSERT_TRUE(WaitForLogCount(log, " Unable connect to ", 2)) << ReadFile(log);
    EXPECT_TRUE(listener.Received().empty()) << "nothing while detached";
  }

  // A listener process dies while attached: the engine's sends time out and it keeps serving.
  TestProcess listener({QUIL_HOST_TEST_HELPER, "listen"}, (dir_.path() / "listener.err").string());
  ASSERT_EQ(listener.ReadLine(), "ready");
  ASSERT_TRUE(sender.Send(23, 1));
  ASSERT_TRUE(sender.Send(18, 0));
  ASSERT_TRUE(listener.ReadLineStartingWith("kind"));
  listener.Kill();
  ASSERT_TRUE(sender.Send(18, 1));
  ASSERT_TRUE(sender.Send(18, 0));
  EXPECT_TRUE(sender.QueryState(0).has_value());
  host->WriteLine("unload");
  EXPECT_TRUE(host->ReadLineStartingWith("unloaded"));
}
