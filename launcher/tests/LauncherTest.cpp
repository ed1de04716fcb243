// quilsrv as a user and systemd run it: /install and /uninstall against a unit folder of the
// test's own with stand-in tools on PATH, and the service main under a test notify socket. Where
// the tests may (root, unshare), the launcher runs in private namespaces in which /run and /var/lib
// are empty folders of their own: the machine's service folders are never touched, and systemd
// runs or not (/run/systemd/system) as a test needs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "QuilVersion.h"
#include "engine/host/tests/HostTestSupport.h"
#include "launcher/StopDeadline.h"
#include "platform/PresenceLock.h"
#include "tests/support/TempDir.h"

using namespace hosttest;
using testsupport::kEventWait;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char* kUnit = "QuillbeckLauncher.service";

// A stand-in tool that records "name args..." in $TOOL_LOG. getent finds the user only once the
// stand-in useradd has "created" it; systemctl fails when $TOOL_FAIL is set.
void WriteTool(const std::filesystem::path& bin, const std::string& name, const std::string& body) {
  WriteFile(bin / name, "#!/bin/sh\necho \"" + name + " $*\" >> \"$TOOL_LOG\"\n" + body);
  std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto bin = dir_.path() / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(units());
    std::filesystem::create_directories(dir_.path() / "run");
    std::filesystem::create_directories(dir_.path() / "data");
    WriteTool(bin, "systemctl",
              "echo \"systemctl's own output\"\n"
              "[ -z \"$TOOL_FAIL\" ] || { echo \"systemctl: the stand-in refuses\" >&2; exit 1; }\n");
    WriteTool(bin, "useradd", "touch \"$TOOL_LOG.user\"\n");
    WriteTool(bin, "getent",
              "[ -e \"$TOOL_LOG.user\" ] || exit 2\necho quillbeck:x:999:999::/var/lib/quillbeck:/usr/sbin/nologin\n");
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("TOOL_LOG", log().c_str(), 1);
    unsetenv("TOOL_FAIL");
    setenv("QUILLBECK_SYSTEMD_DIR", units().c_str(), 1);
    setenv("QUILLBECK_DATA_DIR", (dir_.path() / "data").c_str(), 1);
    setenv("QUILLBECK_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
    unsetenv("NOTIFY_SOCKET");
  }
  // Makes the launcher see systemd running or not; false when this machine cannot be made so.
  bool SeeSystemd(bool runs) {
    systemd_ = runs;
    return Isolated() || std::filesystem::is_directory("/run/systemd/system") == runs;  // as sd_booted() sees it
  }
  // Whether quilsrv runs in the private namespaces (as root, where unshare works).
  static bool Isolated() {
    static const bool can = geteuid() == 0 && TestProcess({kUnshare, "--mount", "/bin/true"}, "/dev/null").Wait() == 0;
    return can;
  }
  // The command line that runs quilsrv with `args` (as `runAs_` when given). Isolated, a shell in
  // the namespaces first runs `setup_` as root, and after quilsrv lists on stdout what is in
  // /var/lib; every process in the namespaces ends with the shell.
  std::vector<std::string> Command(const std::vector<std::string>& args) const {
    std::vector<std::string> command = runAs_;
    command.push_back(QUIL_QUILSRV);
    command.insert(command.end(), args.begin(), args.end());
    if (!Isolated()) return command;
    const std::string script = std::string("mount -t tmpfs none /run && mount -t tmpfs none /var/lib && ") +
                               (systemd_ ? "mkdir -p /run/systemd/system && " : "") + setup_ +
                               " || exit 125\n\"$@\"; status=$?\nfind /var/lib -mindepth 1\nexit $status\n";
    command.insert(command.begin(), {kUnshare, "--mount", "--pid", "--fork", "--kill-child", "--propagation", "private",
                                     "/bin/sh", "-c", script, "sh"});
    return command;
  }
  std::string units() const { return (dir_.path() / "units").string(); }
  std::string log() const { return (dir_.path() / "tools.log").string(); }
  std::string errors() const { return ReadFile(dir_.path() / "quilsrv.err"); }
  std::string unit() const { return ReadFile(units() + "/" + kUnit); }

  // Runs quilsrv with `args` to its end; its exit code and output.
  int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
    TestProcess process(Command(args), (dir_.path() / "quilsrv.err").string());
    std::string text;
    while (auto line = process.ReadLine(kEventWait)) text += *line + "\n";
    if (output) *output = text;
    return process.Wait();
  }
  std::string TakeLog() {
    std::string text = ReadFile(log());
    std::filesystem::remove(log());
    return text;
  }

  static constexpr const char* kUnshare = "/usr/bin/unshare";
  TempDir dir_;
  bool systemd_ = true;
  std::string setup_ = "true";
  std::vector<std::string> runAs_;
};

constexpr const char* kNeedsIsolation = "needs root and unshare to make the machine look as the test needs";

}  // namespace

// /install (any letter case) makes the service user, writes the unit, enables and starts it; a second
// /install updates the unit in place; /uninstall stops, disables and removes it; an /uninstall
// with nothing installed succeeds quietly.
TEST_F(Launcher, InstallUpdateUninstall) {
  if (!SeeSystemd(true)) GTEST_SKIP() << kNeedsIsolation;
  std::string said;
  ASSERT_EQ(Run({"/InStAlL"}, &said), 0) << errors();
  EXPECT_EQ(said, "Quillbeck Launcher: the service QuillbeckLauncher.service is installed, enabled and started.\n");
  EXPECT_EQ(TakeLog(),
            "getent passwd quillbeck\n"
            "useradd --system --user-group --home-dir /var/lib/quillbeck --no-create-home --shell /usr/sbin/nologin "
            "quillbeck\n"
            "systemctl daemon-reload\n"
            "systemctl enable --now QuillbeckLauncher.service\n");
  const std::string text = unit();
  for (const std::string& line : std::vector<std::string>{
           "Description=Quillbeck engine, running the scheduled file transfer tasks before anyone logs on\n",
           "Type=notify\n", "ExecStart=\"" + std::filesystem::canonical(QUIL_QUILSRV).string() + "\"\n",
           "User=quillbeck\n", "Group=quillbeck\n", "StateDirectory=quillbeck\n", "RuntimeDirectory=quillbeck\n",
           "WantedBy=multi-user.target\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(text.rfind("# Quillbeck Launcher\n", 0), 0u);

  // Over an existing unit: updated, nothing removed or disabled, the user not made again. What
  // the tools print (getent's line for the user that exists now, systemctl's notes) stays off the
  // user's terminal.
  WriteFile(units() + "/" + kUnit, "stale");
  ASSERT_EQ(Run({"/install", "/uninstall"}, &said), 0) << errors();  // only the first argument counts
  EXPECT_EQ(said, "Quillbeck Launcher: the service QuillbeckLauncher.service is installed, enabled and started.\n");
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(unit(), text);
  EXPECT_EQ(TakeLog(),
            "getent passwd quillbeck\nsystemctl daemon-reload\nsystemctl enable --now QuillbeckLauncher.service\n");

  ASSERT_EQ(Run({"/UNINSTALL"}), 0) << errors();
  EXPECT_FALSE(std::filesystem::exists(units() + "/" + kUnit));
  EXPECT_EQ(TakeLog(), "systemctl disable --now QuillbeckLauncher.service\nsystemctl daemon-reload\n");
  ASSERT_EQ(Run({"/uninstall"}), 0) << errors();
  EXPECT_EQ(TakeLog(), "");
}

// The unit confines the service as far as tasks allow: no privileges gained through set-user-ID
// programs, its own /tmp, the system read-only, a set-group-ID data folder whose shared files every
// member may save, a sticky runtime folder; home folders are left writable (rules download there). systemd reads every
// line of it without complaint.
TEST_F(Launcher, UnitIsHardened) {
  if (!SeeSystemd(true)) GTEST_SKIP() << kNeedsIsolation;
  ASSERT_EQ(Run({"/install"}), 0) << errors();
  const std::string text = unit();
  for (const char* line : {"\nNoNewPrivileges=yes\n", "\nPrivateTmp=yes\n", "\nProtectSystem=full\n",
                           "\nStateDirectoryMode=2770\n", "\nRuntimeDirectoryMode=1770\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  EXPECT_EQ(text.find("ProtectHome="), std::string::npos) << text;
  EXPECT_EQ(text.find("ReadOnlyPaths="), std::string::npos) << text;

  // Unknown or misspelt settings are what systemd-analyze reports for a unit like ours.
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
  TestProcess check({"/usr/bin/systemd-analyze", "verify", units() + "/" + kUnit},
                    (dir_.path() / "verify.err").string());
  check.Wait();
  const std::string complaints = ReadFile(dir_.path() / "verify.err");
  for (const char* word : {"Unknown key", "Unknown section", "Failed to parse", "Invalid"})
    EXPECT_EQ(complaints.find(word), std::string::npos) << complaints;
}

// Failures give exit code 1 and the launcher's message, with what the failing tool said. An
// /install that systemd refuses leaves no unit behind, or the one installed before exactly as it was.
TEST_F(Launcher, FailuresAreReported) {
  if (!SeeSystemd(true)) GTEST_SKIP() << kNeedsIsolation;
  setenv("TOOL_FAIL", "1", 1);
  std::string said;
  EXPECT_EQ(Run({"/install"}, &said), 1);
  EXPECT_EQ(errors(), "Quillbeck Launcher: Can not create service.\nsystemctl: the stand-in refuses\n");
  EXPECT_EQ(said, "");
  EXPECT_FALSE(std::filesystem::exists(units() + "/" + kUnit));
  const std::string previous = "# the unit an earlier version installed\n[Service]\nExecStart=/old/quilsrv\n";
  WriteFile(units() + "/" + kUnit, previous);
  EXPECT_EQ(Run({"/install"}), 1);
  EXPECT_EQ(unit(), previous);
  std::filesystem::remove(units() + "/" + kUnit);

  setenv("QUILLBECK_SYSTEMD_DIR", (dir_.path() / "missing").c_str(), 1);
  EXPECT_EQ(Run({"/install"}), 1);
  EXPECT_NE(errors().find("Quillbeck Launcher: Can not open SCM. \n"), std::string::npos) << errors();
}

// A unit name that is a link (a masked unit links to /dev/null) is the administrator's choice: it
// is left as it is and nothing is installed or enabled.
TEST_F(Launcher, AMaskedUnitIsLeftAlone) {
  if (!SeeSystemd(true)) GTEST_SKIP() << kNeedsIsolation;
  std::filesystem::create_directories(units());
  const std::string name = units() + "/" + kUnit;
  std::filesystem::create_symlink("/dev/null", name);
  EXPECT_EQ(Run({"/install"}), 1);
  EXPECT_NE(errors().find("is a link"), std::string::npos) << errors();
  EXPECT_TRUE(std::filesystem::is_symlink(name));
  EXPECT_EQ(std::filesystem::read_symlink(name), "/dev/null");
  EXPECT_EQ(TakeLog().find("enable"), std::string::npos);
}

// A unit file the launcher cannot read could not be put back if systemd refused the new unit: it
// is left as it is and nothing is installed or enabled. Too large to be read is unreadable for
// every user; without read permission only for a user other than root.
TEST_F(Launcher, AnUnreadableUnitIsLeftAlone) {
  if (!SeeSystemd(true)) GTEST_SKIP() << kNeedsIsolation;
  const std::string name = units() + "/" + kUnit;
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  std::vector<Case> cases = {{"larger than the reader takes", [&] {
                                WriteFile(name, "# an administrator's unit\n");
                                std::filesystem::resize_file(name, (std::uintmax_t{64} << 20) + 1);
                              }}};
  if (geteuid() != 0)
    cases.push_back({"without read permission", [&] {
                       WriteFile(name, "# an administrator's unit\n");
                       std::filesystem::permissions(name, std::filesystem::perms::none);
                     }});
  for (const Case& c : cases) {
    c.make();
    struct stat before {};
    ASSERT_EQ(stat(name.c_str(), &before), 0);
    EXPECT_EQ(Run({"/install"}), 1) << c.what;
    EXPECT_NE(errors().find(name), std::string::npos) << c.what << ": " << errors();
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_size, before.st_size) << c.what;
    EXPECT_EQ(TakeLog().find("enable"), std::string::npos) << c.what;
    std::filesystem::remove(name);
  }
}

// Each argument of the command line: status, what goes to stdout and to stderr. None of them
// touches the service or starts the engine.
TEST_F(Launcher, CommandLineOptions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of stdout
    std::string err;  // a piece of stderr ("" when stderr stays empty)
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: quilsrv [/install | /uninstall | --help | --version]\nCommand line keys", ""},
      {{"--help", "/install"}, 0, "Usage: quilsrv", ""},  // only the first argument counts
      {{"--version"},
       0,
       "quilsrv (Quillbeck) " QUIL_VERSION_STRING "\nCopyright (C) 2026 Quillbeck Software\n"
       "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n",
       ""},
      {{"--bogus"}, 2, "", "quilsrv: unknown argument '--bogus'\nUsage: quilsrv"},
      {{"install"}, 2, "", "unknown argument 'install'"},
      {{"/instal"}, 2, "", "unknown argument '/instal'"},
      {{"/help"}, 2, "", "Try 'quilsrv --help'"},
      {{"-h"}, 2, "", "Usage: quilsrv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::filesystem::remove(dir_.path() / "quilsrv.err");
    std::string output;
    EXPECT_EQ(Run(c.args, &output), c.status);
    EXPECT_EQ(output.rfind(c.out, 0), 0u) << output;
    if (c.err.empty())
      EXPECT_EQ(errors(), "");
    else
      EXPECT_NE(errors().find(c.err), std::string::npos) << errors();
  }
  EXPECT_EQ(TakeLog(), "");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "data" / "settings.xml")) << "the engine was started";
}

// Without systemd, /install says that the service needs it and how to run the engine without it,
// and makes nothing: no user, no unit, no tool run.
TEST_F(Launcher, InstallWithoutSystemdSaysWhatToDo) {
  if (!SeeSystemd(false)) GTEST_SKIP() << kNeedsIsolation;
  std::string said;
  EXPECT_EQ(Run({"/install"}, &said), 1);
  EXPECT_EQ(said, "");
  for (const char* piece : {"Quillbeck Launcher: Can not open SCM. \n", "The service needs systemd",
                            "run the engine in the foreground", "QUILLBECK_DATA_DIR=<folder> quilsrv"})
    EXPECT_NE(errors().find(piece), std::string::npos) << piece << "\n" << errors();
  EXPECT_EQ(TakeLog(), "");
  EXPECT_TRUE(std::filesystem::is_empty(units()));
}

// Root running the launcher by hand without a data folder of its own would make the service's
// folder root's: it refuses, says what to do, and touches nothing (the test's own /var/lib stays
// empty; the machine's is never in reach).
TEST_F(Launcher, RootWithoutDataFolderRefuses) {
  if (!Isolated()) GTEST_SKIP() << kNeedsIsolation;
  unsetenv("QUILLBECK_DATA_DIR");
  std::string left;
  EXPECT_EQ(Run({}, &left), 1);
  EXPECT_EQ(left, "");
  EXPECT_NE(errors().find("service user quillbeck cannot write"), std::string::npos) << errors();
  EXPECT_NE(errors().find("QUILLBECK_DATA_DIR"), std::string::npos) << errors();
  EXPECT_FALSE(platform::PresenceLock::Exists("Global\\QUILLBECK_CORE_MUTEX"));
}

// Run by hand on the service's data folder, only the group's members get the engine (by their own
// group, as the service's user, or by a further group); anyone else is refused before the engine
// loads and told what to do, which (a data folder of their own) then works. The group here is
// root's (the service's, as the test sees it), the user nobody.
TEST_F(Launcher, OnlyMembersRunOnTheServicesDataFolder) {
  if (!Isolated()) GTEST_SKIP() << kNeedsIsolation;
  struct Case {
    const char* who;
    const char* group;                // the service's group
    std::vector<std::string> groups;  // setpriv's options for nobody's groups
    const char* ownDataFolder;        // QUILLBECK_DATA_DIR, or nullptr
    bool runs;
  };
  const Case cases[] = {
      {"outside the group", "root", {"--regid=65534", "--clear-groups"}, nullptr, false},
      {"no such group on this machine", "no-such-group-here", {"--regid=65534", "--clear-groups"}, nullptr, false},
      {"a member by a further group", "root", {"--regid=65534", "--groups=0"}, nullptr, true},
      {"the group's own user", "root", {"--regid=0", "--clear-groups"}, nullptr, true},
      {"outside the group, on a folder of its own", "root", {"--regid=65534", "--clear-groups"}, "/run/own", true},
  };
  setup_ = "mkdir -m 2770 /var/lib/quillbeck && mkdir -m 1777 /run/objects /run/own";
  setenv("QUILLBECK_RUNTIME_DIR", "/run/objects", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    setenv("QUILLBECK_SERVICE_GROUP", c.group, 1);
    if (c.ownDataFolder)
      setenv("QUILLBECK_DATA_DIR", c.ownDataFolder, 1);
    else
      unsetenv("QUILLBECK_DATA_DIR");
    runAs_ = {"/usr/bin/setpriv", "--reuid=65534"};
    runAs_.insert(runAs_.end(), c.groups.begin(), c.groups.end());
    std::filesystem::remove(dir_.path() / "quilsrv.err");
    if (!c.runs) {
      std::string left;
      EXPECT_EQ(Run({}, &left), 1);
      EXPECT_EQ(left, "/var/lib/quillbeck\n");  // the folder as the test made it, nothing in it
      for (const std::string piece :
           {std::string("members of the group ") + c.group, std::string("/var/lib/quillbeck/"),
            std::string("sudo usermod -aG ") + c.group, std::string("QUILLBECK_DATA_DIR=<folder>")})
        EXPECT_NE(errors().find(piece), std::string::npos) << piece << "\n" << errors();
      EXPECT_EQ(errors().find("ermission"), std::string::npos) << errors();
      continue;
    }
    // The engine runs until the namespace ends with the test's process.
    TestProcess launcher(Command({}), (dir_.path() / "quilsrv.err").string());
    const std::string running = std::string("Quillbeck engine running on the data folder ") +
                                (c.ownDataFolder ? c.ownDataFolder : "/var/lib/quillbeck/");
    EXPECT_TRUE(testsupport::WaitUntil([&] { return errors().find(running) != std::string::npos; })) << errors();
  }
  unsetenv("QUILLBECK_SERVICE_GROUP");
}

namespace {

// A notify socket of the test's own, as systemd gives one to a Type=notify service.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~NotifySocket() { close(fd_); }
  // Waits for a message holding `line` (one of its lines); every message seen goes to `seen`.
  // With no time-out it reads only what has arrived already.
  bool WaitFor(const std::string& line, std::chrono::milliseconds timeout, std::string* seen = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, 50))) <= 0) {
        if (left.count() <= 0) return false;
        continue;
      }
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) continue;
      const std::string message = "\n" + std::string(buffer, static_cast<size_t>(n)) + "\n";
      if (seen) *seen += message;
      if (message.find("\n" + line + "\n") != std::string::npos) return true;
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

// The service main: ready once the engine runs in service mode; SIGTERM reports stopping, tells a
// running desktop program that the service stopped (kind 27, sent from the engine's unload) and
// ends the process. A second launcher refuses to start a second engine.
TEST_F(Launcher, ServiceMainUnderNotifySocket) {
  const std::string socketPath = (dir_.path() / "notify").string();
  NotifySocket notify(socketPath);
  setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  TestProcess service({QUIL_QUILSRV}, (dir_.path() / "quilsrv.err").string());
  ASSERT_TRUE(notify.WaitFor("READY=1", kEventWait)) << errors();
  EXPECT_TRUE(platform::PresenceLock::Exists("Global\\QUILLBECK_SERVICE_MUTEX"));
  CommandSender sender(true);
  EXPECT_TRUE(sender.Send(24)) << "the command record lives in the global namespace in service mode";
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "data" / "settings.xml"));

  std::string seen;
  TestProcess second({QUIL_QUILSRV}, (dir_.path() / "second.err").string());
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(ReadFile(dir_.path() / "second.err").find("Only one instance of Quillbeck Core DLL allowed!"),
            std::string::npos);
  EXPECT_FALSE(notify.WaitFor("READY=1", 0ms, &seen)) << seen;  // the second one has ended

  // A desktop program runs and listens.
  auto gui = platform::PresenceLock::Acquire("Global\\QUILLBECK_GUI_MUTEX");
  NotifyListener listener;  // the service runs: its record is in the global namespace
  service.Signal(SIGTERM);
  EXPECT_TRUE(notify.WaitFor("STOPPING=1", kEventWait));
  EXPECT_TRUE(listener.WaitFor(27, kEventWait));
  EXPECT_EQ(service.Wait(kEventWait), 0);
  EXPECT_FALSE(platform::PresenceLock::Exists("Global\\QUILLBECK_CORE_MUTEX"));
}

// Two launchers on one data folder whose channel folders differ (another runtime folder, or a
// member who cannot reach the service's): the second sees no engine in its own channel folder, but
// the data folder's lock refuses it, naming the running one, which goes on serving.
TEST_F(Launcher, SecondEngineOnOneDataFolderIsRefused) {
  const std::string socketPath = (dir_.path() / "notify").string();
  NotifySocket notify(socketPath);
  setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  TestProcess service({QUIL_QUILSRV}, (dir_.path() / "quilsrv.err").string());
  ASSERT_TRUE(notify.WaitFor("READY=1", kEventWait)) << errors();

  unsetenv("NOTIFY_SOCKET");
  const auto otherRun = dir_.path() / "other-run";
  std::filesystem::create_directories(otherRun);
  setenv("QUILLBECK_RUNTIME_DIR", otherRun.c_str(), 1);
  TestProcess second({QUIL_QUILSRV}, (dir_.path() / "second.err").string());
  EXPECT_EQ(second.Wait(), 1);
  const std::string said = ReadFile(dir_.path() / "second.err");
  EXPECT_NE(said.find("Another Quillbeck engine runs on the data folder " + (dir_.path() / "data").string() +
                      "/: process " + std::to_string(service.Pid()) + ", the Quillbeck service"),
            std::string::npos)
      << said;
  EXPECT_FALSE(platform::PresenceLock::Exists("Global\\QUILLBECK_CORE_MUTEX")) << "nothing left in its folder";

  setenv("QUILLBECK_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
  CommandSender sender(true);
  EXPECT_TRUE(sender.Send(24)) << "the first engine still serves";
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(kEventWait), 0);
}

// The service's start brings every shared file of a group folder (set-group-ID, group-writable)
// that has another group or a narrow mode to the folder's group and 0660.
TEST_F(Launcher, ServiceStartSharesTheDataFolderFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the files another group";
  const auto data = dir_.path() / "data";
  const gid_t folderGroup = 4711;
  ASSERT_EQ(chown(data.c_str(), static_cast<uid_t>(-1), folderGroup), 0);
  ASSERT_EQ(chmod(data.c_str(), 02770), 0);
  const std::vector<std::string> shared = {"servers.xml", "settings.xml",       "tkstorage.dat",
                                           "tkcerts.dat", "tkstorage.dat.lock", "tkcerts.dat.lock"};
  for (const std::string& name : shared) {
    WriteFile(data / name, name.ends_with(".xml") ? "" : name);
    ASSERT_EQ(chown((data / name).c_str(), static_cast<uid_t>(-1), 0), 0);
    ASSERT_EQ(chmod((data / name).c_str(), 0600), 0);
  }
  const std::string socketPath = (dir_.path() / "notify").string();
  NotifySocket notify(socketPath);
  setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  TestProcess service({QUIL_QUILSRV}, (dir_.path() / "quilsrv.err").string());
  ASSERT_TRUE(notify.WaitFor("READY=1", kEventWait)) << errors();
  for (const std::string& name : shared) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat((data / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, folderGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
  }
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(kEventWait), 0);
}

// A closed terminal (SIGHUP) stops a launcher as SIGTERM does: the engine is unloaded, its
// workers joined, and the process ends normally.
TEST_F(Launcher, HangUpStopsLikeTerminate) {
  const std::string socketPath = (dir_.path() / "notify").string();
  NotifySocket notify(socketPath);
  setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  TestProcess service({QUIL_QUILSRV}, (dir_.path() / "quilsrv.err").string());
  ASSERT_TRUE(notify.WaitFor("READY=1", kEventWait)) << errors();
  service.Signal(SIGHUP);
  EXPECT_TRUE(notify.WaitFor("STOPPING=1", kEventWait));
  EXPECT_EQ(service.Wait(kEventWait), 0);
  EXPECT_FALSE(platform::PresenceLock::Exists("Global\\QUILLBECK_CORE_MUTEX"));
}

// A launcher that cannot load the engine reports failure to systemd instead of running empty.
TEST_F(Launcher, EngineThatCannotLoadFailsTheService) {
  const auto lone = dir_.path() / "lone";
  std::filesystem::create_directories(lone);
  std::filesystem::copy_file(QUIL_QUILSRV, lone / "quilsrv");
  const std::string socketPath = (dir_.path() / "notify").string();
  NotifySocket notify(socketPath);
  setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  TestProcess service({(lone / "quilsrv").string()}, (dir_.path() / "quilsrv.err").string());
  EXPECT_EQ(service.Wait(), 1);
  std::string seen;
  EXPECT_FALSE(notify.WaitFor("READY=1", 0ms, &seen));  // the launcher has ended
  EXPECT_NE(seen.find("STATUS=Unable to load"), std::string::npos) << seen;
  EXPECT_NE(errors().find("libquilcore.so"), std::string::npos) << errors();
}

// A stop that never returns (here, as a worker once did, an open of a FIFO no one writes to) does
// not keep the service: past the deadline the process says why and ends with status 1. A stop
// that returns ends normally, saying nothing.
TEST(StopDeadline, AStopThatNeverReturnsEndsTheServiceWithoutIt) {
  TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  EXPECT_EXIT(launcher::StopWithin(
                  1s, [&] { ::open(fifo.c_str(), O_RDONLY); }, report),
              ::testing::ExitedWithCode(1), "The engine did not stop within 1 seconds");
  bool stopped = false;
  std::string said;
  launcher::StopWithin(
      1s, [&] { stopped = true; }, [&](const std::string& line) { said = line; });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(said, "");
}
