// quilsrv, the service launcher. Only the first argument counts:
//   (none)               runs as the service that hosts the engine (by hand: in the foreground)
//   /install, /uninstall (any letter case) install and remove that service; exit code 0 or 1
//   --help, --version    answer on stdout with exit code 0
//   anything else        a short usage on stderr, exit code 2
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "QuilVersion.h"
#include "launcher/ServiceInstall.h"
#include "launcher/ServiceMain.h"

namespace {

constexpr const char* kUsage = "Usage: quilsrv [/install | /uninstall | --help | --version]\n";

constexpr const char* kHelp =
    "Command line keys: /INSTALL, /UNINSTALL.\n"
    "\n"
    "The Quillbeck service launcher. Without an argument it hosts the engine:\n"
    "started by systemd as the service QuillbeckLauncher.service, or by hand in the\n"
    "foreground (Ctrl+C stops it) on the data folder $QUILLBECK_DATA_DIR.\n"
    "\n"
    "  /install     make the user quillbeck, install, enable and start the service\n"
    "  /uninstall   stop, disable and remove the service\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "See quilsrv(8).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return launcher::RunService();
  const char* key = argv[1];
  if (strcasecmp(key, "/install") == 0) return launcher::InstallService() ? 0 : 1;
  if (strcasecmp(key, "/uninstall") == 0) return launcher::UninstallService() ? 0 : 1;
  if (std::strcmp(key, "--help") == 0) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (std::strcmp(key, "--version") == 0) {
    std::printf("quilsrv (Quillbeck) %s\n%s", QUIL_VERSION_STRING, QUIL_LICENCE_NOTICE);
    return 0;
  }
  std::fprintf(stderr, "quilsrv: unknown argument '%s'\n%sTry 'quilsrv --help' for more information.\n", key, kUsage);
  return 2;
}
