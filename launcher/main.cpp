// quilsrv, the service launcher. With no argument it runs as the service that hosts the engine;
// "/install" and "/uninstall" (any letter case; only the first argument counts) install and
// remove that service. Exit code 0 on success, 1 on failure.
#include <strings.h>

#include <cstdio>

#include "launcher/ServiceInstall.h"
#include "launcher/ServiceMain.h"

int main(int argc, char** argv) {
  if (argc < 2) return launcher::RunService();
  if (strcasecmp(argv[1], "/install") == 0) return launcher::InstallService() ? 0 : 1;
  if (strcasecmp(argv[1], "/uninstall") == 0) return launcher::UninstallService() ? 0 : 1;
  std::puts("Command line keys: /INSTALL, /UNINSTALL.");
  return 0;
}
