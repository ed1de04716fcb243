#pragma once
// The engine library's entry and the single-engine rule. The platform loader calls
// QuilCoreEntry(1) after loading the library and QuilCoreEntry(0) before unloading it; the
// hosts (the desktop program, the service launcher) call nothing else.
//
// At most one engine runs on a machine: the entry holds the presence lock
// "QUILLBECK_CORE_MUTEX" ("Global\") from attach to detach and refuses to start when another
// holder has it. When the host program is the service launcher (its file is named "quilsrv"),
// the entry first takes "QUILLBECK_SERVICE_MUTEX": its presence tells every other part that the
// engine runs as a service.
#include <string>
#include <string_view>

namespace host {

inline constexpr const char* kCoreMutexName = "QUILLBECK_CORE_MUTEX";
inline constexpr const char* kServiceMutexName = "QUILLBECK_SERVICE_MUTEX";
inline constexpr const char* kGuiMutexName = "QUILLBECK_GUI_MUTEX";
// The text of a refused start, for the journal and stderr.
inline constexpr const char* kOneEngineOnlyText =
    "Only one instance of Quillbeck Core DLL allowed!\n Please close Quillbeck and try again.";

// Whether the program at `exePath` (as /proc/self/exe names it) is the service launcher: its file
// name is exactly "quilsrv".
bool IsServiceLauncherPath(std::string_view exePath);

// Starts the engine; 1 on success, 0 when the load is refused.
int AttachEngine();
// Stops the engine: in service mode the engine-stopped record (kind 27) to a running desktop
// program and command 21 to the manager, then every worker stopped and waited for.
void DetachEngine();

}  // namespace host
