#include "engine/host/CoreEntry.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <memory>

#include "engine/host/CoreManagerU.h"
#include "engine/host/DataFolderLock.h"
#include "engine/host/Journal.h"
#include "engine/ipc/CommandChannel.h"
#include "engine/runner/HostServices.h"
#include "platform/PresenceLock.h"

namespace host {
namespace {

// Library-wide state, written at attach and read at detach.
std::unique_ptr<platform::PresenceLock> ServiceMutexHandle;
std::unique_ptr<platform::PresenceLock> CoreMutexHandle;
std::unique_ptr<DataFolderLock> DataFolderHandle;
std::unique_ptr<TCoreManager> CoreManager;

// Bound of the detach sender: a desktop program that does not answer (hung, killed) costs the
// unload this time, never the unload itself (the notification channel bounds its own waits).
constexpr std::chrono::milliseconds kTerminateDoneTimeout{2000};

std::string HostProgramPath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Command 21 to the manager's loop, through the channel as any sender does.
void SendEngineTerminate() {
  ipc::CommandSender sender(true);
  sender.Send(ipc::ecTerminateEngine, std::nullopt, std::nullopt, kCommandWaitSlice, kTerminateDoneTimeout);
}

// Each task's worker holds a descriptor for every download waiting to be synced, thousands beside a
// busy disk (GroupSyncs::MostDescriptors): the soft limit of open files rises to the hard one, as
// far as it goes (the host and the engine wait on descriptors with poll only, never select).
void RaiseOpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

bool IsServiceLauncherPath(std::string_view exePath) {
  constexpr std::string_view kDeleted = " (deleted)";  // the program file was replaced while running
  if (exePath.size() > kDeleted.size() && exePath.substr(exePath.size() - kDeleted.size()) == kDeleted)
    exePath.remove_suffix(kDeleted.size());
  const auto slash = exePath.rfind('/');
  return exePath.substr(slash == std::string_view::npos ? 0 : slash + 1) == "quilsrv";
}

int AttachEngine() {
  RaiseOpenFileLimit();
  if (IsServiceLauncherPath(HostProgramPath()))
    ServiceMutexHandle = platform::PresenceLock::Acquire(MakeKernelObjectName(1, kServiceMutexName));

  std::string error;
  bool anotherEngine = false;
  CoreMutexHandle = platform::PresenceLock::Acquire(MakeKernelObjectName(1, kCoreMutexName), &anotherEngine, &error);
  if (!CoreMutexHandle) {
    // Another engine runs, or the marker cannot be made (its folder unusable: say why and what to
    // do, not that another engine runs). Only this host's load fails: a running engine, and the
    // service that may host it, are left alone. A refused service launcher ends its own service
    // when its load fails.
    ServiceMutexHandle.reset();
    if (!anotherEngine) {
      JournalError("The engine does not start: " + error);
      return 0;
    }
    // The text's own line break makes two journal lines (a break inside a line is written out).
    const std::string_view text = kOneEngineOnlyText;
    const std::size_t lineBreak = text.find('\n');
    JournalError(std::string(text.substr(0, lineBreak)));
    JournalError(std::string(text.substr(lineBreak + 1)) + (error.empty() ? std::string() : " (" + error + ")"));
    return 0;
  }
  const bool serviceMode = ServiceMutexHandle != nullptr;
  std::string refusal;
  DataFolderHandle = DataFolderLock::Acquire(TCoreManager::DataFolderFor(serviceMode), serviceMode, &refusal);
  if (!DataFolderHandle) {
    JournalError(refusal);
    CoreMutexHandle.reset();
    ServiceMutexHandle.reset();
    return 0;
  }
  try {
    CoreManager = std::make_unique<TCoreManager>(serviceMode);
    CoreManager->Start();
    return 1;
  } catch (const std::exception& e) {
    JournalError(std::string("The engine could not start: ") + e.what());
  }
  CoreManager.reset();
  DataFolderHandle.reset();
  CoreMutexHandle.reset();
  ServiceMutexHandle.reset();
  return 0;
}

void DetachEngine() {
  if (ServiceMutexHandle) {
    // Kind 27 on the manager's notification channel: the engine service has stopped.
    if (CoreManager && platform::PresenceLock::Exists(MakeKernelObjectName(1, kGuiMutexName)))
      CoreManager->Notifications().SendEngineStopped();
    ServiceMutexHandle.reset();
    SendEngineTerminate();
  }
  if (CoreMutexHandle) {
    CoreMutexHandle.reset();
    CoreManager->Terminate();
    CoreManager.reset();       // joins the manager's thread and every worker
    DataFolderHandle.reset();  // only once no worker writes to the folder any more
  }
}

}  // namespace host
