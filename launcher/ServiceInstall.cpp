#include "launcher/ServiceInstall.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "launcher/Tools.h"
#include "platform/AtomicFile.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace launcher {
namespace {

// The launcher's failure texts, shown exactly as they are.
enum LauncherError {
  leAccessDenied = 1,
  leCannotOpenManager = 2,
  leCannotCreate = 5,
  leCannotOpen = 6,
};

const char* ErrorText(LauncherError code) {
  switch (code) {
    case leAccessDenied: return "Can not open SCM. Access denide.";
    case leCannotOpenManager: return "Can not open SCM. ";
    case leCannotCreate: return "Can not create service.";
    case leCannotOpen: return "Can not open service.";
  }
  return "";
}

// The detail may be what a tool said, over several lines.
bool Fail(LauncherError code, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n%s\n", kDisplayName, ErrorText(code),
               platform::EscapeControlCharacters(detail, true).c_str());
  return false;
}

std::string UnitFolder() {
  const char* folder = std::getenv("QUILLBECK_SYSTEMD_DIR");
  std::string path = folder && *folder ? folder : "/etc/systemd/system";
  if (path.back() != '/') path += '/';
  return path;
}

std::string LauncherPath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// A path as one quoted word of a unit's command line: systemd unquotes "\\" and "\"", expands
// "%" specifiers and "$" variables, so those are escaped.
std::string QuoteForUnit(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') quoted += '\\';
    if (c == '%') quoted += '%';
    if (c == '$') quoted += '$';
    quoted += c;
  }
  return quoted + "\"";
}

bool EnsureServiceUser(std::string& detail) {
  if (RunTool({"getent", "passwd", kServiceUser}) == 0) return true;
  return RunTool({"useradd", "--system", "--user-group", "--home-dir", "/var/lib/quillbeck", "--no-create-home",
                  "--shell", "/usr/sbin/nologin", kServiceUser},
                 &detail) == 0;
}

}  // namespace

std::string UnitText(const std::string& launcherPath) {
  for (unsigned char c : launcherPath)
    if (c < 0x20 || c == 0x7f) return {};
  return std::string("# ") + kDisplayName + "\n" +
         "[Unit]\n"
         "Description=" +
         kDescription +
         "\n"
         "Wants=network-online.target\n"
         "After=network-online.target\n"
         "\n"
         "[Service]\n"
         "Type=notify\n"
         "ExecStart=" +
         QuoteForUnit(launcherPath) +
         "\n"
         "User=" +
         kServiceUser +
         "\n"
         "Group=" +
         kServiceUser +
         "\n"
         "# /var/lib/quillbeck, the all-users data folder, owned by the service user and group.\n"
         "# Set-group-ID, not sticky: every file made there is the group's, and every member and the\n"
         "# service may save (replace) each shared file. The programs never follow a link there.\n"
         "StateDirectory=quillbeck\n"
         "StateDirectoryMode=2770\n"
         "# /run/quillbeck, the root of the engine's machine-wide channel objects; sticky for the same\n"
         "# reason (the desktop programs trust the service's presence marker there).\n"
         "RuntimeDirectory=quillbeck\n"
         "RuntimeDirectoryMode=1770\n"
         "# What tasks can live with: no gain of privileges through set-user-ID programs, a /tmp of its\n"
         "# own, /usr, /boot and /etc read-only. Home folders stay writable: rules may download there.\n"
         "NoNewPrivileges=yes\n"
         "PrivateTmp=yes\n"
         "ProtectSystem=full\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

bool InstallService() {
  // Checked first, so that nothing (no user, no unit) is made on a machine the service cannot run on.
  if (sd_booted() <= 0)
    return Fail(leCannotOpenManager,
                "The service needs systemd, which does not run on this machine. Without it, run the engine in "
                "the foreground on a data folder of your own (Ctrl+C stops it): QUILLBECK_DATA_DIR=<folder> quilsrv");
  const std::string folder = UnitFolder();
  const std::string unit = UnitText(LauncherPath());
  if (unit.empty()) return Fail(leCannotCreate, "The launcher's path cannot be written into a unit file.");
  if (::access(folder.c_str(), W_OK) != 0) {
    const int error = errno;
    return Fail(error == EACCES || error == EPERM || error == EROFS ? leAccessDenied : leCannotOpenManager,
                folder + ": " + platform::ErrorText(error));
  }
  std::string detail;
  if (!EnsureServiceUser(detail)) return Fail(leCannotCreate, "Unable to create the user quillbeck: " + detail);
  // An existing unit is replaced in place, so an installed service is updated, never removed.
  const std::string path = folder + kUnitFileName;
  // Whatever stands at the unit's name must come back as it was if systemd refuses the new unit: a
  // link (a masked or linked unit) or a file that cannot be read is left alone and nothing installed.
  std::optional<std::string> previous;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return Fail(leCannotCreate, path + " is a link (a masked or linked unit); it is left as it is.");
    previous = platform::ReadWholeFile(path, &detail, platform::kMaxReadBytes, platform::LinkRule::kRefuse);
    if (!previous) return Fail(leCannotCreate, detail);
  } else if (errno != ENOENT) {
    return Fail(leCannotCreate, path + ": " + platform::ErrorText(errno));
  }
  if (!platform::WriteFileAtomic(path, unit, &detail, 0644)) return Fail(leCannotCreate, detail);
  const int reloaded = RunTool({"systemctl", "daemon-reload"}, &detail);
  const int enabled = reloaded == 0 ? RunTool({"systemctl", "enable", "--now", kUnitFileName}, &detail) : reloaded;
  if (enabled != 0) {
    // A service systemd did not take is not left half-installed: the unit goes, or the one
    // that was there before comes back as it was.
    std::string ignored;
    if (previous)
      platform::WriteFileAtomic(path, *previous, &ignored, 0644);
    else
      ::unlink(path.c_str());
    RunTool({"systemctl", "daemon-reload"});
    return Fail(leCannotCreate, detail);
  }
  std::printf("%s: the service %s is installed, enabled and started.\n", kDisplayName, kUnitFileName);
  return true;
}

bool UninstallService() {
  const std::string path = UnitFolder() + kUnitFileName;
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return true;  // not installed
  std::string detail;
  const bool disabled = RunTool({"systemctl", "disable", "--now", kUnitFileName}, &detail) == 0;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int error = errno;
    return Fail(error == EACCES || error == EPERM || error == EROFS ? leAccessDenied : leCannotOpen,
                path + ": " + platform::ErrorText(error));
  }
  RunTool({"systemctl", "daemon-reload"});
  return disabled || Fail(leCannotOpen, detail);
}

}  // namespace launcher
