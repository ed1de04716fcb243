#include "launcher/ServiceMain.h"

#include <grp.h>
#include <signal.h>
#include <syslog.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/host/CoreEntry.h"
#include "launcher/StopDeadline.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/KernelNames.h"
#include "platform/Library.h"
#include "platform/PresenceLock.h"
#include "platform/Text.h"

namespace launcher {
namespace {

// After the engine has been unloaded the service waits this long before it reports itself
// stopped, as the launcher always has.
constexpr std::chrono::milliseconds kStopSettle{1000};

void Report(const std::string& text) {
  const std::string line = platform::EscapeControlCharacters(text);
  sd_journal_print(LOG_ERR, "%s", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// The files every member and the service save in the data folder, and the locks of those that
// writers read, change and write back whole.
const std::vector<std::string> kSharedFiles = {"servers.xml", "servers.xml.lock",   "settings.xml",    "tkstorage.dat",
                                               "tkcerts.dat", "tkstorage.dat.lock", "tkcerts.dat.lock"};

// A data folder made before its files were the group's (or files a member made with a narrow
// umask) is brought to the group before the engine and the desktops save into it.
void ShareDataFolder(const std::string& folder) {
  for (const std::string& failure : platform::ShareFolderFiles(folder, kSharedFiles))
    Report("A file of the data folder stays unshared: " + failure);
}

// Whether this process has the service's group, as its own or as a further group (as file access
// sees it: a group joined since the login counts only from the next login).
bool InServiceGroup() {
  struct group entry {};
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  const std::string name = platform::ServiceGroupName();
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  if (::getegid() == found->gr_gid) return true;
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return std::find(groups.begin(), groups.begin() + std::max(0, count), found->gr_gid) != groups.end();
}

// Why this process may not run the engine on the service's data folder, or "" when it may: run by
// hand as root the engine would make that folder and its files root's; a user outside the service's
// group may read and write none of it.
std::string DataFolderRefusal() {
  if (std::getenv("QUILLBECK_DATA_DIR") != nullptr) return {};
  const std::string folder = platform::AllUsersDataFolder();
  const std::string ownFolder = "give it a data folder of your own: QUILLBECK_DATA_DIR=<folder> quilsrv";
  if (::geteuid() == 0)
    return "quilsrv: run as root, the engine would make " + folder +
           " and its files root's, which the service user quillbeck cannot write. Run it as the service "
           "(sudo quilsrv /install installs and starts it), or " +
           ownFolder;
  if (!InServiceGroup())
    return "quilsrv: only the service and members of the group " + platform::ServiceGroupName() +
           " may use the service's data folder " + folder +
           ", and this user is not one. Run it as the service (sudo quilsrv /install installs and starts it), "
           "join the group (sudo usermod -aG " +
           platform::ServiceGroupName() + " $USER, then log in again), or " + ownFolder;
  return {};
}

}  // namespace

int RunService() {
  // Blocked before the engine's threads exist, so that they inherit the mask and only sigwait
  // below receives the stop signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);  // the terminal of a run by hand closed
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  if (const std::string refusal = DataFolderRefusal(); !refusal.empty()) {
    Report(refusal);
    sd_notify(0, "STATUS=Refused to run on the service's data folder");
    return 1;
  }
  const std::string coreMutex = std::string("Global\\") + host::kCoreMutexName;
  if (platform::PresenceLock::Exists(coreMutex)) {
    Report(host::kOneEngineOnlyText);
    sd_notify(0, "STATUS=Another Quillbeck engine runs on this machine");
    return 1;
  }
  ShareDataFolder(platform::DataFolder(true));
  const std::string libraryPath = platform::EngineLibraryPath();
  std::string error;
  std::unique_ptr<platform::Library> engine = platform::Library::Load(libraryPath, &error);
  if (!engine) {
    Report("Unable to load " + libraryPath + ": " + error);
    sd_notifyf(0, "STATUS=Unable to load %s", libraryPath.c_str());
    return 1;
  }
  sd_notify(0, "READY=1\nSTATUS=The engine runs");
  // Run by hand (no service manager listening), say where the engine works and how to stop it.
  const bool foreground = std::getenv("NOTIFY_SOCKET") == nullptr;
  if (foreground)
    std::fprintf(stderr, "Quillbeck engine running on the data folder %s (Ctrl+C stops it).\n",
                 platform::EscapeControlCharacters(platform::DataFolder(true)).c_str());

  int received = 0;
  while (sigwait(&stopSignals, &received) != 0) {
  }
  sd_notify(0, "STOPPING=1\nSTATUS=Stopping the engine");
  // The engine stops its command loop and every worker before the reset returns.
  StopWithin(
      kStopDeadline, [&] { engine.reset(); },
      [](const std::string& line) {
        Report(line);
        sd_notify(0, "STATUS=The engine did not stop in time");
      });
  std::this_thread::sleep_for(kStopSettle);
  if (foreground) std::fprintf(stderr, "Quillbeck engine stopped.\n");
  return 0;
}

}  // namespace launcher
