#pragma once
// `quilsrv /install` and `quilsrv /uninstall`: the systemd unit "QuillbeckLauncher.service" that
// runs the launcher as the service, started at boot, as the dedicated system user "quillbeck".
// The unit folder is $QUILLBECK_SYSTEMD_DIR when set (tests), else /etc/systemd/system.
// The tools (getent, useradd, systemctl) are taken from PATH.
#include <string>

namespace launcher {

inline constexpr const char* kServiceName = "QuillbeckLauncher";
inline constexpr const char* kUnitFileName = "QuillbeckLauncher.service";
inline constexpr const char* kDisplayName = "Quillbeck Launcher";
// What `systemctl status` shows for the unit.
inline constexpr const char* kDescription =
    "Quillbeck engine, running the scheduled file transfer tasks before anyone logs on";
inline constexpr const char* kServiceUser = "quillbeck";

// The unit's text for the launcher at `launcherPath`; "" when the path cannot stand in a unit
// (it holds a control character).
std::string UnitText(const std::string& launcherPath);

// Makes the service user when missing, writes (or updates) the unit, enables and starts it, and
// says so on stdout. True on success; on failure (also where systemd does not run: then nothing is
// made) the message has been printed to stderr.
bool InstallService();
// Stops and disables the service and removes its unit; true also when it was not installed.
bool UninstallService();

}  // namespace launcher
