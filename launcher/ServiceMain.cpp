#include "launcher/ServiceMain.h"

#include <signal.h>
#include <syslog.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/host/CoreEntry.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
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

// The files every member and the service save in the data folder, and the trust files' locks.
const std::vector<std::string> kSharedFiles = {"servers.xml", "settings.xml",       "tkstorage.dat",
                                               "tkcerts.dat", "tkstorage.dat.lock", "tkcerts.dat.lock"};

// A data folder made before its files were the group's (or files a member made with a narrow
// umask) is brought to the group before the engine and the desktops save into it.
void ShareDataFolder(const std::string& folder) {
  for (const std::string& failure : platform::ShareFolderFiles(folder, kSharedFiles))
    Report("A file of the data folder stays unshared: " + failure);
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

  // Run by hand as root on the service's own data folder, the engine would make that folder and
  // its files root's, and the service user could then write none of them.
  if (::geteuid() == 0 && std::getenv("QUILLBECK_DATA_DIR") == nullptr) {
    Report("quilsrv: run as root, the engine would make " + platform::AllUsersDataFolder() +
           " and its files root's, which the service user quillbeck cannot write. Run it as the service "
           "(sudo quilsrv /install installs and starts it), or give it a data folder of its own: "
           "QUILLBECK_DATA_DIR=<folder> quilsrv");
    sd_notify(0, "STATUS=Refused to run as root on the service's data folder");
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
  engine.reset();  // the engine stops its command loop and every worker before this returns
  std::this_thread::sleep_for(kStopSettle);
  if (foreground) std::fprintf(stderr, "Quillbeck engine stopped.\n");
  return 0;
}

}  // namespace launcher
