#pragma once
// The launcher run as the service (no argument): it hosts the engine library in its process.
// The engine is loaded, through the platform loader, only when no engine runs on the machine
// ("QUILLBECK_CORE_MUTEX" is not held); readiness and stopping are reported to systemd with
// sd_notify; SIGTERM (the stop control) or SIGINT unloads the engine, which stops and waits for
// every worker, and ends the process (within launcher::kStopDeadline, whatever a worker waits on). Outside systemd (no
// notify socket) the same runs in the foreground. Run by hand as root, or by a user outside the group quillbeck, it
// refuses the service's data folder before it loads the engine: only with $QUILLBECK_DATA_DIR set does it run.

namespace launcher {

// The service's whole life; the process exit code: 0 after an orderly stop, 1 when the engine
// could not be loaded (another engine runs, the library is missing or refused to start) or
// root or a user outside the group ran it without $QUILLBECK_DATA_DIR.
int RunService();

}  // namespace launcher
